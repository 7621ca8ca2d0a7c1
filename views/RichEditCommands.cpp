// The rich-text frame's edit toolbar and the view's formatting, colour, date, edit, find and print
// commands.
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/colordlg.h>
#include <wx/dcmemory.h>
#include <wx/fontdlg.h>
#include <wx/fontenum.h>
#include <wx/popupwin.h>
#include <wx/richtext/richtextprint.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>
#include <wx/uilocale.h>

#include <algorithm>

#include "views/EditCommands.h"
#include "views/RichEditControlView.h"

using namespace rich_ids;

namespace {

// Shared by all views and set through SetColourChooser; while it is empty, the "more colours"
// command opens wxColourDialog.
CRichEditControlView::ColourChooser g_colourChooser;

constexpr int kGlyph = 16;

// Toolbar glyphs are drawn here: the same on every desktop theme, and no icon files to ship.
wxBitmap Glyph(const std::function<void(wxDC&)>& draw) {
    wxBitmap bitmap(kGlyph, kGlyph, 32);
    {
        // The inner block ends the memory DC before the bitmap is converted: a bitmap must not be
        // read while it is still selected into a DC.
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
        dc.Clear();
        dc.SetPen(wxPen(*wxBLACK));
        dc.SetBrush(*wxBLACK_BRUSH);
        dc.SetTextForeground(*wxBLACK);
        draw(dc);
    }
    wxImage image = bitmap.ConvertToImage();
    // The background was cleared with this same colour, so making it the mask leaves only the
    // drawing opaque. Every pixel of exactly this colour becomes transparent.
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    image.SetMaskColour(face.Red(), face.Green(), face.Blue());
    return wxBitmap(image);
}

// The lambda may capture the arguments by reference because Glyph calls it before returning.
wxBitmap LetterGlyph(const wxString& letter, wxFontWeight weight, wxFontStyle style, bool underline) {
    return Glyph([&](wxDC& dc) {
        wxFont font(
            wxFontInfo(10).Family(wxFONTFAMILY_SWISS).Weight(weight).Style(style).Underlined(underline));
        dc.SetFont(font);
        const wxSize size = dc.GetTextExtent(letter);
        dc.DrawText(letter, (kGlyph - size.x) / 2, (kGlyph - size.y) / 2);
    });
}

// Draws five text lines, 12 and 8 pixels wide in turn, for alignment 0 (left), 1 (centre) or 2
// (right). With a 16 pixel glyph the short lines start at x = 2, 4 or 6. The extra row / 2 spreads
// the rows over the height: y is 3, 5, 8, 10 and 13.
wxBitmap AlignGlyph(int alignment) {
    return Glyph([alignment](wxDC& dc) {
        for (int row = 0; row < 5; ++row) {
            const int width = row % 2 ? 8 : 12;
            int x = 2;
            if (alignment == 1)
                x = (kGlyph - width) / 2;
            else if (alignment == 2)
                x = kGlyph - 2 - width;
            dc.DrawLine(x, 3 + row * 2 + row / 2, x + width, 3 + row * 2 + row / 2);
        }
    });
}

// Each line runs through its square: the squares start at y = 3, 7 and 11 and are two pixels high,
// the lines lie at 4, 8 and 12.
wxBitmap BulletGlyph() {
    return Glyph([](wxDC& dc) {
        for (int row = 0; row < 3; ++row) {
            dc.DrawRectangle(2, 3 + row * 4, 2, 2);
            dc.DrawLine(6, 4 + row * 4, 14, 4 + row * 4);
        }
    });
}

wxBitmap ClockGlyph() {
    return Glyph([](wxDC& dc) {
        // Glyph sets a black brush, which would fill the face and hide the black hands.
        dc.SetBrush(*wxWHITE_BRUSH);
        dc.DrawCircle(8, 8, 6);
        dc.DrawLine(8, 8, 8, 4);
        dc.DrawLine(8, 8, 11, 9);
    });
}

// The letter keeps the black text colour Glyph sets; only the bar under it, from y = 12 to 14,
// shows the colour.
wxBitmap ColourGlyph(const wxColour& colour) {
    return Glyph([&](wxDC& dc) {
        dc.SetFont(wxFontInfo(9).Family(wxFONTFAMILY_SWISS).Bold());
        const wxSize size = dc.GetTextExtent(wxS("A"));
        dc.DrawText(wxS("A"), (kGlyph - size.x) / 2, -1);
        dc.SetPen(wxPen(colour));
        dc.SetBrush(wxBrush(colour));
        dc.DrawRectangle(1, 12, 14, 3);
    });
}

wxBitmap SwatchBitmap(const wxColour& colour, bool marked) {
    wxBitmap bitmap(14, 14, 32);
    wxMemoryDC dc(bitmap);
    dc.SetPen(wxPen(marked ? *wxBLACK : wxColour(128, 128, 128), marked ? 2 : 1));
    dc.SetBrush(wxBrush(colour));
    dc.DrawRectangle(0, 0, 14, 14);
    return bitmap;
}

// Packs a colour as 0xRRGGBB, so {255, 102, 0} gives 0xFF6600. This is not the byte order of
// wxColour::GetRGB, which has red lowest; OnCommand unpacks the value in the order used here.
// Alpha is dropped.
std::uint32_t Rgb(const wxColour& c) {
    return (static_cast<std::uint32_t>(c.Red()) << 16) | (c.Green() << 8) | c.Blue();
}

// The drop-down of the colour button: the automatic colour, the selector, more colours.
class CColourPopup : public wxPopupTransientWindow {
  public:
    // The choices are sent to target as menu commands, so the view handles them like any other
    // command. selected may be an invalid colour when automatic is set; then no swatch is marked.
    CColourPopup(wxWindow* parent, wxWindow* target, const wxColour& selected, bool automatic)
        : wxPopupTransientWindow(parent, wxBORDER_SIMPLE), m_target(target) {
        auto* panel = new wxPanel(this);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        auto* autoButton = new wxToggleButton(panel, ID_AUTO_COLOUR, wxS("自动"));
        autoButton->SetValue(automatic);
        autoButton->Bind(wxEVT_TOGGLEBUTTON, [this](wxCommandEvent&) { Send(ID_AUTO_COLOUR, 0); });
        sizer->Add(autoButton, 0, wxEXPAND | wxALL, 3);
        auto* grid = new wxGridSizer(8, 2, 2);
        for (const wxColour& c : CChildFrame::SelectorColours()) {
            const bool marked = !automatic && selected.IsOk() && Rgb(c) == Rgb(selected);
            auto* swatch = new wxBitmapButton(panel, ID_COLOUR_SELECTOR, SwatchBitmap(c, marked),
                                              wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
            // All swatches share one id, so the colour itself travels in the command. It is
            // captured by value because the handler runs long after the loop.
            swatch->Bind(wxEVT_BUTTON, [this, c](wxCommandEvent&) { Send(ID_COLOUR_SELECTOR, Rgb(c)); });
            grid->Add(swatch);
        }
        sizer->Add(grid, 0, wxALL, 3);
        auto* more = new wxButton(panel, ID_MORE_COLOURS, wxS("其他颜色..."));
        more->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Send(ID_MORE_COLOURS, 0); });
        sizer->Add(more, 0, wxEXPAND | wxALL, 3);
        panel->SetSizerAndFit(sizer);
        SetClientSize(panel->GetSize());
    }

  private:
    // Closes the pop-up and posts the choice to the target. The colour is carried in the extra
    // long, which matters only for ID_COLOUR_SELECTOR.
    void Send(int id, std::uint32_t rgb) {
        Dismiss();
        wxCommandEvent command(wxEVT_MENU, id);
        command.SetExtraLong(static_cast<long>(rgb));
        // After the pop-up has gone: the colour dialog of 9949 must not open under it.
        wxWindow* target = m_target;
        // The lambda holds copies of the target and the command and not this, since it runs from
        // the event loop, when the pop-up need not exist any more. It is mutable because
        // ProcessEvent takes a non-const event.
        target->GetEventHandler()->CallAfter(
            [target, command]() mutable { target->GetEventHandler()->ProcessEvent(command); });
    }
    wxWindow* m_target;
};

}  // namespace

// ---- frame

const std::vector<wxColour>& CChildFrame::SelectorColours() {
    // The order is the order on screen: the pop-up lays the 40 colours out in five rows of eight.
    static const std::vector<wxColour> colours = {
        {0, 0, 0},       {153, 51, 0},    {51, 51, 0},     {0, 51, 0},      {0, 51, 102},    {0, 0, 128},
        {51, 51, 153},   {51, 51, 51},    {128, 0, 0},     {255, 102, 0},   {128, 128, 0},   {0, 128, 0},
        {0, 128, 128},   {0, 0, 255},     {102, 102, 153}, {128, 128, 128}, {255, 0, 0},     {255, 153, 0},
        {153, 204, 0},   {51, 153, 102},  {51, 204, 204},  {51, 102, 255},  {128, 0, 128},   {153, 153, 153},
        {255, 0, 255},   {255, 204, 0},   {255, 255, 0},   {0, 255, 0},     {0, 255, 255},   {0, 204, 255},
        {153, 51, 102},  {192, 192, 192}, {255, 153, 204}, {255, 204, 153}, {255, 255, 153}, {204, 255, 204},
        {204, 255, 255}, {153, 204, 255}, {204, 153, 255}, {255, 255, 255},
    };
    return colours;
}

bool CChildFrame::CreateFrame(wxWindow* parent) {
    // The base must have built the frame first, as its sizer takes the toolbar further down.
    if (!CChildFrameBase::CreateFrame(parent))
        return false;
    m_pToolBar = new wxToolBar(this, IDR_EDIT_TOOLBAR, wxDefaultPosition, wxDefaultSize,
                               wxTB_HORIZONTAL | wxTB_FLAT | wxTB_NODIVIDER);
    m_pToolBar->SetName(wxS("编辑工具条"));
    m_pToolBar->SetToolBitmapSize(wxSize(kGlyph, kGlyph));
    m_pToolBar->AddTool(ID_FONT_DIALOG, wxS("选择字体"),
                        LetterGlyph(wxS("F"), wxFONTWEIGHT_NORMAL, wxFONTSTYLE_ITALIC, false),
                        wxS("选择字体"));
    wxArrayString faces = wxFontEnumerator::GetFacenames();
    faces.Sort();
    m_pFontName = new wxComboBox(m_pToolBar, ID_FONT_NAME, wxString(), wxDefaultPosition, wxSize(150, -1),
                                 faces, wxCB_READONLY);
    m_pFontName->SetToolTip(wxS("字体"));
    m_pToolBar->AddControl(m_pFontName, wxS("字体"));
    wxArrayString sizes;
    // Only these sizes can be picked, as the box is read-only; text in another size shows an empty
    // box.
    for (int s : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72})
        sizes.Add(wxString::Format("%d", s));
    m_pFontSize = new wxComboBox(m_pToolBar, ID_FONT_SIZE, wxString(), wxDefaultPosition, wxSize(70, -1),
                                 sizes, wxCB_READONLY);
    m_pFontSize->SetToolTip(wxS("大小"));
    m_pToolBar->AddControl(m_pFontSize, wxS("大小"));
    m_pToolBar->AddSeparator();
    m_pToolBar->AddCheckTool(ID_BOLD, wxS("粗体"),
                             LetterGlyph(wxS("B"), wxFONTWEIGHT_BOLD, wxFONTSTYLE_NORMAL, false),
                             wxNullBitmap, wxS("粗体"));
    m_pToolBar->AddCheckTool(ID_ITALIC, wxS("斜体"),
                             LetterGlyph(wxS("I"), wxFONTWEIGHT_NORMAL, wxFONTSTYLE_ITALIC, false),
                             wxNullBitmap, wxS("斜体"));
    m_pToolBar->AddCheckTool(ID_UNDERLINE, wxS("下划线"),
                             LetterGlyph(wxS("U"), wxFONTWEIGHT_NORMAL, wxFONTSTYLE_NORMAL, true),
                             wxNullBitmap, wxS("下划线"));
    m_pToolBar->AddSeparator();
    m_pToolBar->AddCheckTool(ID_ALIGN_LEFT, wxS("左对齐"), AlignGlyph(0), wxNullBitmap, wxS("左对齐"));
    m_pToolBar->AddCheckTool(ID_ALIGN_CENTRE, wxS("居中"), AlignGlyph(1), wxNullBitmap, wxS("居中"));
    m_pToolBar->AddCheckTool(ID_ALIGN_RIGHT, wxS("右对齐"), AlignGlyph(2), wxNullBitmap, wxS("右对齐"));
    m_pToolBar->AddCheckTool(ID_BULLET, wxS("项目符号"), BulletGlyph(), wxNullBitmap, wxS("项目符号"));
    m_pToolBar->AddSeparator();
    m_pToolBar->AddTool(ID_INSERT_DATE, wxS("插入时间和日期"), ClockGlyph(), wxS("插入时间和日期"));
    // Remembers what the button shows, so that ShowCurrentColour can tell when a new bitmap is
    // needed.
    m_shownColour = *wxBLACK;
    m_pToolBar->AddTool(ID_TEXT_COLOUR, wxS("字体颜色"), ColourGlyph(m_shownColour), wxS("字体颜色"),
                        wxITEM_DROPDOWN);
    // Tools added so far are laid out by this call, so it has to follow the last of them.
    m_pToolBar->Realize();
    GetSizer()->Add(m_pToolBar, 0, wxEXPAND);

    // The toolbar's commands, its combo boxes and their update requests are the view's.
    for (auto type : {wxEVT_TOOL, wxEVT_COMBOBOX})
        m_pToolBar->Bind(type, [this](wxCommandEvent& e) { ForwardToView(e); });
    m_pToolBar->Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { ForwardToView(e); });
    // The combo boxes are windows of their own and get their update requests directly, so they are
    // bound as well as the toolbar.
    m_pFontName->Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { ForwardToView(e); });
    m_pFontSize->Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { ForwardToView(e); });
    // The arrow of the colour button is handled by the frame, which opens the pop-up; a click on
    // the button itself goes to the view as ID_TEXT_COLOUR.
    m_pToolBar->Bind(wxEVT_TOOL_DROPDOWN, &CChildFrame::OnColourDropDown, this, ID_TEXT_COLOUR);
    return true;
}

void CChildFrame::ForwardToView(wxEvent& event) {
    // ProcessEventLocally keeps the event from climbing from the view to its parents. With
    // ProcessEvent an unhandled event would go up from there and then, after Skip, a second time
    // from the toolbar. With no active view the event is skipped and goes its normal way.
    auto* view = dynamic_cast<wxWindow*>(GetActiveView());
    if (!view || !view->GetEventHandler()->ProcessEventLocally(event))
        event.Skip();
}

// The view calls this on each update request of the colour button, so an unchanged colour must
// return early instead of building a bitmap each time.
void CChildFrame::ShowCurrentColour(const wxColour& colour) {
    if (!m_pToolBar || (m_shownColour.IsOk() && Rgb(m_shownColour) == Rgb(colour)))
        return;
    m_shownColour = colour;
    m_pToolBar->SetToolNormalBitmap(ID_TEXT_COLOUR, ColourGlyph(colour));
}

void CChildFrame::OnColourDropDown(wxCommandEvent&) {
    auto* view = dynamic_cast<CRichEditControlView*>(GetActiveView());
    if (!view)
        return;
    // SelectionFormat gives no colour both for text without its own and for a selection of mixed
    // colours, so the pop-up shows "automatic" as chosen in both cases.
    const wxRichTextAttr format = view->SelectionFormat();
    const bool automatic = !format.HasTextColour();
    auto* popup = new CColourPopup(this, view, automatic ? wxColour() : format.GetTextColour(), automatic);
    // Under the toolbar, where its drop-down arrow was clicked.
    const wxPoint bar = m_pToolBar->GetScreenPosition();
    // The event carries no button position, so x comes from the mouse. The rectangle handed over
    // has the toolbar's height, which makes the pop-up open clear of the bar.
    popup->Position(wxPoint(wxGetMousePosition().x - kGlyph, bar.y), wxSize(0, m_pToolBar->GetSize().y));
    popup->Popup();
}

// ---- date dialog

CDateDialog::CDateDialog(wxWindow* parent) : wxDialog(parent, IDD, wxS("插入时间")) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, wxS("&时间格式:")), 0, wxLEFT | wxRIGHT | wxTOP, 8);
    m_pList = new wxListBox(this, IDC_FORMATS, wxDefaultPosition, wxSize(260, 200), 0, nullptr, wxLB_SINGLE);
    sizer->Add(m_pList, 1, wxEXPAND | wxALL, 8);
    sizer->Add(CreateOkCancelButtons(this), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    SetSizerAndFit(sizer);

    std::vector<wxString> shortDates, longDates, times;
    // The texts are made once, from the time at which the dialog opens; they do not move on while
    // it is shown.
    LocaleFormats(shortDates, longDates, times);
    for (const wxString& text : Choices(wxDateTime::Now(), shortDates, longDates, times))
        m_pList->Append(text);
    if (m_pList->GetCount() > 0)
        m_pList->SetSelection(0);
    // A double click acts as OK. EndModal alone would skip the step that fetches the selection, so
    // validation and transfer are called by hand.
    m_pList->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) {
        if (Validate() && TransferDataFromWindow())
            EndModal(wxID_OK);
    });
}

std::vector<wxString> CDateDialog::Choices(const wxDateTime& time, const std::vector<wxString>& shortDates,
                                           const std::vector<wxString>& longDates,
                                           const std::vector<wxString>& times) {
    std::vector<wxString> out;
    // The order of the groups is the order in the list: short dates, long dates, times.
    for (const auto* formats : {&shortDates, &longDates, &times}) {
        for (const wxString& format : *formats) {
            if (format.empty())
                continue;
            wxString text = time.Format(format).Left(255);
            if (text.empty())
                continue;
            // Different formats can give the same text, for instance when the locale's short date
            // is already %Y-%m-%d; the first one stays. Case is ignored in the comparison.
            if (std::none_of(out.begin(), out.end(),
                             [&](const wxString& t) { return t.CmpNoCase(text) == 0; }))
                out.push_back(std::move(text));
        }
    }
    return out;
}

void CDateDialog::LocaleFormats(std::vector<wxString>& shortDates, std::vector<wxString>& longDates,
                                std::vector<wxString>& times) {
    // Formats the locale does not supply come back empty and are passed over by Choices; the fixed
    // ones keep the list filled even then.
    const wxUILocale& locale = wxUILocale::GetCurrent();
    shortDates = {locale.GetInfo(wxLOCALE_SHORT_DATE_FMT), wxS("%Y-%m-%d"), wxS("%Y/%m/%d")};
    longDates = {locale.GetInfo(wxLOCALE_LONG_DATE_FMT), locale.GetInfo(wxLOCALE_DATE_TIME_FMT)};
    times = {locale.GetInfo(wxLOCALE_TIME_FMT), wxS("%H:%M:%S"), wxS("%H:%M")};
}

bool CDateDialog::TransferDataFromWindow() {
    const int selection = m_pList->GetSelection();
    // Without a selection the chosen text is empty, but the dialog still closes.
    m_strChosen =
        selection == wxNOT_FOUND ? wxString() : m_pList->GetString(static_cast<unsigned>(selection));
    return true;
}

// ---- view commands

void CRichEditControlView::SetColourChooser(ColourChooser chooser) {
    g_colourChooser = std::move(chooser);
}

void CRichEditControlView::BindCommands() {
    // Each id here needs its case in OnCommand or must be known to RunEditCommand. Toolbar clicks
    // arrive through the same bindings, because wxEVT_TOOL and wxEVT_MENU are one event type. The
    // font boxes send combo box events and are bound separately below.
    for (int id :
         {ID_FONT_DIALOG,  ID_BOLD,    ID_ITALIC,      ID_UNDERLINE,    ID_ALIGN_LEFT,      ID_ALIGN_CENTRE,
          ID_ALIGN_RIGHT,  ID_BULLET,  ID_INSERT_DATE, ID_TEXT_COLOUR,  ID_COLOUR_SELECTOR, ID_AUTO_COLOUR,
          ID_MORE_COLOURS, ID_UNDO,    ID_CUT,         ID_COPY,         ID_PASTE,           ID_SELECT_ALL,
          ID_FIND,         ID_REPLACE, ID_PRINT,       ID_PRINT_DIRECT, ID_PRINT_PREVIEW}) {
        Bind(wxEVT_MENU, &CRichEditControlView::OnCommand, this, id);
        Bind(wxEVT_UPDATE_UI, &CRichEditControlView::OnUpdateCommand, this, id);
    }
    Bind(wxEVT_UPDATE_UI, &CRichEditControlView::OnUpdateCommand, this, ID_FONT_NAME);
    Bind(wxEVT_UPDATE_UI, &CRichEditControlView::OnUpdateCommand, this, ID_FONT_SIZE);
    Bind(wxEVT_COMBOBOX, &CRichEditControlView::OnFontBox, this, ID_FONT_NAME);
    Bind(wxEVT_COMBOBOX, &CRichEditControlView::OnFontBox, this, ID_FONT_SIZE);
    Bind(wxEVT_CONTEXT_MENU, &CRichEditControlView::OnContextMenu, this);
}

// Answers the format the toolbar, the pop-up and the font dialog show. The control's combined
// style supplies everything but the colour, which is worked out separately from the text runs or
// the typing style. Callers take HasTextColour() being false as "automatic or mixed".
wxRichTextAttr CRichEditControlView::SelectionFormat() {
    wxRichTextAttr attr;
    // The colour is the text's own; text without one has the automatic colour (the control's
    // combined styles would report its foreground colour instead).
    bool ownColour = false;
    wxColour colour;
    if (HasSelection()) {
        GetStyleForRange(GetSelectionRange(), attr);
        // A selection over positions 3 to 5 is reported as 3 to 6; the internal form ends at 5, as
        // do the ranges of paragraphs and runs, so the overlap tests below can treat both ends as
        // included.
        const wxRichTextRange range = GetSelectionRange().ToInternal();  // the last character's position
        bool first = true, same = true;
        for (auto node = GetBuffer().GetChildren().GetFirst(); node; node = node->GetNext()) {
            auto* para = wxDynamicCast(node->GetData(), wxRichTextParagraph);
            if (!para || para->GetRange().GetEnd() < range.GetStart() ||
                para->GetRange().GetStart() > range.GetEnd())
                continue;
            // Only runs with characters count; pictures and empty runs say nothing about the
            // text's colour.
            for (auto child = para->GetChildren().GetFirst(); child; child = child->GetNext()) {
                auto* text = wxDynamicCast(child->GetData(), wxRichTextPlainText);
                const wxRichTextRange r = text ? text->GetRange() : wxRichTextRange();
                if (!text || r.GetEnd() < range.GetStart() || r.GetStart() > range.GetEnd() ||
                    text->GetText().empty())
                    continue;
                const wxRichTextAttr& own = text->GetAttributes();
                const wxColour c = own.HasTextColour() ? own.GetTextColour() : wxColour();
                // The first run sets the colour and each later one must agree, in having none or
                // in its RGB value. A red run beside an uncoloured one makes the selection mixed.
                if (first)
                    colour = c;
                else if (c.IsOk() != colour.IsOk() || (c.IsOk() && c.GetRGB() != colour.GetRGB()))
                    same = false;
                first = false;
            }
        }
        ownColour = same && colour.IsOk();
    } else {
        // What typing at the caret gets: the text before it, then the format the commands set.
        const long pos =
            GetCaretPositionForDefaultStyle() >= 0 ? GetCaretPositionForDefaultStyle() : GetInsertionPoint();
        GetStyle(pos, attr);
        wxRichTextAttr own;
        // The uncombined style holds only what the text itself carries, so a colour inherited from
        // the control does not pass for the text's own.
        GetUncombinedStyle(pos, own);
        // Applied over the text's style because it wins when typing. The colour follows the same
        // order: first the default style, then the text before the caret.
        attr.Apply(GetDefaultStyleEx());
        if (GetDefaultStyleEx().HasTextColour()) {
            ownColour = true;
            colour = GetDefaultStyleEx().GetTextColour();
        } else if (own.HasTextColour()) {
            ownColour = true;
            colour = own.GetTextColour();
        }
    }
    if (ownColour) {
        attr.SetTextColour(colour);
    } else {
        attr.SetFlags(attr.GetFlags() & ~wxTEXT_ATTR_TEXT_COLOUR);
        // HasTextColour also requires a valid colour, so the null colour is what makes it answer
        // false to callers.
        attr.SetTextColour(wxNullColour);
    }
    return attr;
}

// For a selection only the paragraph at its start is looked at. That one answer sets the toolbar's
// check mark and also decides in ToggleBullet whether bullets are added or removed.
bool CRichEditControlView::IsBulletParagraph() {
    wxRichTextParagraph* para = GetFocusObject()->GetParagraphAtPosition(
        HasSelection() ? GetSelectionRange().GetStart() : GetInsertionPoint());
    if (!para)
        return false;
    const wxRichTextAttr& a = para->GetAttributes();
    return a.HasBulletStyle() && a.GetBulletStyle() != wxTEXT_ATTR_BULLET_STYLE_NONE;
}

// Changes only the attributes set in attr. On a selection this is an undoable step; without one
// the format is kept for the text typed next.
void CRichEditControlView::ApplyCharacterFormat(const wxRichTextAttr& attr) {
    if (HasSelection()) {
        SetStyleEx(GetSelectionRange(), attr,
                   wxRICHTEXT_SETSTYLE_WITH_UNDO | wxRICHTEXT_SETSTYLE_OPTIMIZE |
                       wxRICHTEXT_SETSTYLE_CHARACTERS_ONLY);
    } else {
        // Merged into the present typing style, so that choosing a colour after a font size keeps
        // both.
        wxRichTextAttr typing = GetDefaultStyleEx();
        typing.Apply(attr);
        SetAndShowDefaultStyle(typing);
    }
}

// Applies the remembered colour and brings the toolbar button in line. Commands that pick a new
// colour must set m_crCurrentColor before calling this.
void CRichEditControlView::ApplyCurrentColour() {
    wxRichTextAttr attr;
    attr.SetTextColour(m_crCurrentColor);
    ApplyCharacterFormat(attr);
    ShowCurrentColour();
}

void CRichEditControlView::SetAutomaticColour() {
    // The automatic colour is no colour of the text's own: the colour flag goes from the range.
    wxRichTextAttr attr;
    // Black only serves to set the colour flag: with the REMOVE flag below, the attributes named
    // in attr are taken off the text instead of being applied.
    attr.SetTextColour(*wxBLACK);
    if (HasSelection()) {
        SetStyleEx(
            GetSelectionRange(), attr,
            wxRICHTEXT_SETSTYLE_WITH_UNDO | wxRICHTEXT_SETSTYLE_REMOVE | wxRICHTEXT_SETSTYLE_CHARACTERS_ONLY);
    } else {
        // Taken out of a copy of the typing style, so that its font and other settings stay.
        wxRichTextAttr typing = GetDefaultStyleEx();
        typing.SetFlags(typing.GetFlags() & ~wxTEXT_ATTR_TEXT_COLOUR);
        typing.SetTextColour(wxNullColour);
        SetDefaultStyle(typing);
    }
    // The automatic colour has no value of its own, so the button text colour stands for it on the
    // toolbar.
    m_crCurrentColor = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
    ShowCurrentColour();
}

void CRichEditControlView::ShowCurrentColour() {
    // The cast also covers a view without a frame or in a frame of another kind: then there is no
    // button to update.
    if (auto* frame = dynamic_cast<CChildFrame*>(GetParentFrame()))
        frame->ShowCurrentColour(m_crCurrentColor);
}

void CRichEditControlView::ToggleBullet() {
    const long caret = GetInsertionPoint();
    // Without a selection one position at the caret is enough, as the flag for paragraphs makes
    // the style apply to the paragraph that holds it.
    const wxRichTextRange range = HasSelection() ? GetSelectionRange() : wxRichTextRange(caret, caret + 1);
    wxRichTextAttr attr;
    attr.SetBulletStyle(wxTEXT_ATTR_BULLET_STYLE_STANDARD);
    attr.SetBulletName(wxS("standard/circle"));
    // The units are tenths of a millimetre: the first line starts at 10 mm and the following ones
    // at 16 mm, leaving 6 mm for the bullet.
    attr.SetLeftIndent(100, 60);
    int flags = wxRICHTEXT_SETSTYLE_WITH_UNDO | wxRICHTEXT_SETSTYLE_PARAGRAPHS_ONLY;
    // The same attributes serve for adding and removing, so bullet and indents go together. The
    // first paragraph decides for the whole range, which makes a partly bulleted selection
    // uniform.
    if (IsBulletParagraph())
        flags |= wxRICHTEXT_SETSTYLE_REMOVE;
    SetStyleEx(range, attr, flags);
}

void CRichEditControlView::InsertDate() {
    CDateDialog dlg(this);
    if (dlg.ShowModal() != wxID_OK)
        return;
    // The replacement is not undoable; the earlier steps cannot be undone over it either.
    if (HasSelection())
        DeleteSelection();
    WriteText(dlg.GetChosenText());
    // Clearing has to follow the deletion and the insertion, which put commands of their own on
    // the list. The document is then marked as changed by hand, since the empty list no longer
    // shows it.
    GetCommandProcessor()->ClearCommands();
    MarkDirty();
}

void CRichEditControlView::ShowFontDialog() {
    const wxRichTextAttr current = SelectionFormat();
    wxFontData data;
    // The dialog starts from the current format where there is one; a missing font or colour
    // leaves its own default.
    if (current.HasFont())
        data.SetInitialFont(current.GetFont());
    if (current.HasTextColour())
        data.SetColour(current.GetTextColour());
    wxFontDialog dlg(this, data);
    if (dlg.ShowModal() != wxID_OK)
        return;
    const wxFont font = dlg.GetFontData().GetChosenFont();
    // All font attributes are set, not just those altered in the dialog, so a selection of mixed
    // fonts becomes uniform. The colour is added only if the dialog gives a valid one.
    wxRichTextAttr attr;
    attr.SetFontFaceName(font.GetFaceName());
    attr.SetFontPointSize(font.GetPointSize());
    attr.SetFontWeight(font.GetWeight());
    attr.SetFontStyle(font.GetStyle());
    attr.SetFontUnderlined(font.GetUnderlined());
    if (dlg.GetFontData().GetColour().IsOk())
        attr.SetTextColour(dlg.GetFontData().GetColour());
    ApplyCharacterFormat(attr);
}

// Takes commands from the toolbar, the menus and the colour pop-up alike. Ids without a case here
// go to the edit commands shared with other views.
void CRichEditControlView::OnCommand(wxCommandEvent& event) {
    switch (event.GetId()) {
        case ID_FONT_DIALOG:
            ShowFontDialog();
            break;
        case ID_BOLD:
            ApplyBoldToSelection();
            break;
        case ID_ITALIC:
            ApplyItalicToSelection();
            break;
        case ID_UNDERLINE:
            ApplyUnderlineToSelection();
            break;
        case ID_ALIGN_LEFT:
            ApplyAlignmentToSelection(wxTEXT_ALIGNMENT_LEFT);
            break;
        case ID_ALIGN_CENTRE:
            ApplyAlignmentToSelection(wxTEXT_ALIGNMENT_CENTRE);
            break;
        case ID_ALIGN_RIGHT:
            ApplyAlignmentToSelection(wxTEXT_ALIGNMENT_RIGHT);
            break;
        case ID_BULLET:
            ToggleBullet();
            break;
        case ID_INSERT_DATE:
            InsertDate();
            break;
        case ID_TEXT_COLOUR:
            ApplyCurrentColour();
            break;
        case ID_COLOUR_SELECTOR: {
            // Undoes the packing of Rgb: 0xFF6600 gives 255, 102 and 0.
            const auto rgb = static_cast<std::uint32_t>(event.GetExtraLong());
            m_crCurrentColor = wxColour((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255);
            ApplyCurrentColour();
            break;
        }
        case ID_AUTO_COLOUR:
            SetAutomaticColour();
            break;
        case ID_MORE_COLOURS: {
            // A copy is handed out, so that a cancelled choice leaves the current colour alone. An
            // installed chooser gets it by reference and answers whether a colour was picked.
            wxColour colour = m_crCurrentColor;
            bool chosen = false;
            if (g_colourChooser) {
                chosen = g_colourChooser(this, colour);
            } else {
                wxColourData data;
                data.SetColour(m_crCurrentColor);
                wxColourDialog dlg(this, &data);
                chosen = dlg.ShowModal() == wxID_OK;
                if (chosen)
                    colour = dlg.GetColourData().GetColour();
            }
            if (!chosen || !colour.IsOk())
                break;  // cancelling changes nothing
            m_crCurrentColor = colour;
            ApplyCurrentColour();
            break;
        }
        case ID_FIND:
        case ID_REPLACE:
            m_find.Show(event.GetId() == ID_REPLACE);
            break;
        case ID_PRINT:
        case ID_PRINT_DIRECT:
        case ID_PRINT_PREVIEW:
            Print(event.GetId());
            break;
        default:
            RunEditCommand(*this, event.GetId());
            break;
    }
}

// Sets the state of the toolbar and menu items from the text at the caret. Cases that end with
// break are enabled at the bottom; those that return have already set their state.
void CRichEditControlView::OnUpdateCommand(wxUpdateUIEvent& event) {
    switch (event.GetId()) {
        case ID_BOLD:
            event.Check(IsSelectionBold());
            break;
        case ID_ITALIC:
            event.Check(IsSelectionItalics());
            break;
        case ID_UNDERLINE:
            event.Check(IsSelectionUnderlined());
            break;
        case ID_ALIGN_LEFT:
            event.Check(IsSelectionAligned(wxTEXT_ALIGNMENT_LEFT));
            break;
        case ID_ALIGN_CENTRE:
            event.Check(IsSelectionAligned(wxTEXT_ALIGNMENT_CENTRE));
            break;
        case ID_ALIGN_RIGHT:
            event.Check(IsSelectionAligned(wxTEXT_ALIGNMENT_RIGHT));
            break;
        case ID_BULLET:
            event.Check(IsBulletParagraph());
            break;
        case ID_AUTO_COLOUR:
            event.Check(!SelectionFormat().HasTextColour());
            break;
        case ID_TEXT_COLOUR:
            // Uses the regular update request to keep the button on this view's colour, for
            // example after another view was active; the frame ignores an unchanged colour.
            ShowCurrentColour();
            break;
        case ID_FONT_NAME:
        case ID_FONT_SIZE: {
            auto* box = dynamic_cast<wxComboBox*>(event.GetEventObject());
            // A box with the focus is being used, and resetting it would undo the choice under the
            // user's hands.
            if (box && !box->HasFocus()) {
                const wxRichTextAttr format = SelectionFormat();
                wxString text;
                if (event.GetId() == ID_FONT_NAME && format.HasFontFaceName())
                    text = format.GetFontFaceName();
                else if (event.GetId() == ID_FONT_SIZE && format.HasFontPointSize())
                    text = wxString::Format("%d", format.GetFontSize());
                // A mixed selection shows no value.
                const int index = text.empty() ? wxNOT_FOUND : box->FindString(text);
                // A value missing from the list, such as size 13, also gives wxNOT_FOUND and
                // empties the box. Setting the selection only on a change avoids needless
                // redrawing.
                if (index != box->GetSelection())
                    box->SetSelection(index);
            }
            event.Enable(true);
            return;
        }
        default:
            if (UpdateEditCommand(*this, event))
                return;
            break;
    }
    event.Enable(true);
}

void CRichEditControlView::OnFontBox(wxCommandEvent& event) {
    auto* box = dynamic_cast<wxComboBox*>(event.GetEventObject());
    // The text is taken from the box where there is one, else from the event.
    const wxString value = box ? box->GetStringSelection() : event.GetString();
    if (value.empty())
        return;
    wxRichTextAttr attr;
    if (event.GetId() == ID_FONT_NAME) {
        attr.SetFontFaceName(value);
    } else {
        long size = 0;
        // Only whole numbers from 1 to 1638 are accepted; ToLong also fails on text with anything
        // after the digits.
        if (!value.ToLong(&size) || size < 1 || size > 1638)
            return;
        attr.SetFontPointSize(static_cast<int>(size));
    }
    ApplyCharacterFormat(attr);
    // Gives the keyboard back to the text, which also lets OnUpdateCommand refresh the box again.
    SetFocus();
}

void CRichEditControlView::OnContextMenu(wxContextMenuEvent& event) {
    wxPoint at = event.GetPosition();
    // A menu opened from the keyboard has no mouse position; it then opens at the caret, or near
    // the view's corner when there is no caret.
    if (at == wxDefaultPosition)
        at = ClientToScreen(GetCaret() ? GetCaret()->GetPosition() : wxPoint(5, 5));
    CChildFrameBase* frame = GetParentFrame();
    if (CDocumentHost* host = frame ? frame->GetHost() : nullptr)
        host->TrackDocumentMenu(IDR_TEXT_POPUP, -1, at);
}

// ---- find and replace

wxString CRichEditControlView::PositionText() {
    // Builds a string in which the index of a character is its position in the buffer, so FindNext
    // can select what it finds without converting. Paragraphs "ab" and "c" give a, b, newline, c
    // at 0 to 3.
    const long last = GetLastPosition();
    // Positions not overwritten below, such as that of a picture, keep the placeholder U+FFFC, so
    // the text after them does not shift.
    wxString text(static_cast<size_t>(std::max(0L, last + 1)), wxUniChar(0xFFFC));
    const wxRichTextParagraphLayoutBox& box = GetBuffer();
    for (auto node = box.GetChildren().GetFirst(); node; node = node->GetNext()) {
        auto* para = wxDynamicCast(node->GetData(), wxRichTextParagraph);
        if (!para)
            continue;
        for (auto child = para->GetChildren().GetFirst(); child; child = child->GetNext()) {
            auto* plain = wxDynamicCast(child->GetData(), wxRichTextPlainText);
            if (!plain)
                continue;
            const long start = plain->GetRange().GetStart();
            const wxString& t = plain->GetText();
            for (size_t i = 0; i < t.length() && start + static_cast<long>(i) <= last; ++i)
                text[static_cast<size_t>(start) + i] = t[i];
        }
        // The last position of a paragraph is its end mark, shown here as a newline. The bounds
        // test keeps the write inside the string, since the last mark may lie beyond it.
        const long end = para->GetRange().GetEnd();
        if (end >= 0 && end <= last)
            text[static_cast<size_t>(end)] = '\n';
    }
    return text;
}

// Searches from the selection or the caret to the end of the text in the given direction, without
// starting over at the other end. A match becomes the selection, from which the next call goes on.
bool CRichEditControlView::FindNext(const wxString& what, int flags) {
    if (what.empty())
        return false;
    const bool matchCase = (flags & wxFR_MATCHCASE) != 0, down = (flags & wxFR_DOWN) != 0;
    const bool wholeWord = (flags & wxFR_WHOLEWORD) != 0;
    wxString text = PositionText(), needle = what;
    // Lowering works character by character and keeps the length, so indexes in the text remain
    // buffer positions.
    if (!matchCase) {
        text.MakeLower();
        needle.MakeLower();
    }
    auto isWord = [](wxUniChar c) { return wxIsalnum(c) || c == '_'; };
    // For whole words, neither neighbour may be a letter, a digit or an underscore: "cat" fits in
    // "a cat." but not in "cat_1". The ends of the text count as word limits.
    auto fits = [&](size_t at) {
        if (!wholeWord)
            return true;
        const size_t end = at + needle.length();
        return (at == 0 || !isWord(text[at - 1])) && (end >= text.length() || !isWord(text[end]));
    };
    long selStart = GetInsertionPoint(), selEnd = selStart;
    if (HasSelection())
        GetSelection(&selStart, &selEnd);
    // Starting behind the selection when going down, and before it when going up, keeps the
    // present match from being found again.
    const long from = down ? selEnd : selStart;
    size_t found = wxString::npos;
    if (down) {
        for (size_t at = text.find(needle, static_cast<size_t>(from)); at != wxString::npos;
             at = text.find(needle, at + 1))
            if (fits(at)) {
                found = at;
                break;
            }
    } else if (from > 0) {
        // rfind limits where a match starts, not where it ends, hence the second test. With from =
        // 5 and three letters, matches at 4 and 3 would reach past the start point; one at 2 ends
        // exactly there and is taken. At position 0 the loop stops, as at - 1 would wrap round.
        for (size_t at = text.rfind(needle, static_cast<size_t>(from - 1));
             at != wxString::npos && at < text.length();
             at = at ? text.rfind(needle, at - 1) : wxString::npos)
            if (fits(at) && at + needle.length() <= static_cast<size_t>(from)) {
                found = at;
                break;
            }
    }
    if (found == wxString::npos)
        return false;
    const long start = static_cast<long>(found);
    SetSelection(start, start + static_cast<long>(needle.length()));
    ShowPosition(start);
    return true;
}

void CRichEditControlView::ReplaceAll(const wxString& text, const wxString& replacement, int flags) {
    // The search begins at the caret, so it is put at the start and any selection dropped to cover
    // the whole text. The batch makes all replacements one undo step.
    SetInsertionPoint(0);
    SelectNone();
    BeginBatchUndo(wxS("替换"));
    // WriteText leaves the caret behind the new text, where the next search starts, so replacing
    // "a" by "aa" comes to an end. FindNext reads the text afresh each time, because the
    // replacements move the positions. An empty search text ends the loop at once.
    while (FindNext(text, flags | wxFR_DOWN)) {
        DeleteSelection();
        WriteText(replacement);
    }
    EndBatchUndo();
}

// ---- printing

void CRichEditControlView::Print(int how) {
    // Kept with the view: a preview window prints from the printing object's copy of the text.
    if (!m_pPrinting)
        m_pPrinting = std::make_unique<wxRichTextPrinting>(wxS("打印"), this);
    // Set on each run and not only on creation, because the printing object is kept while the
    // title may change.
    if (auto* doc = GetDocument())
        m_pPrinting->SetHeaderText(doc->GetTitle());
    // wxWidgets puts the page number and the page count in place of the two marked words.
    m_pPrinting->SetFooterText(wxS("@PAGENUM@ / @PAGESCNT@"), wxRICHTEXT_PAGE_ALL, wxRICHTEXT_PAGE_RIGHT);
    // The second argument of PrintBuffer says whether the print dialog is shown: it is for
    // ID_PRINT, while ID_PRINT_DIRECT prints at once.
    if (how == ID_PRINT_PREVIEW)
        m_pPrinting->PreviewBuffer(GetBuffer());
    else
        m_pPrinting->PrintBuffer(GetBuffer(), how == ID_PRINT);
}
