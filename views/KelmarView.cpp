/*
 * Provides the text document, its split-capable child frame and a wxStyledTextCtrl-based editor
 * view with markers, folding, search, printing and saving. The document decodes the file into a
 * string, the view copies that string into the editor when it is first filled, and saving encodes
 * the editor's text again through the document. A split adds a second view that shares the first
 * one's Scintilla document, so text and markers are common to both panes while margins and
 * wrapping are set per view. Menu commands arrive through one handler, with a matching handler for
 * their enabled and checked states. The overwrite flag and the refresh of other text windows come
 * from callbacks that must be installed from outside; without them the flag counts as 0 and the
 * refresh is skipped.
 */
#include "views/KelmarView.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/datetime.h>
#include <wx/dnd.h>
#include <wx/ffile.h>
#include <wx/log.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/stattext.h>

#include <cstdio>
#include <vector>

#include "platform/core/TextUtil.h"
#include "platform/ui/MessageBox.h"
#include "views/EditCommands.h"

namespace {

// Both callbacks may be empty. Their users test them before calling, so views work before anything
// is installed.
std::function<int()> g_overwriteSource;
std::function<void(CView*)> g_textViewsUpdater;

// Marker numbers are also bit positions in Scintilla's marker masks: 1 gives mask 2 and 2 gives
// mask 4. They must stay clear of the numbers Scintilla uses for fold symbols, 25 to 31.
constexpr int kBookmarkMarker = 1;
constexpr int kBreakpointMarker = 2;
// Margin 0 holds the line numbers, so the symbol margins start at 1.
constexpr int kMarkerMargin = 1;
constexpr int kFoldMargin = 2;

// Print settings of the run, shared by every text view.
wxPrintData& PrintData() {
    // Created on the first call and kept until the program ends. The reference lets Print store
    // the user's last accepted printer settings for the next run of any view.
    static wxPrintData data;
    return data;
}

// One row ties a group of extensions to a Scintilla lexer and the words of its keyword set 0. An
// empty keyword string leaves that set without words.
struct LexerOf {
    const char* extensions;  // ";"-separated, with a leading and trailing ";"
    int lexer;
    const char* keywords;
};

// Extensions are in lower case because ApplyLexer lowers the file's extension before it compares.
// The first matching row wins.
const LexerOf kLexers[] = {
    {";c;cc;cpp;cxx;h;hh;hpp;hxx;java;js;cs;", wxSTC_LEX_CPP,
     "auto bool break case catch char class const constexpr continue default delete do double else enum "
     "explicit extern false float for friend goto if inline int long namespace new nullptr operator "
     "private protected public return short signed sizeof static struct switch template this throw "
     "true try typedef typename union unsigned using virtual void volatile while function var let"},
    {";py;", wxSTC_LEX_PYTHON,
     "and as assert break class continue def del elif else except False finally for from global if "
     "import in is lambda None nonlocal not or pass raise return True try while with yield"},
    {";htm;html;xml;xsl;svg;", wxSTC_LEX_HTML, ""},
    {";ini;cfg;conf;properties;", wxSTC_LEX_PROPERTIES, ""},
    {";sql;", wxSTC_LEX_SQL, "select from where insert into update delete create table and or not null"},
    {";sh;bash;", wxSTC_LEX_BASH, "if then else elif fi for while do done case esac function in return"},
};

// The lexer for a file's extension: colouring and the fold levels that outlining needs.
void ApplyLexer(wxStyledTextCtrl& editor, const wxString& path) {
    // The semicolons on both sides make this a whole-word match: "Main.H" becomes ";h;", which is
    // found in ";c;cc;cpp;cxx;h;" but not inside ";hh;" or ";htm;".
    const wxString ext = wxS(";") + wxFileName(path).GetExt().Lower() + wxS(";");
    for (const LexerOf& l : kLexers) {
        // A path without an extension gives ";;" and must not match a row, so it runs through the
        // loop to the plain-text lexer below.
        if (ext == wxS(";;") || !wxString(l.extensions).Contains(ext))
            continue;
        editor.SetLexer(l.lexer);
        editor.SetKeyWords(0, l.keywords);
        // Lexers compute fold levels only when this property is on; without it the fold margin
        // stays empty and collapse all has nothing to act on. The HTML lexer needs its own
        // fold.html switch as well.
        editor.SetProperty("fold", "1");
        editor.SetProperty("fold.html", "1");
        // With compact folding off, blank lines after a block stay visible when the block is
        // collapsed.
        editor.SetProperty("fold.compact", "0");
        editor.SetProperty("fold.comment", "1");
        const wxColour keyword(0, 0, 160), comment(0, 128, 0), text(160, 32, 32), number(0, 128, 128);
        // Style numbers mean different things in different lexers, so colours can be set only once
        // the lexer is known.
        switch (l.lexer) {
            case wxSTC_LEX_CPP:
                editor.StyleSetForeground(wxSTC_C_WORD, keyword);
                editor.StyleSetBold(wxSTC_C_WORD, true);
                for (int s : {wxSTC_C_COMMENT, wxSTC_C_COMMENTLINE, wxSTC_C_COMMENTDOC})
                    editor.StyleSetForeground(s, comment);
                editor.StyleSetForeground(wxSTC_C_STRING, text);
                editor.StyleSetForeground(wxSTC_C_CHARACTER, text);
                editor.StyleSetForeground(wxSTC_C_NUMBER, number);
                editor.StyleSetForeground(wxSTC_C_PREPROCESSOR, wxColour(128, 64, 0));
                break;
            case wxSTC_LEX_PYTHON:
                editor.StyleSetForeground(wxSTC_P_WORD, keyword);
                editor.StyleSetBold(wxSTC_P_WORD, true);
                editor.StyleSetForeground(wxSTC_P_COMMENTLINE, comment);
                editor.StyleSetForeground(wxSTC_P_STRING, text);
                editor.StyleSetForeground(wxSTC_P_NUMBER, number);
                break;
            case wxSTC_LEX_HTML:
                editor.StyleSetForeground(wxSTC_H_TAG, keyword);
                editor.StyleSetForeground(wxSTC_H_ATTRIBUTE, wxColour(128, 0, 128));
                editor.StyleSetForeground(wxSTC_H_COMMENT, comment);
                editor.StyleSetForeground(wxSTC_H_DOUBLESTRING, text);
                break;
            case wxSTC_LEX_PROPERTIES:
                editor.StyleSetForeground(wxSTC_PROPS_SECTION, keyword);
                editor.StyleSetBold(wxSTC_PROPS_SECTION, true);
                editor.StyleSetForeground(wxSTC_PROPS_COMMENT, comment);
                break;
            // The SQL and shell lexers end here: they get keywords and folding but no colours of
            // their own.
            default:
                break;
        }
        return;
    }
    // Unknown and missing extensions are shown as plain text, without colours or fold levels.
    editor.SetLexer(wxSTC_LEX_NULL);
}

// A printout of a syntax-edit view: the header (file name, time), the editor's own page printing
// inside the margins, the footer (page number of the last page).
class CKelmarPrintout : public wxPrintout {
  public:
    CKelmarPrintout(CKelmarView* view, const wxString& title)
        : wxPrintout(title), m_view(view), m_title(title), m_time(wxDateTime::Now()) {}

    // Measures the whole text once without drawing and records the position at which each page
    // begins. wxWidgets calls this before it asks for the page range, so HasPage, GetPageInfo and
    // the footer can rely on the count.
    void OnPreparePrinting() override {
        wxDC* dc = GetDC();
        m_pageStarts.clear();
        if (!dc)
            return;
        wxRect page, print;
        Layout(page, print);
        const int length = m_view->GetLength();
        int start = 0;
        // The body runs at least once, so an empty document still prints one page with its header
        // and footer.
        do {
            m_pageStarts.push_back(start);
            // With false as first argument FormatRange only measures and returns the position of
            // the first character that did not fit. If page 1 holds positions 0 to 2999, it
            // returns 3000 and that becomes the start of page 2.
            const int next = m_view->FormatRange(false, start, length, dc, dc, print, page);
            // If no text fits into the print area the position does not advance; stopping here
            // prevents an endless loop.
            if (next <= start)
                break;
            start = next;
        } while (start < length);
    }
    // Pages count from 1, the vector from 0. Before preparation, or when there was no DC, the
    // vector is empty and no page exists.
    bool HasPage(int page) override { return page >= 1 && page <= static_cast<int>(m_pageStarts.size()); }
    void GetPageInfo(int* minPage, int* maxPage, int* from, int* to) override {
        *minPage = *from = 1;
        *maxPage = *to = static_cast<int>(m_pageStarts.size());
    }
    // Draws header, text and footer for one page from the start recorded in OnPreparePrinting. A
    // false result tells wxWidgets to abandon the job.
    bool OnPrintPage(int pageNumber) override {
        wxDC* dc = GetDC();
        if (!dc || !HasPage(pageNumber))
            return false;
        wxRect page, print;
        Layout(page, print);
        // The font has to be selected before the character height is read, as the header's
        // position is computed from that height.
        UseHeaderLook(*dc);
        const int left = page.x + CKelmarView::kMarginLeft;
        const int right = page.GetRight() - CKelmarView::kMarginRight;
        const int textHeight = dc->GetCharHeight();

        // Header: the name at the left, the time at the right, above a line.
        const int top = page.y + CKelmarView::kMarginTop;
        // Line and text both lie inside the top margin. With top at 100 and a text height of 16
        // the rule is at 95 and the text covers 74 to 90, leaving 5 units above the rule.
        dc->DrawLine(left, top - 5, right, top - 5);
        dc->DrawText(m_title, left, top - textHeight - 10);
        const wxString time = m_time.Format(wxS("%Y-%m-%d %H:%M:%S"));
        // The width of the formatted time is subtracted so that its right edge meets the right
        // margin.
        dc->DrawText(time, right - dc->GetTextExtent(time).x, top - textHeight - 10);

        const int start = m_pageStarts[static_cast<size_t>(pageNumber - 1)];
        // The range runs to the end of the text, yet FormatRange stops when the print area is
        // full. It breaks at the recorded place because Layout gives the same rectangles here as
        // it did while measuring.
        m_view->FormatRange(true, start, m_view->GetLength(), dc, dc, print, page);
        // The editor's page printing leaves its clipping, pen and colours on the DC.
        dc->DestroyClippingRegion();
        UseHeaderLook(*dc);

        // Footer: a line below the text and the page count under it.
        const int y = page.GetBottom() - CKelmarView::kMarginBottom;
        // The footer mirrors the header inside the bottom margin: rule 5 units and text 10 units
        // below the text area.
        dc->DrawLine(left, y + 5, right, y + 5);
        dc->DrawText(FooterText(pageNumber), left, y + 10);
        return true;
    }
    // Shows the current page and the total, for instance "Page 2 of 5". The total is final because
    // measuring is finished before the first page is drawn.
    wxString FooterText(int page) const {
        return wxString::Format(wxS("Page %d of %d"), page, static_cast<int>(m_pageStarts.size()));
    }

  private:
    // The editor's font, the window-text colour on the window colour.
    void UseHeaderLook(wxDC& dc) {
        const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
        dc.SetFont(m_view->StyleGetFont(wxSTC_STYLE_DEFAULT));
        dc.SetTextForeground(text);
        dc.SetTextBackground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
        dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
        dc.SetPen(wxPen(text));
    }
    // The page in the DC's logical units, screen-sized so the text prints at its screen size, and
    // the part of it inside the margins where the text goes.
    void Layout(wxRect& page, wxRect& print) {
        // This sets the scale of the DC, so it must come before the page rectangle is asked for in
        // logical units. Measuring and printing both go through Layout; different rectangles would
        // make text repeat or vanish at page breaks.
        MapScreenSizeToPage();
        page = GetLogicalPageRect();
        print = wxRect(wxPoint(page.x + CKelmarView::kMarginLeft, page.y + CKelmarView::kMarginTop),
                       wxPoint(page.GetRight() - CKelmarView::kMarginRight,
                               page.GetBottom() - CKelmarView::kMarginBottom));
    }

    // Borrowed, not owned. The printout reads text, font and page layout from the view on every
    // page, so the view must exist for as long as the printout is in use.
    CKelmarView* m_view;
    wxString m_title;
    wxDateTime m_time;
    // Text position of the first character of each page; element 0 belongs to page 1.
    std::vector<int> m_pageStarts;
};

// The editor settings a user changes for a view: tab width, line numbers, word wrap.
class CTextPropertiesDlg : public wxDialog {
  public:
    // The controls start from the editor's present state, so pressing OK without a change keeps
    // the tab width and both on/off choices.
    CTextPropertiesDlg(wxWindow* parent, wxStyledTextCtrl& editor)
        : wxDialog(parent, wxID_ANY, wxS("编辑选择")), m_editor(editor) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(new wxStaticText(this, wxID_ANY, wxS("制表符宽度:")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
                 6);
        m_tabs = new wxSpinCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                                1, 16, editor.GetTabWidth());
        row->Add(m_tabs);
        sizer->Add(row, 0, wxALL, 8);
        m_lineNumbers = new wxCheckBox(this, wxID_ANY, wxS("显示行号"));
        // No separate flag exists for line numbers: a width of 0 for margin 0 is what "off" means,
        // and Apply writes the same convention.
        m_lineNumbers->SetValue(editor.GetMarginWidth(0) > 0);
        sizer->Add(m_lineNumbers, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
        m_wrap = new wxCheckBox(this, wxID_ANY, wxS("自动换行"));
        // A wrap mode of any kind ticks the box, but Apply writes back word wrap when it is
        // ticked.
        m_wrap->SetValue(editor.GetWrapMode() != wxSTC_WRAP_NONE);
        sizer->Add(m_wrap, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
        sizer->Add(CreateOkCancelButtons(this), 0, wxEXPAND | wxALL, 8);
        SetSizerAndFit(sizer);
    }
    // To be called after the dialog was closed with OK. The controls still hold their values then,
    // and nothing has been written to the editor before this point.
    void Apply() {
        m_editor.SetTabWidth(m_tabs->GetValue());
        // The width is measured with the line number style, leaving room for five digits and a
        // little padding, the same sample the view's constructor uses.
        m_editor.SetMarginWidth(
            0, m_lineNumbers->GetValue() ? m_editor.TextWidth(wxSTC_STYLE_LINENUMBER, wxS("_99999")) : 0);
        m_editor.SetWrapMode(m_wrap->GetValue() ? wxSTC_WRAP_WORD : wxSTC_WRAP_NONE);
    }

  private:
    // A reference to the view that opened the dialog. The dialog must not outlive it, which holds
    // while it is run modally on the stack.
    wxStyledTextCtrl& m_editor;
    wxSpinCtrl* m_tabs;
    wxCheckBox* m_lineNumbers;
    wxCheckBox* m_wrap;
};

// Drops on a text view: files open as documents of their own, text goes where the editor's own
// drop puts it.
class CTextDropTarget : public wxDropTarget {
  public:
    // Offers two formats through one composite object, with files as the preferred one. The
    // composite owns both parts and the drop target owns the composite, so the two member pointers
    // are borrowed and must not be deleted.
    explicit CTextDropTarget(CKelmarView* view) : m_view(view) {
        auto* data = new wxDataObjectComposite;
        m_files = new wxFileDataObject;
        m_text = new wxTextDataObject;
        data->Add(m_files, true);
        data->Add(m_text);
        SetDataObject(data);
    }
    // This target takes the place of the one the editor installs for itself. Drag feedback is
    // therefore handed back to the editor's own functions; otherwise the drop caret would not
    // follow the mouse.
    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult def) override {
        return m_view->DoDragEnter(x, y, def);
    }
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override {
        return m_view->DoDragOver(x, y, def);
    }
    void OnLeave() override { m_view->DoDragLeave(); }
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override {
        // GetData copies the dropped data into the composite. Until it succeeds, the received
        // format and the contents of both parts mean nothing.
        if (!GetData())
            return wxDragNone;
        auto* data = static_cast<wxDataObjectComposite*>(GetDataObject());
        if (data->GetReceivedFormat() == m_files->GetFormat()) {
            m_view->OpenDroppedFiles(m_files->GetFilenames());
            // Reported as a copy whatever was proposed, so that the source does not treat the
            // files as moved away.
            return wxDragCopy;
        }
        // Returning the proposed result lets a text move complete at its source; wxDragNone tells
        // the source that nothing was taken.
        return m_view->DoDropText(x, y, m_text->GetText()) ? def : wxDragNone;
    }

  private:
    CKelmarView* m_view;
    wxFileDataObject* m_files;
    wxTextDataObject* m_text;
};

}  // namespace

// Replaces the previous source. Passing an empty function removes it, and CurrentOverwriteFlag
// then answers 0.
void SetOverwriteFlagSource(std::function<int()> source) {
    g_overwriteSource = std::move(source);
}

// Views treat a non-zero result as overtype and 0 as insert. The source is asked on every call and
// nothing is cached here.
int CurrentOverwriteFlag() {
    return g_overwriteSource ? g_overwriteSource() : 0;
}

void SetTextViewsUpdater(std::function<void(CView*)> updater) {
    g_textViewsUpdater = std::move(updater);
}

// Rewrites the white space at the start of every line and copies the rest of the line, including
// its line break, unchanged. Tabs after the first other character stay as they are. A width below
// 1 is raised to 1, which keeps the divisions below from dividing by zero.
wxString ConvertLeadingTabs(const wxString& text, bool toTabs, int tabWidth) {
    if (tabWidth < 1)
        tabWidth = 1;
    wxString out;
    size_t i = 0;
    while (i < text.length()) {
        // The line's leading white space as a column count.
        int column = 0;
        // A tab moves to the next multiple of the tab width, not by a fixed amount. At width 4, a
        // space followed by a tab gives column 1 and then (1 / 4 + 1) * 4 = 4, not 5.
        size_t j = i;
        for (; j < text.length() && (text[j] == ' ' || text[j] == '\t'); ++j)
            column = text[j] == '\t' ? (column / tabWidth + 1) * tabWidth : column + 1;
        if (toTabs) {
            // Whole tab stops become tabs and the remainder becomes spaces: column 10 at width 4
            // gives two tabs and two spaces.
            out.append(static_cast<size_t>(column / tabWidth), '\t');
            out.append(static_cast<size_t>(column % tabWidth), ' ');
        } else {
            out.append(static_cast<size_t>(column), ' ');
        }
        // Searching from j skips the white space already handled. The line feed belongs to the
        // copied part, so i lands on the next line's first character, or on the text's end when no
        // line feed is left.
        size_t end = text.find('\n', j);
        end = end == wxString::npos ? text.length() : end + 1;
        out += text.Mid(j, end - j);
        i = end;
    }
    return out;
}

// ---- document and frame

bool CKelmarDoc::OnOpenDocument(const wxString& path) {
    wxLogNull quiet;  // a file that cannot be read is the caller's answer, not a log window
    wxFFile f(path, "rb");
    if (!f.IsOpened())
        return false;
    std::string bytes;
    char buf[65536];
    size_t n;
    while ((n = f.Read(buf, sizeof buf)) > 0) bytes.append(buf, n);
    // Read returns 0 both at the end of the file and on a failure, so the error flag must be
    // checked before the bytes count as complete.
    if (f.Error())
        return false;
    // Text files are UTF-8 when they decode as such, else in the system code page.
    wxString utf8 = wxString::FromUTF8(bytes.data(), bytes.size());
    // FromUTF8 returns an empty string for invalid input. An empty file gives an empty string too,
    // and the second test keeps it as UTF-8.
    m_bCodePage = utf8.empty() && !bytes.empty();
    m_text = m_bCodePage ? wxString(CodePageToWide(bytes, CP_ACP)) : utf8;
    return true;
}

// Turns editor text into the bytes for the file, using the encoding found at loading. The fallback
// to UTF-8 does not change m_bCodePage, so a later save tries the code page again.
std::string CKelmarDoc::Encode(const wxString& text) const {
    if (m_bCodePage) {
        bool ok = true;
        std::string bytes = WideToCodePage(text.ToStdWstring(), CP_ACP, &ok);
        if (ok)
            return bytes;
    }
    return text.utf8_string();  // what the code page cannot hold stays in the file as UTF-8
}

// Builds the splitter that holds one or two views. It has to exist before PlaceView and
// ToggleSplit can put views into it.
bool CChildTxtFrame::CreateFrame(wxWindow* parent) {
    if (!CChildFrameBase::CreateFrame(parent))
        return false;
    m_pSplitter = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                       wxSP_LIVE_UPDATE | wxSP_3DSASH | wxSP_NO_XP_THEME);
    m_pSplitter->SetMinimumPaneSize(kMinimumPane);
    // A gravity of 0.5 shares a change of the frame's height equally between the two panes.
    m_pSplitter->SetSashGravity(0.5);
    GetSizer()->Add(m_pSplitter, 1, wxEXPAND);
    // Dragging the sash to an edge leaves one pane: the other view goes with it.
    m_pSplitter->Bind(wxEVT_SPLITTER_UNSPLIT, [this](wxSplitterEvent& e) {
        wxWindow* removed = e.GetWindowBeingRemoved();
        if (removed == m_pSecond) {
            m_pSecond = nullptr;
            if (m_pFocused == removed)
                m_pFocused = nullptr;
            removed->Destroy();
        }
    });
    return true;
}

// A splitter manages only its own children, so the view is reparented before Initialize makes it
// the single pane.
void CChildTxtFrame::PlaceView(wxWindow* viewWindow) {
    viewWindow->Reparent(m_pSplitter);
    m_pSplitter->Initialize(viewWindow);
    Layout();
}

bool CChildTxtFrame::OnCloseFrame() {
    return true;
}

// The second pane is returned only if it exists and had the focus last; otherwise the frame's
// active view is the answer.
CView* CChildTxtFrame::GetFocusedView() const {
    if (m_pSecond && m_pFocused == m_pSecond)
        return m_pSecond;
    return GetActiveView();
}

// Switches between one and two panes. The first view always stays; the second is created for the
// split and destroyed with it.
void CChildTxtFrame::ToggleSplit() {
    auto* first = dynamic_cast<CKelmarView*>(GetActiveView());
    if (!first || !m_pSplitter)
        return;
    if (m_pSecond) {
        CKelmarView* second = m_pSecond;
        // Both pointers are changed before the pane is removed, so focus events during the
        // teardown no longer lead to the view being destroyed. Unsplit only takes the window out
        // of the splitter, hence the explicit Destroy.
        m_pSecond = nullptr;
        m_pFocused = first;
        m_pSplitter->Unsplit(second);  // no unsplit event when asked for
        second->Destroy();
        first->SetFocus();
        return;
    }
    // The order matters: the view is attached before ShareTextOf, which asks for its document to
    // choose the lexer, and it shares the text before the caret position of the first view is
    // applied to it.
    m_pSecond = new CKelmarView(m_pSplitter);
    AttachView(m_pSecond);
    m_pSecond->ShareTextOf(*first);
    m_pSplitter->SplitHorizontally(first, m_pSecond);
    m_pSecond->GotoPos(first->GetCurrentPos());
    m_pSecond->SetFocus();
    m_pFocused = m_pSecond;
}

// ---- go-to-line dialog

CGoToLineDlg::CGoToLineDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, wxS("转到行")) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_label = new wxStaticText(this, wxID_ANY, wxS("行号:"));
    sizer->Add(m_label, 0, wxLEFT | wxRIGHT | wxTOP, 8);
    // The range of 1 to 1 is a placeholder; Run sets the real limits each time the dialog opens.
    m_line = new wxSpinCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxSize(160, -1),
                            wxSP_ARROW_KEYS | wxTE_PROCESS_ENTER, 1, 1, 1);
    sizer->Add(m_line, 0, wxEXPAND | wxALL, 8);
    sizer->Add(CreateOkCancelButtons(this), 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(sizer);
    // With wxTE_PROCESS_ENTER the field receives the Enter key itself instead of the default
    // button, so it has to close the dialog here.
    m_line->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { EndModal(wxID_OK); });
}

// Shows the dialog for the given editor and moves its caret. The dialog is reused between calls,
// so limits and value are refreshed on each run. Returns false on cancel, with the caret left
// where it was.
bool CGoToLineDlg::Run(wxStyledTextCtrl* editor) {
    const int lines = std::max(1, editor->GetLineCount());
    m_label->SetLabel(wxString::Format(wxS("行号(1 - %d):"), lines));
    // The range must be widened before the value is set; otherwise a line beyond the old maximum
    // would be cut down to it.
    m_line->SetRange(1, lines);
    m_line->SetValue(editor->GetCurrentLine() + 1);
    m_line->SetFocus();
    if (ShowModal() != wxID_OK)
        return false;
    // Users count lines from 1 and the editor from 0: an entry of 57 goes to line index 56. The
    // clamp keeps the index valid whatever the field returns.
    const int line = std::clamp(m_line->GetValue(), 1, lines) - 1;
    editor->GotoLine(line);
    // The target may lie in a collapsed block; this unfolds it and scrolls it into view.
    editor->EnsureVisibleEnforcePolicy(line);
    return true;
}

// ---- view

CKelmarView::CKelmarView(wxWindow* parent)
    : wxStyledTextCtrl(parent, wxID_ANY),
      m_find(this,
             {[this](const wxString& t, int flags) { return FindNext(t, flags, (flags & wxFR_DOWN) != 0); },
              [this] { return GetSelectedText(); }, [this](const wxString& r) { ReplaceSelection(r); },
              [this](const wxString& t, const wxString& r, int flags) { ReplaceAll(t, r, flags); },
              [this] { return !GetReadOnly(); }}) {
    // The view is the dialog's parent, so wxWidgets destroys the dialog together with the view.
    m_pGoToLine = new CGoToLineDlg(this);
    SetTabWidth(kTabWidth);
    SetMarginType(0, wxSTC_MARGIN_NUMBER);
    SetMarginWidth(0, TextWidth(wxSTC_STYLE_LINENUMBER, wxS("_99999")));
    SetMarginType(kMarkerMargin, wxSTC_MARGIN_SYMBOL);
    SetMarginWidth(kMarkerMargin, 16);
    // The mask is 2 | 4 = 6, so this margin draws bookmarks and breakpoints but no fold symbols.
    SetMarginMask(kMarkerMargin, (1 << kBookmarkMarker) | (1 << kBreakpointMarker));
    // Without sensitivity a margin sends no click events, and the handler bound in BindCommands
    // would not run.
    SetMarginSensitive(kMarkerMargin, true);
    MarkerDefine(kBookmarkMarker, wxSTC_MARK_BOOKMARK, wxColour(0, 0, 128), wxColour(64, 160, 255));
    MarkerDefine(kBreakpointMarker, wxSTC_MARK_CIRCLE, wxColour(128, 0, 0), wxColour(220, 0, 0));
    SetMarginType(kFoldMargin, wxSTC_MARGIN_SYMBOL);
    SetMarginMask(kFoldMargin, wxSTC_MASK_FOLDERS);
    SetMarginWidth(kFoldMargin, 14);
    SetMarginSensitive(kFoldMargin, true);
    SetFoldFlags(wxSTC_FOLDFLAG_LINEAFTER_CONTRACTED);
    const wxColour fore(*wxWHITE), back(128, 128, 128);
    MarkerDefine(wxSTC_MARKNUM_FOLDEROPEN, wxSTC_MARK_BOXMINUS, fore, back);
    MarkerDefine(wxSTC_MARKNUM_FOLDER, wxSTC_MARK_BOXPLUS, fore, back);
    MarkerDefine(wxSTC_MARKNUM_FOLDERSUB, wxSTC_MARK_VLINE, fore, back);
    MarkerDefine(wxSTC_MARKNUM_FOLDERTAIL, wxSTC_MARK_LCORNER, fore, back);
    MarkerDefine(wxSTC_MARKNUM_FOLDEREND, wxSTC_MARK_BOXPLUSCONNECTED, fore, back);
    MarkerDefine(wxSTC_MARKNUM_FOLDEROPENMID, wxSTC_MARK_BOXMINUSCONNECTED, fore, back);
    MarkerDefine(wxSTC_MARKNUM_FOLDERMIDTAIL, wxSTC_MARK_TCORNER, fore, back);
    // The window takes ownership of the drop target and deletes the one it had before.
    SetDropTarget(new CTextDropTarget(this));
    BindCommands();
}

CKelmarView::~CKelmarView() = default;

// Binds the same two handlers to each command. A new command needs an entry here as well as a case
// in OnCommand; without the binding the case is never reached.
void CKelmarView::BindCommands() {
    for (int id : {ID_SAVE,
                   ID_PRINT,
                   ID_PRINT_DIRECT,
                   ID_PRINT_PREVIEW,
                   ID_FIND,
                   ID_REPLACE,
                   ID_FIND_SELECTION,
                   ID_GOTO_LINE,
                   ID_TOGGLE_BREAKPOINT,
                   ID_TOGGLE_BOOKMARK,
                   ID_NEXT_BOOKMARK,
                   ID_PREV_BOOKMARK,
                   ID_CLEAR_BOOKMARKS,
                   ID_PROPERTIES,
                   ID_WHITE_SPACE,
                   ID_COLLAPSE_ALL,
                   ID_EXPAND_ALL,
                   ID_TABIFY,
                   ID_UNTABIFY,
                   ID_UPPER_CASE,
                   ID_LOWER_CASE,
                   ID_UNDO,
                   ID_CUT,
                   ID_COPY,
                   ID_PASTE,
                   ID_SELECT_ALL}) {
        Bind(wxEVT_MENU, &CKelmarView::OnCommand, this, id);
        Bind(wxEVT_UPDATE_UI, &CKelmarView::OnUpdateCommand, this, id);
    }
    Bind(wxEVT_MENU, &CKelmarView::OnCommand, this, ID_SPLIT);
    Bind(wxEVT_UPDATE_UI, &CKelmarView::OnUpdateCommand, this, ID_SPLIT);
    // Tells the frame which pane had the focus last. Skip passes the event on, and the editor
    // needs it to show its caret.
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        if (auto* frame = dynamic_cast<CChildTxtFrame*>(GetParentFrame()))
            frame->ViewFocused(this);
        e.Skip();
    });
    Bind(wxEVT_KEY_DOWN, &CKelmarView::OnKeyDown, this);
    Bind(wxEVT_STC_UPDATEUI, &CKelmarView::OnCaretMoved, this);
    Bind(wxEVT_CONTEXT_MENU, &CKelmarView::OnContextMenu, this);
    // A click in the fold margin opens or closes the block. In the marker margin the caret is
    // moved first because ToggleMarker works on the caret's line.
    Bind(wxEVT_STC_MARGINCLICK, [this](wxStyledTextEvent& e) {
        const int line = LineFromPosition(e.GetPosition());
        if (e.GetMargin() == kFoldMargin)
            ToggleFold(line);
        else if (e.GetMargin() == kMarkerMargin) {
            GotoLine(line);
            ToggleMarker(kBookmarkMarker);
        }
    });
}

// Fills the editor from the document. SetText is itself an undoable change, so the undo buffer is
// emptied afterwards; otherwise the first undo would remove the loaded text. The save point marks
// the loaded state as unmodified.
void CKelmarView::OnInitialUpdate() {
    if (CKelmarDoc* doc = GetDocument()) {
        ApplyLexer(*this, doc->GetPathName());
        SetText(doc->GetText());
    }
    SetSavePoint();
    EmptyUndoBuffer();
    SetOvertype(CurrentOverwriteFlag() != 0);
}

// Reacts to two hints and ignores other values. For white space the state is copied from the
// sender, which must have switched its own display before it notifies the others.
void CKelmarView::OnUpdate(CView* sender, long hint) {
    if (hint == HINT_OVERWRITE_MODE) {
        SetOvertype(CurrentOverwriteFlag() != 0);
    } else if (hint == HINT_WHITE_SPACE) {
        if (auto* from = dynamic_cast<CKelmarView*>(sender))
            ShowWhiteSpace(from->IsWhiteSpaceShown());
    }
}

void CKelmarView::OnCommand(wxCommandEvent& event) {
    switch (event.GetId()) {
        case ID_SAVE:
            SaveDocument();
            break;
        case ID_PRINT:
        case ID_PRINT_DIRECT:
        case ID_PRINT_PREVIEW:
            Print(event.GetId());
            break;
        case ID_FIND:
            m_find.Show(false);
            break;
        case ID_REPLACE:
            m_find.Show(true);
            break;
        case ID_FIND_SELECTION:
            // The menu event carries no key state, so Shift is read from the keyboard at this
            // moment and reverses the search direction.
            FindSelection(wxGetKeyState(WXK_SHIFT));
            break;
        case ID_GOTO_LINE:
            m_pGoToLine->Run(this);
            break;
        case ID_TOGGLE_BREAKPOINT:
            ToggleMarker(kBreakpointMarker);
            break;
        case ID_TOGGLE_BOOKMARK:
            ToggleMarker(kBookmarkMarker);
            break;
        case ID_NEXT_BOOKMARK:
            GoToMarker(true);
            break;
        case ID_PREV_BOOKMARK:
            GoToMarker(false);
            break;
        case ID_CLEAR_BOOKMARKS:
            MarkerDeleteAll(kBookmarkMarker);
            if (GetDocument())
                GetDocument()->UpdateAllViews(this, 0);
            break;
        case ID_PROPERTIES:
            ShowProperties();
            break;
        case ID_SPLIT:
            if (auto* frame = dynamic_cast<CChildTxtFrame*>(GetParentFrame()))
                frame->CallAfter([frame] { frame->ToggleSplit(); });  // this view may be the one that goes
            break;
        case ID_WHITE_SPACE:
            // This view changes first, since the others read the new state from it in OnUpdate.
            ShowWhiteSpace(!IsWhiteSpaceShown());
            if (GetDocument())
                GetDocument()->UpdateAllViews(this, HINT_WHITE_SPACE);
            break;
        // Scintilla styles text lazily, as far as it has been displayed. Styling from 0 to the end
        // first gives lines that were never shown their fold levels too.
        case ID_COLLAPSE_ALL:
        case ID_EXPAND_ALL:
            Colourise(0, -1);  // fold levels come from the lexer
            FoldAll(event.GetId() == ID_COLLAPSE_ALL ? wxSTC_FOLDACTION_CONTRACT : wxSTC_FOLDACTION_EXPAND);
            break;
        case ID_TABIFY:
        case ID_UNTABIFY:
            ConvertTabs(event.GetId() == ID_TABIFY);
            break;
        case ID_UPPER_CASE:
            UpperCase();
            break;
        case ID_LOWER_CASE:
            LowerCase();
            break;
        // Undo, cut, copy, paste and select all have no case of their own and go to the shared
        // edit commands.
        default:
            RunEditCommand(*this, event.GetId());
            break;
    }
}

// Runs often while menus and toolbars are idle, so it only queries the editor. An empty selection
// has equal start and end.
void CKelmarView::OnUpdateCommand(wxUpdateUIEvent& event) {
    const bool selection = GetSelectionStart() != GetSelectionEnd();
    switch (event.GetId()) {
        case ID_NEXT_BOOKMARK:
        case ID_PREV_BOOKMARK:
        case ID_CLEAR_BOOKMARKS:
            event.Enable(HasBookmarks());
            break;
        case ID_WHITE_SPACE:
            event.Check(IsWhiteSpaceShown());
            break;
        case ID_SPLIT: {
            auto* frame = dynamic_cast<CChildTxtFrame*>(GetParentFrame());
            event.Enable(frame != nullptr);
            event.Check(frame && frame->IsSplit());
            break;
        }
        case ID_TABIFY:
        case ID_UNTABIFY:
        case ID_UPPER_CASE:
        case ID_LOWER_CASE:
            // The same condition guards ConvertTabs, so the command is greyed out exactly when it
            // would do nothing.
            event.Enable(selection && !GetReadOnly());
            break;
        default:
            // Commands the shared helper does not know are enabled; without this they would keep
            // whatever state they had.
            if (!UpdateEditCommand(*this, event))
                event.Enable(true);
            break;
    }
}

// Ctrl+F3 searches for the selection and Ctrl+Shift+F3 does so upwards. Other keys must be
// skipped, or typing and caret movement would not reach the editor.
void CKelmarView::OnKeyDown(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_F3 && event.ControlDown()) {
        FindSelection(event.ShiftDown());
        return;
    }
    event.Skip();
}

// The editor sends this event for more than caret moves, such as scrolling and styling, so the
// position is compared with the last one and the status bar is updated only on a change.
void CKelmarView::OnCaretMoved(wxStyledTextEvent& event) {
    event.Skip();
    const int pos = GetCurrentPos();
    const int line = LineFromPosition(pos), column = GetColumn(pos);
    if (line == m_lastLine && column == m_lastColumn)
        return;
    m_lastLine = line;
    m_lastColumn = column;
    // Both numbers are shown from 1. GetColumn counts a tab as the columns it covers, so after one
    // leading tab at width 4 the report says Col 5.
    m_strCaretReport = wxString::Format(wxS("Ln %d, Col %d"), line + 1, column + 1);
    if (CChildFrameBase* frame = GetParentFrame())
        if (CDocumentHost* host = frame->GetHost())
            host->SetStatusPaneText(ID_INDICATOR_ROWCOL, m_strCaretReport);
}

// A menu opened with the keyboard has no mouse position; it is placed 5 pixels inside the editor's
// top left corner. Without a frame or host no menu appears.
void CKelmarView::OnContextMenu(wxContextMenuEvent& event) {
    wxPoint at = event.GetPosition();
    if (at == wxDefaultPosition)  // from the keyboard
        at = ClientToScreen(wxPoint(0, 0)) + wxPoint(5, 5);
    CChildFrameBase* frame = GetParentFrame();
    if (CDocumentHost* host = frame ? frame->GetHost() : nullptr)
        host->TrackDocumentMenu(115, 2, at);
}

// ---- markers

bool CKelmarView::HasBookmarks() const {
    // MarkerNext is not const in wxStyledTextCtrl although it changes nothing, hence the cast. It
    // returns -1 when no line carries the marker.
    return const_cast<CKelmarView*>(this)->MarkerNext(0, 1 << kBookmarkMarker) >= 0;
}

bool CKelmarView::IsBookmarked(int line) const {
    return (const_cast<CKelmarView*>(this)->MarkerGet(line) & (1 << kBookmarkMarker)) != 0;
}

bool CKelmarView::HasBreakpoint(int line) const {
    return (const_cast<CKelmarView*>(this)->MarkerGet(line) & (1 << kBreakpointMarker)) != 0;
}

// Works on the caret's line. MarkerGet returns a bit set, so a bookmark and a breakpoint on the
// same line are switched independently.
void CKelmarView::ToggleMarker(int marker) {
    const int line = GetCurrentLine();
    if (MarkerGet(line) & (1 << marker))
        MarkerDelete(line, marker);
    else
        MarkerAdd(line, marker);
    // Markers live in the text the views share; the others repaint their margins.
    if (GetDocument())
        GetDocument()->UpdateAllViews(this, 0);
}

void CKelmarView::GoToMarker(bool next) {
    const int mask = 1 << kBookmarkMarker;
    const int line = GetCurrentLine();
    int found = next ? MarkerNext(line + 1, mask) : MarkerPrevious(line - 1, mask);
    if (found < 0)  // round the end to the first (or the last) bookmark
        found = next ? MarkerNext(0, mask) : MarkerPrevious(GetLineCount() - 1, mask);
    if (found < 0)
        return;
    GotoLine(found);
    EnsureVisibleEnforcePolicy(found);
}

// ---- white space, tabs

void CKelmarView::ShowWhiteSpace(bool show) {
    SetViewWhiteSpace(show ? wxSTC_WS_VISIBLEALWAYS : wxSTC_WS_INVISIBLE);
    // Line end marks stay hidden even while spaces and tabs are visible.
    SetViewEOL(false);
}

// Widens the selection to whole lines, converts their indentation and replaces them in one step.
// The converted lines stay selected, so the command can be repeated or reversed at once.
void CKelmarView::ConvertTabs(bool toTabs) {
    if (GetSelectionStart() == GetSelectionEnd() || GetReadOnly())
        return;
    // Whole lines of the selection.
    const int first = LineFromPosition(GetSelectionStart());
    int last = LineFromPosition(GetSelectionEnd());
    if (last > first && GetSelectionEnd() == PositionFromLine(last))
        --last;
    const int start = PositionFromLine(first), end = GetLineEndPosition(last);
    const wxString converted = ConvertLeadingTabs(GetTextRange(start, end), toTabs, GetTabWidth());
    SetTargetStart(start);
    SetTargetEnd(end);
    ReplaceTarget(converted);
    // Editor positions are byte offsets in UTF-8, not characters. Three Chinese characters take
    // nine bytes, so the length of the wxString would select too little.
    SetSelection(start, start + static_cast<int>(converted.utf8_str().length()));
}

// ---- find and replace

bool CKelmarView::FindNext(const wxString& text, int flags, bool down) {
    if (text.empty())
        return false;
    int stcFlags = 0;
    if (flags & wxFR_WHOLEWORD)
        stcFlags |= wxSTC_FIND_WHOLEWORD;
    if (flags & wxFR_MATCHCASE)
        stcFlags |= wxSTC_FIND_MATCHCASE;
    const int length = GetLength();
    int end = -1, found;
    if (down) {
        // Starting at the end of the selection passes over the current match. In "ab ab" with the
        // first "ab" selected, the search from 2 finds 3; the next one, from 5, finds nothing and
        // wraps to 0.
        const int from = GetSelectionEnd();
        found = FindText(from, length, text, stcFlags, &end);
        if (found < 0)
            found = FindText(0, from, text, stcFlags, &end);
    } else {
        const int from = GetSelectionStart();
        // A start greater than the end makes FindText search backwards. Starting at the
        // selection's beginning passes over the current match in this direction.
        found = FindText(from, 0, text, stcFlags, &end);
        if (found < 0)
            found = FindText(length, from, text, stcFlags, &end);
    }
    if (found < 0)
        return false;
    // The selection is also the state from which the next search continues.
    SetSelection(found, end);
    EnsureCaretVisible();
    Refresh();
    return true;
}

// Takes the search text from the selection, or from the word around the caret when nothing is
// selected, in which case that word becomes selected.
void CKelmarView::FindSelection(bool up) {
    wxString text = GetSelectedText();
    if (text.empty()) {
        const int pos = GetCurrentPos();
        const int start = WordStartPosition(pos, true), end = WordEndPosition(pos, true);
        SetSelection(start, end);
        text = GetSelectedText();
    }
    // One line, tabs as four spaces; nothing to search becomes a space.
    const int lineBreak = text.Find(wxS("\r\n"));
    // The search covers a single line, so the text is cut at the first line break. The second cut
    // handles files whose lines end in a bare line feed.
    if (lineBreak != wxNOT_FOUND)
        text.Truncate(static_cast<size_t>(lineBreak));
    const int newline = text.Find('\n');
    if (newline != wxNOT_FOUND)
        text.Truncate(static_cast<size_t>(newline));
    text.Replace(wxS("\t"), wxS("    "));
    if (text.empty())
        text = wxS(" ");
    // Stored in the shared find data, so the text is remembered beyond this call. Case and
    // whole-word settings come from there too, while the direction follows the argument.
    FindData().SetFindString(text);
    FindNext(text, FindData().GetFlags(), !up);
}

// Works through the whole text from the start, independent of caret and selection. It uses the
// target range rather than the selection, so the selection is not moved from match to match.
void CKelmarView::ReplaceAll(const wxString& text, const wxString& replacement, int flags) {
    int stcFlags = 0;
    if (flags & wxFR_WHOLEWORD)
        stcFlags |= wxSTC_FIND_WHOLEWORD;
    if (flags & wxFR_MATCHCASE)
        stcFlags |= wxSTC_FIND_MATCHCASE;
    // Replace all, as one step to undo.
    BeginUndoAction();
    SetSearchFlags(stcFlags);
    int from = 0;
    for (;;) {
        SetTargetStart(from);
        // A successful search shrinks the target to the match and a replacement changes the text's
        // length, so both ends are set again on each round.
        SetTargetEnd(GetLength());
        if (SearchInTarget(text) < 0)
            break;
        const int written = ReplaceTarget(replacement);
        // Continuing behind the inserted text keeps a replacement from being searched again:
        // changing "a" to "aa" would otherwise never finish.
        from = GetTargetStart() + written;
        if (written == 0 && GetTargetEnd() == GetTargetStart())
            ++from;  // an empty match never loops
    }
    EndUndoAction();
}

// ---- properties, printing, save

void CKelmarView::ShowProperties() {
    CTextPropertiesDlg dlg(this, *this);
    if (dlg.ShowModal() != wxID_OK)
        return;
    dlg.Apply();
    // The other text windows take the overwrite flag the Insert key toggles; this one keeps its own.
    if (g_textViewsUpdater)
        g_textViewsUpdater(this);
}

// Prefers the file name without its folder, accepting both kinds of separator: "src/main.cpp"
// gives "main.cpp". An unsaved document has no path and uses its title with asterisks removed, so
// "Text1*" prints as "Text1".
wxString CKelmarView::PrintTitle(const wxString& path, const wxString& title) {
    if (!path.empty()) {
        const size_t cut = path.find_last_of(wxS("\\/"));
        return cut == wxString::npos ? path : path.Mid(cut + 1);
    }
    wxString name = title;
    name.Replace(wxS("*"), wxString());
    return name;
}

// The caller owns the returned printout and must delete it or hand it to an object that does.
wxPrintout* CKelmarView::CreatePrintout() {
    CDocument* doc = GetDocument();
    return new CKelmarPrintout(
        this, PrintTitle(doc ? doc->GetPathName() : wxString(), doc ? doc->GetTitle() : wxString()));
}

// Serves preview, printing with the dialog and printing without it. The two editor settings affect
// paper output only: text keeps its colours on a white background and long lines wrap at words.
void CKelmarView::Print(int how) {
    SetPrintColourMode(wxSTC_PRINT_COLOURONWHITE);
    SetPrintWrapMode(wxSTC_WRAP_WORD);
    wxPrintDialogData data(PrintData());
    if (how == ID_PRINT_PREVIEW) {
        // The preview needs one printout for the screen and another for printing from its window.
        // It owns both, so deleting a failed preview frees them as well.
        auto* preview = new wxPrintPreview(CreatePrintout(), CreatePrintout(), &data);
        if (!preview->IsOk()) {
            delete preview;
            return;
        }
        auto* frame = new wxPreviewFrame(preview, wxGetTopLevelParent(this), wxS("打印预览"),
                                         wxDefaultPosition, wxSize(800, 900));
        frame->Initialize();
        frame->Show();
        return;
    }
    wxPrinter printer(&data);
    // wxPrinter does not take ownership, so the printout is released here when printing ends.
    std::unique_ptr<wxPrintout> printout(CreatePrintout());
    // The last argument decides whether the print dialog is shown. Settings are kept only after a
    // successful run, so a cancelled dialog leaves the shared ones unchanged.
    if (printer.Print(this, printout.get(), how == ID_PRINT))
        PrintData() = printer.GetPrintDialogData().GetPrintData();
}

// Asks for a name when the document has none; cancelling there changes nothing. The path, the save
// point and the frame title are updated only after the file was written, so a failed save leaves
// the document modified and under its old name.
void CKelmarView::SaveDocument() {
    CDocument* doc = GetDocument();
    if (!doc)
        return;
    wxString path = doc->GetPathName();
    if (path.empty()) {
        wxFileDialog dlg(this, wxS("另存为"), wxString(), doc->GetTitle(), wxS("*.*"),
                         wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        if (dlg.ShowModal() != wxID_OK)
            return;
        path = dlg.GetPath();
    }
    wxBusyCursor wait;
    // The cast relies on this view being paired with CKelmarDoc, as MakeTextTemplate does.
    if (!WriteFileReplacing(path, static_cast<CKelmarDoc*>(doc)->Encode(GetText()))) {
        VkMessageBox(wxString::Format(wxS("无法保存文件 %s。"), path), wxS("保存"), wxOK | wxICON_ERROR,
                     this);
        return;
    }
    doc->SetPathName(path);
    SetSavePoint();
    if (CChildFrameBase* frame = GetParentFrame())
        if (CDocumentHost* host = frame->GetHost())
            host->SetDocumentFrameTitle(frame, doc->GetTitle());
}

// Makes this view a second window onto the other's text. Scintilla counts references to the shared
// document, so it lives on when one of the views is destroyed. Edits, undo steps and markers
// appear in both.
void CKelmarView::ShareTextOf(CKelmarView& other) {
    SetDocPointer(other.GetDocPointer());
    if (CKelmarDoc* doc = GetDocument())
        ApplyLexer(*this, doc->GetPathName());
    SetTabWidth(other.GetTabWidth());
    SetMarginWidth(0, other.GetMarginWidth(0));
    SetWrapMode(other.GetWrapMode());
    ShowWhiteSpace(other.IsWhiteSpaceShown());
    SetOvertype(CurrentOverwriteFlag() != 0);
}

// Returns how many files the host accepted. A file that fails does not stop the rest, and without
// a host the result is 0.
int CKelmarView::OpenDroppedFiles(const wxArrayString& files) {
    CChildFrameBase* frame = GetParentFrame();
    CDocumentHost* host = frame ? frame->GetHost() : nullptr;
    int opened = 0;
    for (const wxString& file : files)
        if (host && host->OpenDroppedFile(file))
            ++opened;
    return opened;
}

// Binds document, frame and view into one template. The casts between them in the code above
// depend on this combination.
std::unique_ptr<CMultiDocTemplate> MakeTextTemplate(unsigned resourceId) {
    return MakeDocTemplate<CKelmarDoc, CChildTxtFrame, CKelmarView>(resourceId);
}
