// The main frame's side of what the library session shows: the library combo and the item tree go
// to the library tree pane, the result lines to the search results, the attachments to the send
// window; the rest is kept by the recording base until its pane takes it.
#pragma once
#include <memory>

#include "kb/LibraryViews.h"

class CMainFrame;

class CFrameLibraryViews : public CLibraryViews {
  public:
    explicit CFrameLibraryViews(CMainFrame& frame) : m_frame(frame) {}

    void ShowLibraryPane() override;
    void ClearLibraryCombo() override;
    void AddLibraryComboEntry(const std::wstring& text) override;
    void SelectLibraryComboEntry(int index) override;
    std::wstring SelectedLibraryEntry() const override;
    void ClearTree() override;
    void BuildTree(const std::vector<LibraryItemRecord>& items) override;
    void InsertTreeItem(const std::wstring& code, const std::wstring& parent,
                        const std::wstring& name) override;
    void RemoveTreeItem(const std::wstring& code) override;
    void SelectItemByCode(const std::wstring& code) override;
    void ResetTreeState() override;
    // The properties pane.
    void SetKeywordsEditable(bool editable) override;
    void ShowDocument(const DocumentRecord& record) override;
    void OnKeywordsReply(int documentId, std::vector<std::wstring> keywords) override;
    void OnUserNameReply(const UserNameRecord& user, int queryKind) override;
    void UpdateModifiedTime(const std::wstring& documentId, const std::wstring& time) override;

    void ShowSearchResultsPane() override;
    void ClearResultList(int list) override;
    void AddResultLine(int list, const std::wstring& line) override;
    int ResultLineCount() const override;

    void AddAttachment(const AttachmentRecord& attachment) override;

  private:
    CMainFrame& m_frame;
};
