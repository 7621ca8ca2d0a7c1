/*
 * Replaces a frame's status bar with one whose fields carry texts, progress gauges, clickable
 * icons and a small animation. The table from Panes fixes the order and width of the fields, and
 * FieldOf turns a pane id into its field index. The user pane alone is sized by its text: setting
 * that text makes the bar call back into ApplyWidths before it draws. Child controls do not follow
 * the fields by themselves, so Layout must run after a change of widths or size.
 */
#include "ui/StatusBarPanes.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include "ui/CommandIds.h"
#include "ui/FrameArt.h"
#include "ui/FrameMenus.h"

namespace vk {

CBusyAnimation::CBusyAnimation(wxWindow* parent, const wxSize& size)
    : wxWindow(parent, MenuId(ID_INDICATOR_ANIMATION), wxDefaultPosition, size), m_timer(this) {
    // Tells wx that OnPaint draws the whole area, so the background is not erased first and the
    // animation does not flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CBusyAnimation::OnPaint, this);
    Bind(wxEVT_TIMER, &CBusyAnimation::OnTick, this);
}

void CBusyAnimation::Play() {
    // One step each 120 ms, so the eight steps of a full turn take 960 ms.
    m_timer.Start(120);
}
void CBusyAnimation::Stop() {
    m_timer.Stop();
}

void CBusyAnimation::OnTick(wxTimerEvent&) {
    m_frame = (m_frame + 1) % 8;
    Refresh(false);
}

// Draws eight dots on a circle, the current one darkest and the others lighter the longer ago they
// were current. At m_frame 2, dot 2 has age 0 and shade 60, dot 1 has age 1 and shade 84, and dot
// 3 has age 7 and shade 228, which still fits a byte.
void CBusyAnimation::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
    const wxSize sz = GetClientSize();
    // Leaves a margin for the dots: a 14 by 14 window gives 7 - 2 = 5. The lower bound of 1 covers
    // very small windows.
    const int r = std::max(1, std::min(sz.x, sz.y) / 2 - 2);
    const wxPoint c(sz.x / 2, sz.y / 2);
    for (int i = 0; i < 8; ++i) {
        const double a = i * 3.14159265358979 / 4;
        // The + 8 keeps the left side of the remainder from going negative when i is greater than
        // m_frame.
        const int age = (m_frame - i + 8) % 8;
        const unsigned char shade = static_cast<unsigned char>(60 + age * 24);
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxColour(shade, shade, shade)));
        dc.DrawCircle(c.x + static_cast<int>(r * std::cos(a)), c.y + static_cast<int>(r * std::sin(a)), 1);
    }
}

// The order here is the order of the fields. A width of -1 makes wx give the pane the space left
// over, and the user pane's 0 is replaced in ApplyWidths.
const std::vector<CStatusBarPanes::PaneDef>& CStatusBarPanes::Panes() {
    static const std::vector<PaneDef> panes = {
        {ID_INDICATOR_USER, 0},
        {ID_INDICATOR_MESSAGE, -1},
        {ID_INDICATOR_WEB_PROGRESS, 100},
        {ID_LOGIN, 16},
        {ID_CHANGE_PASSWORD, 16},
        {ID_SEND_WINDOW, 16},
        {ID_INDICATOR_IDLE_PROGRESS, 180},
        {ID_INDICATOR_ANIMATION, 14},
    };
    return panes;
}

CMainStatusBar::CMainStatusBar(wxWindow* parent, CStatusBarPanes* panes)
    : wxStatusBar(parent, wxID_ANY), m_panes(panes) {}

void CMainStatusBar::DrawFieldText(wxDC& dc, const wxRect& rc, int i, int textHeight) {
    if (i != m_userField)
        return wxStatusBar::DrawFieldText(dc, rc, i, textHeight);
    // Bold in the bar's own text colour: the grey of disabled text made the user hard to read.
    const wxFont font = dc.GetFont();
    // The same DC goes on to draw the next fields, so the bold font is set for this one text and
    // the old font is put back.
    dc.SetFont(m_panes->UserFont());
    wxStatusBar::DrawFieldText(dc, rc, i, textHeight);
    dc.SetFont(font);
}

void CMainStatusBar::DrawFields(wxDC& dc) {
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    if (GetFont().IsOk())
        dc.SetFont(GetFont());
    dc.SetTextForeground(GetForegroundColour());
    const int textHeight = dc.GetCharHeight();
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    for (int i = 0; i < GetFieldsCount(); ++i) DrawField(dc, i, textHeight);
}

void CMainStatusBar::DoUpdateStatusText(int number) {
    // The other panes have widths that do not depend on their text and go straight to the base
    // class.
    if (number == m_userField) {
        m_panes->ApplyWidths();  // the text is set already: fit the pane first
        if (GetStatusWidth(number) == 0)
            return;  // nothing of it to draw
    }
    wxStatusBar::DoUpdateStatusText(number);
}

CStatusBarPanes::CStatusBarPanes(wxFrame* frame) {
    wxStatusBar* old = frame->GetStatusBar();
    // The old bar's text is read before that bar is destroyed, and is set again once the new bar
    // has its fields.
    const wxString message = old && old->GetFieldsCount() > 0 ? old->GetStatusText(0) : wxString();
    m_bar = new CMainStatusBar(frame, this);
    frame->SetStatusBar(m_bar);
    if (old)
        old->Destroy();
    wxStatusBar* bar = m_bar;
    // The controls in the order they are set up; a pane whose control cannot be made is left out.
    m_webProgress = new wxGauge(bar, MenuId(ID_INDICATOR_WEB_PROGRESS), 100, wxDefaultPosition, wxDefaultSize,
                                wxGA_HORIZONTAL | wxGA_SMOOTH);
    for (int id : {ID_LOGIN, ID_CHANGE_PASSWORD, ID_SEND_WINDOW}) {
        auto* icon = new wxStaticBitmap(bar, MenuId(id), CommandBitmap(id));
        icon->SetToolTip(CommandText(id));
        // A click on an icon pane runs its command, as the same item of the tray menu does.
        icon->Bind(wxEVT_LEFT_UP, [bar, id](wxMouseEvent&) {
            wxCommandEvent command(wxEVT_MENU, id);
            if (wxWindow* top = wxGetTopLevelParent(bar))
                top->GetEventHandler()->ProcessEvent(command);
        });
        m_icons.push_back({id, icon});
    }
    m_idleProgress = new wxGauge(bar, MenuId(ID_INDICATOR_IDLE_PROGRESS), 1000, wxDefaultPosition,
                                 wxDefaultSize, wxGA_HORIZONTAL | wxGA_SMOOTH);
    m_animation = new CBusyAnimation(bar, wxSize(14, 14));
    m_animation->Play();

    m_panes = Panes();
    // The fields must exist before their widths, styles and texts can be set, and m_userField must
    // be known before ApplyWidths can measure the user text.
    bar->SetFieldsCount(static_cast<int>(m_panes.size()));
    m_bar->m_userField = FieldOf(ID_INDICATOR_USER);
    ApplyWidths();
    SetMessageText(message);
    // Skipped on after Layout, so that the bar's own size handling still runs.
    bar->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        Layout();
        e.Skip();
    });
    Layout();
}

// Used both for measuring in ApplyWidths and for drawing in DrawFieldText; with two different
// fonts the text would not fit its pane.
wxFont CStatusBarPanes::UserFont() const {
    wxFont bold = m_bar->GetFont();
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    return bold;
}

// Gives -1 for an id that is not in the table; callers test for that before they touch a field.
int CStatusBarPanes::FieldOf(int paneId) const {
    for (size_t i = 0; i < m_panes.size(); ++i)
        if (m_panes[i].id == paneId)
            return static_cast<int>(i);
    return -1;
}

void CStatusBarPanes::ApplyWidths() {
    std::vector<int> widths;
    std::vector<int> styles;
    for (const PaneDef& p : m_panes) {
        int w = p.width;
        if (p.id == ID_INDICATOR_USER && m_bar->m_userField >= 0) {
            const wxString text = m_bar->GetStatusText(m_bar->m_userField);
            wxClientDC dc(m_bar);
            dc.SetFont(UserFont());
            // 12 pixels of room around the text: an extent of 80 gives a pane of 92, while an
            // empty text closes the pane.
            w = text.empty() ? 0 : dc.GetTextExtent(text).x + 12;
        }
        widths.push_back(w);
        const bool popOut = p.id == ID_INDICATOR_USER || p.id == ID_INDICATOR_ANIMATION;
        // A field of no width has no border to draw.
        const bool none = p.id == ID_INDICATOR_WEB_PROGRESS || p.id == ID_INDICATOR_IDLE_PROGRESS || w == 0;
        styles.push_back(none ? wxSB_FLAT : popOut ? wxSB_RAISED : wxSB_NORMAL);
    }
    m_bar->SetStatusWidths(static_cast<int>(widths.size()), widths.data());
    m_bar->SetStatusStyles(static_cast<int>(styles.size()), styles.data());
}

// Fits each control into its field's present rectangle. Icons and the animation are centred at
// their best size, cut down to the field if need be; the gauges take the full width.
void CStatusBarPanes::Layout() {
    auto place = [this](wxWindow* w, int paneId, bool centre) {
        wxRect r;
        const int field = FieldOf(paneId);
        if (!w || field < 0 || !m_bar->GetFieldRect(field, r))
            return;
        if (r.width <= 0 || r.height <= 0) {
            w->Hide();  // a field of no width (the user pane without text)
            return;
        }
        if (centre) {
            const wxSize best = w->GetBestSize();
            const wxSize sz(std::min(best.x, r.width), std::min(best.y, r.height));
            // Half of the spare space goes on each side: an icon 16 high in a field 20 high starts
            // 2 pixels down.
            w->SetSize(r.x + (r.width - sz.x) / 2, r.y + (r.height - sz.y) / 2, sz.x, sz.y);
        } else {
            // The field's width at the control's own height: a progress bar sits in the middle.
            const int h = std::min(w->GetBestSize().y, r.height);
            w->SetSize(r.x, r.y + (r.height - h) / 2, r.width, h);
        }
        // Brings back a control that an earlier pass hid because its field had no room.
        w->Show(r.width > 0);
    };
    place(m_webProgress, ID_INDICATOR_WEB_PROGRESS, false);
    for (auto& [id, icon] : m_icons) place(icon, id, true);
    place(m_idleProgress, ID_INDICATOR_IDLE_PROGRESS, false);
    place(m_animation, ID_INDICATOR_ANIMATION, true);
}

// A pane id without a field is ignored, and GetPaneText answers it with an empty text.
void CStatusBarPanes::SetPaneText(int paneId, const wxString& text) {
    const int field = FieldOf(paneId);
    if (field >= 0)
        m_bar->SetStatusText(text, field);
}

wxString CStatusBarPanes::GetPaneText(int paneId) const {
    const int field = FieldOf(paneId);
    return field >= 0 ? m_bar->GetStatusText(field) : wxString();
}

void CStatusBarPanes::SetUserText(const wxString& text) {
    SetPaneText(ID_INDICATOR_USER, text);  // the bar fits the pane to it
    // A new width of the user pane shifts the fields after it, so their controls have to be moved
    // too.
    Layout();
}

void CStatusBarPanes::SetMessageText(const wxString& text) {
    SetPaneText(ID_INDICATOR_MESSAGE, text);
}

// Searches the icon panes alone, so the ids of the gauges and of the animation give null as well.
wxStaticBitmap* CStatusBarPanes::IconPane(int paneId) const {
    for (const auto& [id, icon] : m_icons)
        if (id == paneId)
            return icon;
    return nullptr;
}

}  // namespace vk
