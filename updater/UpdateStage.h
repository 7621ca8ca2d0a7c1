// The files of one update on their way into the program folder. Each download is written to a
// temporary name beside its target, checked against its hash, and held; only when every file has
// arrived and been checked does Commit move them into place, keeping the old files until all are
// moved, so a failure anywhere leaves the old install as it was. No GUI header here.
#pragma once
#include <string>
#include <vector>

class CUpdateStage {
  public:
    // folder: where the files go, with a trailing "/".
    explicit CUpdateStage(std::string folder);
    ~CUpdateStage();  // whatever was neither committed nor aborted is aborted
    CUpdateStage(const CUpdateStage&) = delete;
    CUpdateStage& operator=(const CUpdateStage&) = delete;

    // A new, empty temporary file beside the target of a relative path (UTF-8; its folders created);
    // its path, or empty with the reason in error.
    std::string CreateTempFor(const std::string& relativePath, std::string& error);
    // Checks a finished temporary file against the expected hash (none expected: accepted as is)
    // and holds it for the commit. False, with the temporary file removed, when it does not match.
    bool Accept(const std::string& relativePath, const std::string& tempPath, const std::string& sha256,
                std::string& error);
    // Removes a temporary file that will not be used.
    void Discard(const std::string& tempPath);
    // Moves every held file into place; on a failure puts back what was moved and answers false.
    bool Commit(std::string& error);
    // Removes every temporary file and the folders made for them.
    void Abort();
    size_t HeldCount() const { return m_held.size(); }

  private:
    struct Held {
        std::string target;
        std::string temp;
    };
    std::string m_folder;
    std::vector<std::string> m_temps;        // every temporary file not yet moved or removed
    std::vector<std::string> m_madeFolders;  // folders this update created, outermost first
    std::vector<Held> m_held;
};
