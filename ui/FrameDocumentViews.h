// The main window's side of opening documents: rich-text windows from the rich-text template, the
// description web view (scripts off: its pages are other users' files), the address bar, the title
// and the panes' marks.
#pragma once
#include "kb/DocumentSession.h"

class CMainFrame;
class CChildFrameBase;

class CFrameDocumentViews : public CDocumentViews {
  public:
    explicit CFrameDocumentViews(CMainFrame& frame) : m_frame(frame) {}

    const void* OpenRichTextWindow(const std::wstring& path, const std::wstring& title) override;
    const void* DescriptionWindow() override;
    void NavigateDescription(const std::wstring& path, const std::wstring& title) override;
    bool IsPagesWindow(const void* frame) const override;
    void ActivateWindow(const void* frame) override;
    const void* ActiveWindow() const override;
    void SetAddressText(const std::wstring& text) override;
    void SetWindowTitle(const std::wstring& documentName) override;
    // An open document's window: its row in the current documents and its dock-station image.
    void MarkDocumentOpen(const DocumentRecord& record, bool open) override;
    void AddCurrentDocument(const DocumentRecord& record) override;
    void RemoveCurrentDocument(const std::wstring& libraryId, const std::wstring& documentId) override;
    // The local file browser: its folder, a fresh look at it, and its four buttons.
    void ShowLocalFolder(const std::wstring& folder) override;
    void RefreshLocalBrowser() override;
    void FocusRememberedPane() override;
    void ClearCommandStates() override;
    void RestoreCommandStates() override;
    // The page box (38800) and the page commands 38794, 38798 and 38799 on the menu and toolbar.
    void SetPageList(const std::vector<std::wstring>& pages, int selection) override;
    void SetPageBoxText(const std::wstring& text) override;
    void BindPageCommands();
    bool SaveActiveWebPage(const std::wstring& folder) override;

  private:
    CChildFrameBase* Frame(const void* frame) const;
    CMainFrame& m_frame;
};
