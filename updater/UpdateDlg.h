// The update dialog "产品更新": fetches and checks the signed update list, compares its version with
// the one the client recorded, shows what the new version brings, and on "立刻更新" fetches the files
// one at a time into temporary names, checks each, moves them into place only when all arrived, and
// starts the client again.
#pragma once
#include <wx/timer.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kb/UpdateList.h"
#include "kb/UpdateVerify.h"
#include "updater/DownloadBaseDlg.h"
#include "updater/UpdateStage.h"

class CSampleText;
class wxGauge;
class wxStaticText;
class wxButton;

// One download that reached the check-time message, kept until the program ends.
struct DownloadStatus {
    int index = -1;
    std::string url;
    std::string state;  // "Downloading", "Finished" or "Error"
    std::int64_t startMs = 0, lastMs = 0, sinceLastMs = 0;
    std::uint64_t bytesSinceLast = 0, received = 0, total = 0;
    std::string tempPath;  // the body, once finished
};

class CUpdateDlg : public CDownloadBaseDlg {
  public:
    static constexpr int IDC_VERSION_TEXT = 1006;
    static constexpr int IDC_DESCRIPTION = 1011;
    static constexpr int IDC_FILE_TEXT = 1007;
    static constexpr int IDC_PROGRESS = 1005;
    static constexpr int IDC_UPDATE_NOW = 1008;
    static constexpr int IDC_EXIT = 2;  // "退出"
    static constexpr UINT WM_UPD_CHECKVERSION = 0x483;

    explicit CUpdateDlg(wxWindow* parent = nullptr);
    ~CUpdateDlg() override;

    // The check: fetch the list, then refuse or offer the update.
    void OnCheckVersion();
    bool FetchUpdateList();
    void OnUpdateNow();

    wxString VersionText() const;
    wxString DescriptionText() const;
    wxString FileText() const;
    int Progress() const;
    bool UpdateNowEnabled() const;
    const std::vector<DownloadStatus>& Statuses() const { return m_statuses; }
    const UpdateList& List() const { return m_list; }
    int FinishedFiles() const { return m_finished; }
    int FailedFiles() const { return m_failed; }
    bool Ended() const { return m_ended; }
    // Downloads: connect time-out and back-off (tests shorten them).
    DownloadOptions& Options() { return m_options; }

  protected:
    LRESULT OnCheckTime(DownloadEventInfo& info) override;
    void OnDownFinished(DownloadEventInfo& info) override;
    void OnProxyValidate(DownloadEventInfo& info) override;
    void OnDownError(DownloadEventInfo& info) override;
    void OnStartDownload(DownloadEventInfo& info) override;
    void OnProgress(DownloadEventInfo& info) override;
    void OnOtherMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

  private:
    void Refuse(const wxString& message);
    void StartFile(int index);
    DownloadStatus* StatusOf(int index);
    void ShowProgress(int index);
    bool SaveDownloadedFile(int index, const DownloadedFile& file, std::string& error);
    void NextStep();
    void EndUpdate();
    void FileFailed(int index, const std::string& reason);

    wxStaticText* m_versionText = nullptr;
    CSampleText* m_description = nullptr;
    wxStaticText* m_fileText = nullptr;
    wxGauge* m_progress = nullptr;
    wxButton* m_updateNow = nullptr;

    UpdateSettings m_settings;
    std::string m_listBaseUrl;
    std::string m_folder;  // the updater's own folder, with a trailing "/"
    UpdateList m_list;
    std::vector<std::string> m_fileUrls;
    int m_fileCount = 0;
    int m_finished = 0;
    int m_failed = 0;
    bool m_ended = false;
    std::string m_failure;  // why the update failed, for the closing message
    std::vector<DownloadStatus> m_statuses;
    std::vector<std::string> m_temps;  // per file index
    std::unique_ptr<CUpdateStage> m_stage;
    DownloadOptions m_options;
};
