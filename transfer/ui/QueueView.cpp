/*
 * Draws the transfer queue as an owner-drawn list and turns mouse, keyboard, menu and drop input
 * into calls on the queue or its host. The queue owns the rows; the list keeps only a progress bar
 * per running row, the column widths and a selection anchor, and reads the rows afresh for each
 * paint. Running rows come first and take two lines, waiting rows take one, so line and row
 * numbers differ and must be converted. When rows change, RowsChanged brings the bars and line
 * count into step before repainting. The queue must be attached through SetQueue before commands
 * have any effect.
 */
#include "transfer/ui/QueueView.h"

#include <wx/dcclient.h>
#include <wx/dnd.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <algorithm>

#include "platform/core/ResourceStrings.h"
#include "platform/ui/MessageBox.h"

namespace {

// Bit tested in a row's selectionState; other bits in that field do not affect how this view
// treats the row.
constexpr std::uint32_t kSelected = 2;

// One header column. The alignment is held as an int and cast to wxAlignment for the header, while
// DrawCellText compares the int directly.
struct ColumnSpec {
    UINT stringId;
    int width;
    int alignment;
};
// The position in this table is the column number, so the order must match the cases for row lines
// in GetCellText. The widths here go to the header only; drawing uses m_widths.
constexpr ColumnSpec kColumnSpecs[CQueueCtrl::kColumns] = {
    {6034, 200, wxALIGN_LEFT}, {6038, 70, wxALIGN_RIGHT}, {6028, 65, wxALIGN_CENTRE},
    {6037, 200, wxALIGN_LEFT}, {6032, 100, wxALIGN_LEFT}, {6039, 200, wxALIGN_LEFT},
};

// Files and folders dropped on the list.
class CQueueDropTarget : public wxFileDropTarget {
  public:
    // The list pointer is not owned. The window takes ownership of its drop target, so the target
    // does not outlive the list it points to.
    explicit CQueueDropTarget(CQueueCtrl* list) : m_list(list) {}
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override {
        std::vector<std::wstring> paths;
        for (const wxString& n : names) paths.push_back(n.ToStdWstring());
        m_list->DropFiles(paths);
        return true;
    }

  private:
    CQueueCtrl* m_list;
};

wxString Str(UINT id) {
    return wxString(LoadResourceString(id));
}

}  // namespace

// ---- CTextProgressCtrl

CTextProgressCtrl::CTextProgressCtrl()
    : m_barColour(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)),
      m_backColour(wxSystemSettings::GetColour(wxSYS_COLOUR_MENU)),
      m_textOnBack(wxSystemSettings::GetColour(wxSYS_COLOUR_MENUTEXT)),
      m_textOnBar(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)) {}

// An empty or reversed range (lower not below upper) is accepted and means there is nothing to
// show: Text, FilledWidth and Paint all test for it, which also keeps them from dividing by zero.
void CTextProgressCtrl::SetRange(int lower, int upper) {
    m_nLower = lower;
    m_nUpper = upper;
}

// Stores the position as given, without clamping or repainting, and returns the previous one. The
// new value becomes visible at the next Paint.
int CTextProgressCtrl::SetPos(int position) {
    const int old = m_nPos;
    m_nPos = position;
    return old;
}

int CTextProgressCtrl::SetShowText(int show) {
    const int old = m_bShowText;
    m_bShowText = show;
    return old;
}

// A fixed text, if set, wins over the percentage. Otherwise the position is placed within the
// range and the fraction is cut off, not rounded: range 0 to 200 at position 51 gives 25%. The
// value is not limited to 100, unlike the filled width.
wxString CTextProgressCtrl::Text() const {
    if (!m_strText.empty())
        return m_strText;
    if (m_nLower >= m_nUpper)
        return wxString();
    const double fraction = static_cast<double>(m_nPos - m_nLower) / (m_nUpper - m_nLower);
    return wxString::Format("%d%%", static_cast<int>(fraction * 100));
}

int CTextProgressCtrl::FilledWidth(int width) const {
    if (m_nLower >= m_nUpper)
        return 0;
    // Clamping keeps the bar inside its rectangle for a position outside the range. With range 0
    // to 100, position 25 and width 200, the filled part is 50 pixels; position 150 fills all 200.
    const double fraction =
        std::clamp(static_cast<double>(m_nPos - m_nLower) / (m_nUpper - m_nLower), 0.0, 1.0);
    return static_cast<int>(width * fraction);
}

void CTextProgressCtrl::Paint(wxDC& dc, const wxRect& rect) const {
    if (m_nLower >= m_nUpper || !m_bShown)
        return;
    const int filled = FilledWidth(rect.width);
    // The two rectangles split the area exactly, without gap or overlap, so together they repaint
    // the whole bar and can serve as clip regions for the text below.
    const wxRect bar(rect.x, rect.y, filled, rect.height);
    const wxRect rest(rect.x + filled, rect.y, rect.width - filled, rect.height);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(m_barColour));
    dc.DrawRectangle(bar);
    dc.SetBrush(wxBrush(m_backColour));
    dc.DrawRectangle(rest);
    if (!m_bShowText)
        return;
    const wxString text = Text();
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const wxSize extent = dc.GetTextExtent(text);
    const wxPoint at(rect.x + (rect.width - extent.x) / 2, rect.y + (rect.height - extent.y) / 2);
    // The same text is drawn twice at the same point, once clipped to each part, so its colour
    // changes exactly where the bar ends, even in the middle of a letter.
    if (bar.width > 0) {
        wxDCClipper clip(dc, bar);
        dc.SetTextForeground(m_textOnBar);
        dc.DrawText(text, at);
    }
    if (rest.width > 0) {
        wxDCClipper clip(dc, rest);
        dc.SetTextForeground(m_textOnBack);
        dc.DrawText(text, at);
    }
}

// ---- CQueueCtrl

CQueueCtrl::~CQueueCtrl() {
    m_timer.Stop();
    if (m_pQueue) {
        // The view is detached before the queue is shut down, so the queue no longer holds a
        // pointer to this window while it stops its work.
        m_pQueue->SetView(nullptr);
        // The engines reply to this window: they go with it, unless the exit has stopped them.
        if (!m_pQueue->ShuttingDown())
            m_pQueue->Shutdown();
    }
}

bool CQueueCtrl::CreateList(wxWindow* parent, wxHeaderCtrlSimple* header) {
    if (!Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxWANTS_CHARS))
        return false;
    m_pHeader = header;
    if (m_pHeader) {
        for (const ColumnSpec& c : kColumnSpecs)
            m_pHeader->AppendColumn(wxHeaderColumnSimple(
                Str(c.stringId), c.width, static_cast<wxAlignment>(c.alignment), wxCOL_RESIZABLE));
        // Copies the header's new width into m_widths, which is what the rows are drawn with. It
        // is bound to both the dragging and the end event, so the cells follow the mouse during a
        // drag. Skip lets the header's other handlers see the event.
        auto resized = [this](wxHeaderCtrlEvent& e) {
            if (e.GetColumn() >= 0 && e.GetColumn() < kColumns)
                m_widths[e.GetColumn()] = e.GetWidth();
            Refresh();
            e.Skip();
        };
        m_pHeader->Bind(wxEVT_HEADER_RESIZING, resized);
        m_pHeader->Bind(wxEVT_HEADER_END_RESIZE, resized);
    }
    SetItemCount(0);
    SetDropTarget(new CQueueDropTarget(this));
    m_timer.SetOwner(this, CTransferQueue::kTimerId);
    Bind(wxEVT_TIMER, &CQueueCtrl::OnTimer, this, CTransferQueue::kTimerId);
    Bind(wxEVT_CONTEXT_MENU, &CQueueCtrl::OnContextMenu, this);
    Bind(wxEVT_MENU, &CQueueCtrl::OnMenu, this);
    Bind(wxEVT_KEY_DOWN, &CQueueCtrl::OnKeyDown, this);
    Bind(wxEVT_LEFT_DOWN, &CQueueCtrl::OnLeftDown, this);
    // Selects the row under the pointer before the context menu opens, since the menu commands act
    // on the selection. A row already selected is left alone, so right-clicking inside a multiple
    // selection keeps it whole; a click on empty space changes nothing.
    Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& e) {
        const int line = VirtualHitTest(e.GetPosition().y);
        size_t row;
        bool progress;
        if (line != wxNOT_FOUND && LineToRow(line, row, progress) && !RowSelected(row))
            ClickLine(line, false, false);
        SetFocus();
        e.Skip();
    });
    // Selected rows are coloured by whether the list has the focus, so gaining or losing it needs
    // a repaint.
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        Refresh();
        e.Skip();
    });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        Refresh();
        e.Skip();
    });
    return true;
}

// Replaces the queue and host; neither is deleted here. The former queue is detached first so that
// it stops reporting to this view. A null queue leaves an empty list with the timer stopped.
void CQueueCtrl::SetQueue(CTransferQueue* queue, IQueueHost* host) {
    if (m_pQueue)
        m_pQueue->SetView(nullptr);
    m_pQueue = queue;
    m_pHost = host;
    // Bars are looked up by row key, and keys from the former queue must not match rows of the new
    // one.
    m_bars.clear();
    if (!m_pQueue) {
        m_timer.Stop();
        RowsChanged();
        return;
    }
    m_pQueue->SetView(this);
    m_pQueue->InitQueue(this);
    m_timer.Start(CTransferQueue::kTimerMs);
    RowsChanged();
}

// Forgets the queue without calling into it, so it can be used while the queue is going away.
// Afterwards the null checks turn the other methods into no-ops.
void CQueueCtrl::QueueDestroyed() {
    m_timer.Stop();
    m_pQueue = nullptr;
    m_bars.clear();
    SetItemCount(0);
}

// Stops the timer before the queue and passes on the queue's result, or 0 when none is attached.
// The queue stays attached, so RowsChanged can show whatever rows it still has, with fresh bars
// for those still running.
int CQueueCtrl::Shutdown() {
    ++m_nShutdowns;
    m_timer.Stop();
    const int result = m_pQueue ? m_pQueue->Shutdown() : 0;
    m_bars.clear();
    RowsChanged();
    return result;
}

void CQueueCtrl::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (m_pQueue)
        m_pQueue->OnEngineMessage(msg, wParam, lParam);
}

void CQueueCtrl::OnTimer(wxTimerEvent&) {
    if (m_pQueue && !m_pQueue->ShuttingDown())
        m_pQueue->OnTimer();
}

// Rebuilds the bar map so that it holds one bar for each running row. Existing bars are carried
// over by key, keeping their position when rows move; bars whose row has finished or vanished are
// dropped with the old map.
void CQueueCtrl::SyncBars() {
    if (!m_pQueue) {
        m_bars.clear();
        return;
    }
    std::map<std::uint64_t, CTextProgressCtrl> kept;
    for (const QueueItem& row : m_pQueue->Rows()) {
        // Running rows stand at the front of the queue, so the first one not running ends the
        // search.
        if (!row.running)
            break;
        auto it = m_bars.find(row.key);
        if (it != m_bars.end()) {
            kept.emplace(row.key, it->second);
        } else {
            CTextProgressCtrl bar;  // hidden until the row has a percentage
            bar.SetRange(0, 100);
            bar.SetShowText(1);
            kept.emplace(row.key, bar);
        }
    }
    m_bars = std::move(kept);
}

// Must run after any change to the number, order or state of rows. The repaint is unconditional
// because the contents may differ even when the line count is the same.
void CQueueCtrl::RowsChanged() {
    SyncBars();
    const int lines = m_pQueue ? m_pQueue->LineCount() : 0;
    if (static_cast<int>(GetItemCount()) != lines)
        SetItemCount(static_cast<size_t>(lines));
    Refresh();
}

// Repaints just the progress line of one running row, leaving the bars and line count alone. A key
// that is unknown or belongs to a waiting row is ignored.
void CQueueCtrl::ProgressChanged(std::uint64_t key) {
    if (!m_pQueue)
        return;
    const auto& rows = m_pQueue->Rows();
    for (size_t i = 0; i < rows.size() && rows[i].running; ++i)
        if (rows[i].key == key) {
            RefreshRow(static_cast<size_t>(2 * i + 1));
            return;
        }
}

const CTextProgressCtrl* CQueueCtrl::Bar(std::uint64_t key) const {
    auto it = m_bars.find(key);
    return it == m_bars.end() ? nullptr : &it->second;
}

// ---- lines and texts

bool CQueueCtrl::LineToRow(int line, size_t& row, bool& progressLine) const {
    if (!m_pQueue || line < 0 || line >= m_pQueue->LineCount())
        return false;
    const int running = m_pQueue->RunningCount();
    if (line < 2 * running) {
        row = static_cast<size_t>(line / 2);
        progressLine = (line % 2) == 1;
    } else {
        row = static_cast<size_t>(line - running);
        progressLine = false;
    }
    return row < m_pQueue->Rows().size();
}

int CQueueCtrl::RowToLine(size_t row) const {
    if (!m_pQueue)
        return -1;
    const size_t running = static_cast<size_t>(m_pQueue->RunningCount());
    return static_cast<int>(row < running ? 2 * row : row + running);
}

// Hours are not wrapped into days, and negative input counts as zero: 3725 seconds gives 1:02:05.
wxString CQueueCtrl::FormatDuration(int seconds) {
    if (seconds < 0)
        seconds = 0;
    return wxString::Format("%d:%02d:%02d", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

// Shows the rate with one decimal, cut off and not rounded, using integer arithmetic: 1536 gives 1
// and 512 * 10 / 1024 = 5, so "1.5 KB/s". The limits are exclusive, so exactly 1024 still prints
// as "1024 B/s". A rate of zero or less shows as "?".
wxString CQueueCtrl::FormatRate(std::int64_t bytes, int rate) {
    wxString r;
    if (rate > 1048576)
        r = wxString::Format("%d.%d M", rate / 1048576, (rate % 1048576) * 10 / 1048576);
    else if (rate > 1024)
        r = wxString::Format("%d.%d K", rate / 1024, (rate % 1024) * 10 / 1024);
    else if (rate > 0)
        r = wxString::Format("%d ", rate);
    else
        r = "? ";
    return wxString::Format("%lld bytes (%sB/s)", static_cast<long long>(bytes), r);
}

// Supplies the text for both kinds of line, and the column number means something different on
// each. On a progress line, column 0 is the status text shown while there are no figures yet, and
// columns 1 to 3 are elapsed time, remaining time and amount with rate. A line outside the list
// gives an empty string.
wxString CQueueCtrl::GetCellText(int line, int column) const {
    size_t index;
    bool progressLine;
    if (!LineToRow(line, index, progressLine))
        return wxString();
    const QueueItem& row = m_pQueue->Rows()[index];
    const TransferFileRecord& t = row.transfer;
    if (progressLine) {
        if (column == 0)
            return wxString(row.progressText);
        if (!row.progress)
            return wxString();
        const FileTransferStatus& p = *row.progress;
        switch (column) {
            case 1:
                // The resource string is itself the format, so it must hold one placeholder for
                // the duration text.
                return wxString::Format(wxString(LoadResourceString(6068)), FormatDuration(p.elapsed));
            case 2:
                // A remaining time of -1 means it is not known, and the cell stays blank.
                return p.remaining == -1 ? wxString()
                                         : wxString::Format(wxString(LoadResourceString(6069)),
                                                            FormatDuration(p.remaining));
            case 3:
                return FormatRate(p.bytesTransferred, p.rate);
            default:
                return wxString();
        }
    }
    switch (column) {
        case 0:
            return wxString(t.localFile);
        case 1:
            // A negative size means the size is not known.
            return t.size < 0 ? wxString("???") : wxString::Format("%lld", static_cast<long long>(t.size));
        case 2:
            // The arrow points left for a download and right for an upload; rows of class 2 get
            // the longer form.
            if (row.queueClass == 2)
                return t.download ? "<<---" : "--->>";
            return t.download ? "<--" : "-->";
        case 3:
            return wxString(t.remotePath.FormatFilename(t.remoteFile));
        case 4:
            return wxString::Format("%s:%d", wxString(t.server.host), t.server.port);
        case 5:
            return wxString(row.status);
        default:
            return wxString();
    }
}

// ---- drawing

wxCoord CQueueCtrl::OnMeasureItem(size_t) const {
    // Every line has the same height: the font's height plus 6 pixels, but at least 18.
    return std::max(18, GetCharHeight() + 6);
}

int CQueueCtrl::ColumnWidth(int column) const {
    return column >= 0 && column < kColumns ? m_widths[column] : 0;
}

bool CQueueCtrl::RowSelected(size_t row) const {
    return m_pQueue && row < m_pQueue->Rows().size() && (m_pQueue->Rows()[row].selectionState & kSelected);
}

void CQueueCtrl::OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const {
    size_t row;
    bool progress;
    // Only the file line of a selected row is highlighted; the progress line below it keeps the
    // window colour, which matches the plain text colour DrawProgressLine uses.
    const bool selected = LineToRow(static_cast<int>(n), row, progress) && !progress && RowSelected(row);
    wxColour back = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    if (selected)
        back = HasFocus() ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)
                          : wxSystemSettings::GetColour(wxSYS_COLOUR_INACTIVEBORDER);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(back));
    dc.DrawRectangle(rect);
}

void CQueueCtrl::DrawCellText(wxDC& dc, const wxString& text, const wxRect& rect, int alignment,
                              bool noShorten) {
    wxString shown = text;
    // Removes characters from the end until the text plus the dots fits, leaving 4 pixels of the
    // width free. In a very narrow cell just the dots remain, and the clip below cuts off what
    // still sticks out.
    if (!noShorten && dc.GetTextExtent(shown).x > rect.width - 4) {
        while (!shown.empty() && dc.GetTextExtent(shown + "...").x > rect.width - 4) shown.RemoveLast();
        shown += "...";
    }
    wxDCClipper clip(dc, rect);
    const wxSize extent = dc.GetTextExtent(shown);
    int x = rect.x + 4;
    if (alignment == wxALIGN_RIGHT)
        x = rect.GetRight() - 4 - extent.x;
    else if (alignment == wxALIGN_CENTRE)
        x = rect.x + (rect.width - extent.x) / 2;
    dc.DrawText(shown, x, rect.y + (rect.height - extent.y) / 2);
}

void CQueueCtrl::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
    size_t row;
    bool progress;
    // A line that no longer maps to a row, for instance because the queue shrank before the line
    // count was updated, is left blank.
    if (!LineToRow(static_cast<int>(n), row, progress))
        return;
    dc.SetFont(GetFont());
    if (progress) {
        DrawProgressLine(dc, rect, static_cast<int>(n), row);
        return;
    }
    const bool selected = RowSelected(row);
    dc.SetTextForeground(selected && HasFocus() ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT)
                                                : wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    DrawRowLine(dc, rect, static_cast<int>(n));
}

void CQueueCtrl::DrawRowLine(wxDC& dc, const wxRect& rect, int line) const {
    int x = rect.x;
    for (int c = 0; c < kColumns; ++c) {
        const int w = ColumnWidth(c);
        DrawCellText(dc, GetCellText(line, c), wxRect(x, rect.y, w, rect.height), kColumnSpecs[c].alignment,
                     false);
        x += w;
    }
}

// Draws the line under a running row: status text alone until progress figures arrive, then
// elapsed time, remaining time, bar and rate from left to right. Painting is also what brings the
// row's bar up to date, so its position and visibility are those of the last paint.
void CQueueCtrl::DrawProgressLine(wxDC& dc, const wxRect& rect, int line, size_t index) const {
    const QueueItem& row = m_pQueue->Rows()[index];
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    auto bar = m_bars.find(row.key);
    if (!row.progress) {
        if (bar != m_bars.end())
            bar->second.Show(false);
        DrawCellText(dc, GetCellText(line, 0),
                     wxRect(rect.x + 50, rect.y, std::max(0, rect.width - 50), rect.height), wxALIGN_LEFT,
                     false);
        return;
    }
    int x = rect.x;
    // Draws one right-aligned text and moves x past it. The box grows to the text width plus 20
    // pixels when that exceeds the minimum, so the text need not be shortened; what follows shifts
    // right.
    auto box = [&](int column, int minimum) {
        const wxString text = GetCellText(line, column);
        const int w = std::max(minimum, dc.GetTextExtent(text).x + 20);
        DrawCellText(dc, text, wxRect(x, rect.y, w, rect.height), wxALIGN_RIGHT, true);
        x += w;
    };
    box(1, 150);
    box(2, 100);
    x += 10;
    if (bar != m_bars.end()) {
        CTextProgressCtrl& b = bar->second;
        // Records where the bar starts, measured from the left edge of the line. While both time
        // texts fit their minimum boxes, this is 150 + 100 + 10 = 260.
        const_cast<QueueItem&>(row).barOffset = x - rect.x;
        // A percentage of -1 means it is not known: the bar is hidden.
        if (row.progress->percent != -1) {
            b.Show(true);
            b.SetPos(row.progress->percent);
            b.Paint(dc, wxRect(x, rect.y + 1, kBarWidth, std::max(1, rect.height - 2)));
        } else {
            b.Show(false);
        }
    }
    // The bar's width is skipped even when no bar was drawn, so the rate text does not jump when
    // the percentage becomes known.
    x += kBarWidth;
    box(3, 175);
}

// ---- selection, menu, keys

void CQueueCtrl::ClickLine(int line, bool toggle, bool extend) {
    size_t row;
    bool progress;
    if (!m_pQueue)
        return;
    if (!LineToRow(line, row, progress)) {
        if (!toggle && !extend)
            m_pQueue->SelectAll(false);
        Refresh();
        return;
    }
    // Selects everything between the anchor and the clicked row, in either direction. The anchor
    // stays put, so with anchor 2 a Shift click on row 5 selects 2 to 5 and a further one on row 1
    // selects 1 to 2. With Ctrl as well, the range is added to the current selection. Without an
    // anchor the click is handled as if Shift were not held.
    if (extend && m_nAnchorRow >= 0) {
        const size_t a = std::min<size_t>(static_cast<size_t>(m_nAnchorRow), row);
        const size_t b = std::max<size_t>(static_cast<size_t>(m_nAnchorRow), row);
        if (!toggle)
            m_pQueue->SelectAll(false);
        for (size_t i = a; i <= b; ++i) m_pQueue->SetRowSelected(i, true);
    } else if (toggle) {
        m_pQueue->SetRowSelected(row, !RowSelected(row));
        m_nAnchorRow = static_cast<int>(row);
    } else {
        m_pQueue->SelectAll(false);
        m_pQueue->SetRowSelected(row, true);
        m_nAnchorRow = static_cast<int>(row);
    }
    Refresh();
}

void CQueueCtrl::SelectAllRows() {
    if (m_pQueue)
        m_pQueue->SelectAll(true);
    Refresh();
}

void CQueueCtrl::OnLeftDown(wxMouseEvent& event) {
    SetFocus();
    const int line = VirtualHitTest(event.GetPosition().y);
    // The event is not skipped, so the base class does not apply its own click handling on top of
    // this selection.
    ClickLine(line == wxNOT_FOUND ? -1 : line, event.ControlDown(), event.ShiftDown());
}

void CQueueCtrl::OnKeyDown(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_DELETE) {
        OnCommand(ID_QUEUE_REMOVE);
        return;
    }
    if (event.ControlDown() && (event.GetKeyCode() == 'A' || event.GetKeyCode() == 'a')) {
        SelectAllRows();
        return;
    }
    // Keys not used here go on to the base class, which keeps its own keyboard handling.
    event.Skip();
}

// Starts with each command enabled and switches off those that do not suit. One unsuitable row is
// enough to disable a command for the whole selection: with one paused and one unpaused row
// selected, Continue is off. The commands for the whole queue and the help entry stay on.
std::map<int, bool> CQueueCtrl::MenuStates() const {
    std::map<int, bool> on;
    for (int id : {ID_QUEUE_PROCESS, ID_QUEUE_REMOVE, ID_QUEUE_RESET, ID_QUEUE_PAUSE, ID_QUEUE_CONTINUE,
                   ID_QUEUE_ABORT, ID_QUEUE_RESET_ALL, ID_QUEUE_RETRY_ALL, ID_QUEUE_CLEAR, ID_QUEUE_HELP})
        on[id] = true;
    bool anySelected = false;
    if (m_pQueue) {
        for (const QueueItem& row : m_pQueue->Rows()) {
            if (!(row.selectionState & kSelected))
                continue;
            anySelected = true;
            if (row.running)
                on[ID_QUEUE_REMOVE] = false;
            if (row.queueClass == 0)
                on[ID_QUEUE_PAUSE] = false;
            if (!row.paused)
                on[ID_QUEUE_CONTINUE] = false;
            if (row.queueClass == 1 || row.queueClass == 2 || row.paused)
                on[ID_QUEUE_RESET] = false;
        }
    }
    // Without a selection the commands that act on selected rows are off, and so is processing.
    if (!anySelected)
        for (int id : {ID_QUEUE_PROCESS, ID_QUEUE_REMOVE, ID_QUEUE_RESET, ID_QUEUE_PAUSE, ID_QUEUE_CONTINUE,
                       ID_QUEUE_ABORT})
            on[id] = false;
    else if (m_pQueue && m_pQueue->HasNoScheduledRows())
        on[ID_QUEUE_PROCESS] = false;
    // Processing is also off without a queue, with an empty one, or when the process mode is
    // already 1.
    if (!m_pQueue || m_pQueue->GetProcessMode() == 1 || m_pQueue->IsEmpty())
        on[ID_QUEUE_PROCESS] = false;
    return on;
}

void CQueueCtrl::OnContextMenu(wxContextMenuEvent& event) {
    wxMenu menu;
    const std::map<int, bool> on = MenuStates();
    // The lookup with at throws for an id missing from the map, so a new menu entry must also be
    // added to the list in MenuStates.
    auto item = [&](int id, const wchar_t* text) {
        menu.Append(id, text);
        menu.Enable(id, on.at(id));
    };
    item(ID_QUEUE_PROCESS, L"处理队列");
    item(ID_QUEUE_REMOVE, L"从队列中移除");
    item(ID_QUEUE_RESET, L"状态重置");
    menu.AppendSeparator();
    item(ID_QUEUE_PAUSE, L"暂停");
    item(ID_QUEUE_CONTINUE, L"继续");
    item(ID_QUEUE_ABORT, L"打断");
    menu.AppendSeparator();
    item(ID_QUEUE_RESET_ALL, L"全部重置错误状态");
    item(ID_QUEUE_RETRY_ALL, L"全部重新传输");
    item(ID_QUEUE_CLEAR, L"清空队列");
    menu.AppendSeparator();
    item(ID_QUEUE_HELP, L"异常传输帮助");
    wxPoint at = event.GetPosition();
    // A menu opened from the keyboard has no mouse position and appears at the list's top left
    // corner. A real position arrives in screen coordinates and has to be converted for PopupMenu.
    at = at == wxDefaultPosition ? wxPoint(0, 0) : ScreenToClient(at);
    PopupMenu(&menu, at);
}

void CQueueCtrl::OnMenu(wxCommandEvent& event) {
    OnCommand(event.GetId());
}

// Common path for menu entries and the Delete key. Nothing happens without a queue, the help entry
// included. A handled command ends with RowsChanged, as it may have altered the rows; an unknown
// id returns early.
void CQueueCtrl::OnCommand(int id) {
    if (!m_pQueue)
        return;
    switch (id) {
        case ID_QUEUE_PROCESS:
            // Starting goes through the host when there is one; the queue is started directly only
            // as a fallback.
            if (m_pHost)
                m_pHost->StartTransferQueue(1);
            else
                m_pQueue->StartProcessing(1);
            break;
        case ID_QUEUE_REMOVE:
            m_pQueue->RemoveSelected();
            break;
        case ID_QUEUE_RESET:
            m_pQueue->ResetSelected();
            break;
        case ID_QUEUE_PAUSE:
            m_pQueue->PauseSelected();
            break;
        case ID_QUEUE_CONTINUE:
            m_pQueue->ContinueSelected();
            break;
        case ID_QUEUE_ABORT:
            m_pQueue->AbortSelected();
            break;
        case ID_QUEUE_RESET_ALL:
            m_pQueue->ResetAllErrors();
            break;
        case ID_QUEUE_RETRY_ALL:
            // Errors are cleared before processing starts, so the rows that had failed can be
            // taken up again.
            m_pQueue->ResetAllErrors();
            OnCommand(ID_QUEUE_PROCESS);
            break;
        case ID_QUEUE_CLEAR:
            // A false result is reported to the user as files still being transferred, which have
            // to be interrupted by hand first.
            if (!m_pQueue->RemoveAllWaiting())
                VkMessageBox(L"当前队列中尚有文件正在传输，请手动打断!", L"提示", wxOK | wxICON_EXCLAMATION,
                             this);
            break;
        case ID_QUEUE_HELP:
            if (m_pHost)
                m_pHost->OpenHelpPage(L"ErrTransHelp.htm");
            break;
        default:
            return;
    }
    RowsChanged();
}

// Hands dropped paths to the host for upload. Nothing is uploaded without a host or while the
// remote list has no lines, but the queue's idle start is cleared in any case. Paths over 260
// characters, and those that are neither folder nor file, are passed over silently.
void CQueueCtrl::DropFiles(const std::vector<std::wstring>& paths) {
    if (m_pQueue)
        m_pQueue->ClearIdleStart();
    if (!m_pHost || !m_pHost->RemoteListHasLines())
        return;
    for (const std::wstring& path : paths) {
        if (path.size() > 260)
            continue;
        wxFileName name(path);
        if (wxFileName::DirExists(path)) {
            // Trailing slashes must go, because wxFileName finds no last name in a path that ends
            // with one. "/data/pics/" becomes "/data/pics", and the second argument "pics/". A
            // lone "/" is kept.
            std::wstring folder = path;
            while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
            m_pHost->UploadLocalFolder(folder, wxFileName(folder).GetFullName().ToStdWstring() + L"/");
        } else if (wxFileName::FileExists(path)) {
            m_pHost->UploadFile(path);
        }
    }
}

// ---- CQueueView

bool CQueueView::CreatePane(wxWindow* parent) {
    if (!Create(parent, wxID_ANY))
        return false;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // The header must exist before the list is created, because CreateList fills in its columns
    // and binds to its resize events. Both are children of this pane, which destroys them with
    // itself.
    m_pHeader = new wxHeaderCtrlSimple(this, wxID_ANY);
    m_pQueueCtrl = new CQueueCtrl();
    if (!m_pQueueCtrl->CreateList(this, m_pHeader))
        return false;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_pHeader, 0, wxEXPAND);
    // The list takes all the height left over by the header.
    sizer->Add(m_pQueueCtrl, 1, wxEXPAND);
    SetSizer(sizer);
    // The pane has no keyboard handling of its own, so focus is passed on to the list, where
    // Delete and Ctrl+A work.
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) { m_pQueueCtrl->SetFocus(); });
    return true;
}

// Passes the transfer to the attached queue and returns its result, or 0 when the pane has not
// been created or no queue is attached.
int CQueueView::AddTransfer(const TransferFileRecord& transfer, int queueClass, int openMode) {
    CTransferQueue* queue = m_pQueueCtrl ? m_pQueueCtrl->Queue() : nullptr;
    return queue ? queue->AddItem(transfer, queueClass, openMode) : 0;
}
