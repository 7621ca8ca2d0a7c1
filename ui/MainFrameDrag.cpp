// Dragging rows of the remote file list onto the local file browser's list (download), the transfer
// queue (queue them) or a folder row of the remote list itself (move them there). The main window
// runs the drag: it draws the image, holds the mouse, marks the drop targets and tells the remote
// list which drop it was. Esc or a lost capture ends the drag without a drop.
#include <wx/dcmemory.h>
#include <wx/dragimag.h>
#include <wx/listctrl.h>

#include "transfer/ui/ExplorerView.h"
#include "transfer/ui/FtpListCtrl.h"
#include "transfer/ui/FtpTransView.h"
#include "transfer/ui/QueueView.h"
#include "ui/MainFrame.h"
#include "ui/RemoteListHost.h"

namespace {

bool IsUnder(wxWindow* w, const wxWindow* ancestor) {
    for (; w && ancestor; w = w->GetParent())
        if (w == ancestor)
            return true;
    return false;
}

CFtpListCtrl* RemoteListOf(CFtpTransView* view) {
    return view && view->GetFtpView() ? view->GetFtpView()->GetListCtrl() : nullptr;
}

// The image of the selected rows that are visible: their labels on green, green being transparent.
std::unique_ptr<wxDragImage> CreateDragImage(wxListCtrl* list, wxPoint& corner) {
    const long top = list->GetTopItem();
    const long last = std::min<long>(list->GetItemCount() - 1, top + list->GetCountPerPage());
    const int maxRight = list->GetClientSize().x + 50;
    wxRect bounds;
    std::vector<std::pair<long, wxRect>> rows;
    for (long i = std::max(0L, top); i <= last; ++i) {
        if (!list->GetItemState(i, wxLIST_STATE_SELECTED))
            continue;
        wxRect r;
        if (!list->GetItemRect(i, r, wxLIST_RECT_BOUNDS))
            continue;
        r.SetLeft(std::max(0, r.GetLeft()));
        r.SetRight(std::min(maxRight, r.GetRight()));
        rows.emplace_back(i, r);
        bounds = bounds.IsEmpty() ? r : bounds.Union(r);
    }
    if (rows.empty() || bounds.IsEmpty())
        return nullptr;
    wxBitmap bitmap(bounds.width, bounds.height);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(wxColour(0, 255, 0)));
        dc.Clear();
        dc.SetFont(list->GetFont());
        dc.SetTextForeground(list->GetForegroundColour());
        for (const auto& [index, r] : rows) {
            wxRect label(r.x - bounds.x + 2, r.y - bounds.y + 2, r.width - 2, r.height - 3);
            wxString text = list->GetItemText(index).Left(999);
            while (!text.empty() && dc.GetTextExtent(text + "...").x > label.width) text.RemoveLast();
            if (text != list->GetItemText(index).Left(999))
                text += "...";
            dc.DrawText(text, label.x + 18, label.y);
        }
    }
    bitmap.SetMask(new wxMask(bitmap, wxColour(0, 255, 0)));
    corner = bounds.GetTopLeft();
    return std::make_unique<wxDragImage>(bitmap);
}

}  // namespace

void CMainFrame::BeginFileDrag(wxWindow* list, const wxPoint& point) {
    CFtpListCtrl* remote = RemoteListOf(m_wndFtpTransView);
    if (m_pDragImage || !remote || list != remote || !m_pRemoteListHost ||
        !m_pRemoteListHost->CanDownload() || remote->GetSelectedItemCount() == 0)
        return;
    wxPoint corner;
    std::unique_ptr<wxDragImage> image = CreateDragImage(remote, corner);
    if (!image)
        return;
    m_pDragImage = std::move(image);
    m_pDragSource = remote;
    m_pDragImage->BeginDrag(point - corner, this, true);
    const wxPoint screen = remote->ClientToScreen(point) + wxPoint(8, 8);
    m_pDragImage->Move(ScreenToClient(screen));
    m_pDragImage->Show();
    // The first handler of the frame's chain (the docking manager's) sees the mouse before the frame.
    m_pDragHandler = GetEventHandler();
    m_pDragHandler->Bind(wxEVT_MOTION, &CMainFrame::OnDragMotion, this);
    m_pDragHandler->Bind(wxEVT_LEFT_UP, &CMainFrame::OnDragButtonUp, this);
    m_pDragHandler->Bind(wxEVT_MOUSE_CAPTURE_LOST, &CMainFrame::OnDragCaptureLost, this);
    m_pDragHandler->Bind(wxEVT_CHAR_HOOK, &CMainFrame::OnDragKey, this);
    // The drag image holds the mouse for the frame until EndDrag.
}

void CMainFrame::DragMoveTo(const wxPoint& screenPoint) {
    if (!m_pDragImage)
        return;
    m_pDragImage->Move(ScreenToClient(screenPoint));
    wxWindow* under = wxFindWindowAtPoint(screenPoint);
    CFtpListCtrl* remote = RemoteListOf(m_wndFtpTransView);
    if (remote && IsUnder(under, remote)) {
        const bool ok = remote->DragOverList(true, m_pDragSource, screenPoint);
        SetCursor(ok ? m_cursorArrow : m_cursorNoDrop);
        remote->ClearDropHighlight(true);
    } else if (m_wndExplorerView && IsUnder(under, m_wndExplorerView->GetFileList())) {
        m_wndExplorerView->DragOverFileList(true, m_pDragSource, screenPoint);
        SetCursor(m_cursorArrow);
    }
}

void CMainFrame::DragDropAt(const wxPoint& screenPoint) {
    if (!m_pDragImage)
        return;
    CFtpListCtrl* remote = RemoteListOf(m_wndFtpTransView);
    wxWindow* source = m_pDragSource;
    CancelFileDrag();  // the capture, the image and the marks go first, whatever the drop does
    wxWindow* under = wxFindWindowAtPoint(screenPoint);
    if (!remote || source != remote)
        return;
    if (m_wndExplorerView && IsUnder(under, m_wndExplorerView->GetFileList())) {
        FileServerSession().m_strDropTargetPath = remote->GetDropTargetPath();
        remote->DropDraggedEntries(0, screenPoint);
    } else if (m_wndQueueView && IsUnder(under, m_wndQueueView->GetQueueCtrl())) {
        remote->DropDraggedEntries(1, screenPoint);
    } else if (IsUnder(under, remote)) {
        remote->DropDraggedEntries(2, screenPoint);
    }
    remote->ClearDropHighlight(false);
    FileServerSession().m_strDropTargetPath.clear();
}

void CMainFrame::CancelFileDrag() {
    if (!m_pDragImage)
        return;
    m_pDragHandler->Unbind(wxEVT_MOTION, &CMainFrame::OnDragMotion, this);
    m_pDragHandler->Unbind(wxEVT_LEFT_UP, &CMainFrame::OnDragButtonUp, this);
    m_pDragHandler->Unbind(wxEVT_MOUSE_CAPTURE_LOST, &CMainFrame::OnDragCaptureLost, this);
    m_pDragHandler->Unbind(wxEVT_CHAR_HOOK, &CMainFrame::OnDragKey, this);
    // EndDrag gives back the capture the drag took; after a lost capture it takes it for that moment
    // so that the release stays paired.
    if (!HasCapture())
        CaptureMouse();
    m_pDragImage->Hide();
    m_pDragImage->EndDrag();
    m_pDragImage.reset();
    m_pDragSource = nullptr;
    SetCursor(wxNullCursor);
    if (CFtpListCtrl* remote = RemoteListOf(m_wndFtpTransView))
        remote->ClearDropHighlight(false);
}

void CMainFrame::OnDragMotion(wxMouseEvent& event) {
    DragMoveTo(ClientToScreen(event.GetPosition()));
    event.Skip();
}

void CMainFrame::OnDragButtonUp(wxMouseEvent& event) {
    DragDropAt(ClientToScreen(event.GetPosition()));
    event.Skip();
}

void CMainFrame::OnDragCaptureLost(wxMouseCaptureLostEvent&) {
    CancelFileDrag();
}

void CMainFrame::OnDragKey(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE) {
        CancelFileDrag();
        return;
    }
    event.Skip();
}
