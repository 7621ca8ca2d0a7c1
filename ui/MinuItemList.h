// The document list: a report-style list over the rows of the documents pane's session half. It
// shows the rows, hands the user's selection, keys, clicks and header clicks to it, and keeps every
// column but the path at its width.
#pragma once
#include <wx/imaglist.h>
#include <wx/listctrl.h>

#include <functional>

class CDocumentListSession;

// Image index of the document icon strip: even opened envelopes, odd closed ones, the last eight locked.
wxBitmap DocumentRowBitmap(int index);

class CMinuItemList : public wxListCtrl {
  public:
    // The image list's entry that column 0's header shows, after the sixteen row images.
    static constexpr int kHeaderImage = 16;
    CMinuItemList() = default;
    bool Create(wxWindow* parent, wxWindowID id);
    // The columns, the sixteen row images and the frozen widths.
    void InitColumns();
    void SetSession(CDocumentListSession* session) { m_pSession = session; }
    CDocumentListSession* Session() const { return m_pSession; }

    // What the session changed.
    void RefreshRows();
    void RefreshRowAt(int row);
    void ShowSelection(int row);

    // The context menu at a point of the list: the pane tracks it through the main window.
    std::function<void(int position, const wxPoint& point)> onContextMenu;
    // Keys the pane answers: Page Up and Page Down.
    std::function<void(bool next)> onPageKey;
    // The new-document, delete and cut keys go to the commands.
    std::function<void(int command)> onCommandKey;

    unsigned char m_bSkipNextTip = 0;  // set by a selection: the next mouse move shows no tip

  private:
    wxString OnGetItemText(long item, long column) const override;
    int OnGetItemImage(long item) const override;
    int OnGetItemColumnImage(long item, long column) const override;
    void OnSelected(wxListEvent& event);
    void OnDeselected(wxListEvent& event);
    void OnActivated(wxListEvent& event);
    void OnColumnClick(wxListEvent& event);
    void OnColumnBeginDrag(wxListEvent& event);
    void OnColumnEndDrag(wxListEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnKeyDown(wxKeyEvent& event);

    CDocumentListSession* m_pSession = nullptr;
    wxImageList m_images;
    bool m_bShowingSelection = false;
};
