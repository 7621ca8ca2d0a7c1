// The search results (pane 202): two header-less lists of result lines, each on its own tab of a
// bottom-tabbed notebook, so that two searches can be kept side by side. A line "[id\t] name" names
// a document: a double click opens it, the context menu sends it to the message being written, the
// dock station or the document list. The counter of lines added since the last clearing is shared
// by both lists; the closing line of a search is counted from it.
#pragma once
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/panel.h>

#include <cstdint>
#include <optional>
#include <string>

class CMainFrame;

// One result list; it remembers the library whose results it holds.
class CExcelListCtrl : public wxListCtrl {
  public:
    CExcelListCtrl(wxWindow* parent, wxWindowID id);

    // The document of the one selected line; none for the status and closing lines and without a
    // selection. A line of another library than the current one is refused with a message.
    std::optional<std::uint32_t> GetSelectedDocumentId(int currentLibraryId);
    std::wstring LineText(long row) const { return GetItemText(row).ToStdWstring(); }

    std::wstring m_strLibraryId = L"0";  // set when a search into this list starts
};

class CSearchItemView : public wxPanel {
  public:
    static constexpr int kTabControlId = 4000;
    static constexpr int kList1Id = 4003;
    static constexpr int kList2Id = 4004;

    CSearchItemView() = default;
    bool CreatePane(wxWindow* parent);
    // The frame the lists open and send through; none: the lines are only shown.
    void SetFrame(CMainFrame* frame) { m_pFrame = frame; }

    // Window 1 writes into list 1, any other number into list 2; each line adds to the counter.
    void AddResultLine(int window, const std::wstring& text);
    void ClearResultList1();
    void ClearResultList2();
    void SelectResultTab(int list);  // 1 or 2
    int ResultCount() const { return m_nResultCount; }

    CExcelListCtrl& List(int list) { return list == 1 ? *m_pList1 : *m_pList2; }
    wxNotebook& Tabs() { return *m_pTabs; }

    // What a double click and the right button do on a row of a list (also called by tests).
    void OpenSelected(CExcelListCtrl& list);
    void ShowContextMenu(CExcelListCtrl& list, const wxPoint& point);

  private:
    int CurrentLibraryId() const;

    CMainFrame* m_pFrame = nullptr;
    wxNotebook* m_pTabs = nullptr;
    CExcelListCtrl* m_pList1 = nullptr;
    CExcelListCtrl* m_pList2 = nullptr;
    int m_nResultCount = 0;
};
