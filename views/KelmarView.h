// The text document kind: plain text files in a syntax-edit view (wxStyledTextCtrl). The view adds
// to the editor the commands of the edit menu (find, replace, find the selection, go to a line,
// bookmarks and breakpoint marks, white space shared by the views of a document, outlining, tabify,
// case), the caret report, the context menu and printing with a header, a footer and margins.
#pragma once
#include <wx/dialog.h>
#include <wx/fdrepdlg.h>
#include <wx/print.h>
#include <wx/spinctrl.h>
#include <wx/stc/stc.h>

#include <functional>

#include "views/DocTemplate.h"
#include "views/EditCommands.h"

constexpr long HINT_OVERWRITE_MODE = 2;  // views apply the application's overwrite flag
constexpr long HINT_WHITE_SPACE = 10;    // views show white space as the sender now does

class CKelmarDoc : public CDocument {
  public:
    bool OnOpenDocument(const wxString& path) override;
    const wxString& GetText() const { return m_text; }
    // The bytes a save writes for text: in the encoding the file was read in.
    std::string Encode(const wxString& text) const;

  private:
    wxString m_text;
    bool m_bCodePage = false;  // read in the system code page, not as UTF-8
};

class CKelmarView;
class wxSplitterWindow;

// The text frame: its views in a splitter, one pane or two panes (rows) over the same text.
class CChildTxtFrame : public CChildFrameBase {
  public:
    static constexpr int kMinimumPane = 25;
    bool CreateFrame(wxWindow* parent) override;
    bool OnCloseFrame() override;
    CView* GetFocusedView() const override;
    bool IsSplit() const { return m_pSecond != nullptr; }
    CKelmarView* GetSecondView() const { return m_pSecond; }
    // Splits the window into two views of the same text, or joins the two again.
    void ToggleSplit();
    void ViewFocused(CKelmarView* view) { m_pFocused = view; }

  protected:
    void PlaceView(wxWindow* viewWindow) override;

  private:
    wxSplitterWindow* m_pSplitter = nullptr;
    CKelmarView* m_pSecond = nullptr;
    CKelmarView* m_pFocused = nullptr;
};

// Asks for a line of the editor and moves the caret there.
class CGoToLineDlg : public wxDialog {
  public:
    explicit CGoToLineDlg(wxWindow* parent);
    // Runs modally for the editor; true when the caret moved.
    bool Run(wxStyledTextCtrl* editor);
    wxSpinCtrl* LineBox() const { return m_line; }

  private:
    wxStaticText* m_label;
    wxSpinCtrl* m_line;
};

class CKelmarView : public wxStyledTextCtrl, public CView {
  public:
    // The commands the view takes (from the main window's edit and file menus and its keys).
    static constexpr int ID_SAVE = 57603;
    static constexpr int ID_PRINT = 57607;
    static constexpr int ID_PRINT_DIRECT = 57608;
    static constexpr int ID_PRINT_PREVIEW = 57609;
    static constexpr int ID_FIND = 57636;
    static constexpr int ID_REPLACE = 57641;
    static constexpr int ID_FIND_SELECTION = 32801;  // Ctrl+F3
    static constexpr int ID_GOTO_LINE = 32812;
    static constexpr int ID_TOGGLE_BREAKPOINT = 32825;
    static constexpr int ID_TOGGLE_BOOKMARK = 32826;
    static constexpr int ID_NEXT_BOOKMARK = 32827;
    static constexpr int ID_PREV_BOOKMARK = 32828;
    static constexpr int ID_CLEAR_BOOKMARKS = 0x7200;  // our own: "清除所有书签" (Ctrl+Shift+F2)
    static constexpr int ID_PROPERTIES = 165;
    static constexpr int ID_WHITE_SPACE = 32819;
    static constexpr int ID_COLLAPSE_ALL = 32820;
    static constexpr int ID_EXPAND_ALL = 32824;
    static constexpr int ID_TABIFY = 4108;
    static constexpr int ID_UNTABIFY = 4109;
    static constexpr int ID_UPPER_CASE = 4111;
    static constexpr int ID_LOWER_CASE = 4112;
    static constexpr int ID_UNDO = edit_ids::ID_UNDO;
    static constexpr int ID_CUT = edit_ids::ID_CUT;
    static constexpr int ID_COPY = edit_ids::ID_COPY;
    static constexpr int ID_PASTE = edit_ids::ID_PASTE;
    static constexpr int ID_SELECT_ALL = edit_ids::ID_SELECT_ALL;
    static constexpr int ID_INDICATOR_ROWCOL = 32829;  // the caret report's status-bar pane
    static constexpr int ID_SPLIT = 57653;             // "拆分": two views of the text, or one again

    // Margins of printed pages: left, top, right, bottom.
    static constexpr int kMarginLeft = 25, kMarginTop = 50, kMarginRight = 25, kMarginBottom = 50;
    static constexpr int kTabWidth = 4;

    explicit CKelmarView(wxWindow* parent);
    ~CKelmarView() override;
    CKelmarDoc* GetDocument() const { return static_cast<CKelmarDoc*>(CView::GetDocument()); }
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, long hint) override;

    bool HasBookmarks() const;
    bool IsBookmarked(int line) const;
    bool HasBreakpoint(int line) const;
    bool IsWhiteSpaceShown() const { return GetViewWhiteSpace() != wxSTC_WS_INVISIBLE; }
    void ShowWhiteSpace(bool show);
    // Ctrl+F3: the selection (or the word at the caret) becomes the search text and is found from
    // the caret, upwards when up is set.
    void FindSelection(bool up);
    wxFindReplaceData& FindData() { return m_find.Data(); }
    wxFindReplaceDialog* GetFindDialog() const { return m_find.Dialog(); }
    CGoToLineDlg* GetGoToLineDialog() const { return m_pGoToLine; }
    // The last "Ln %d, Col %d" the view gave the main window.
    const wxString& GetCaretReport() const { return m_strCaretReport; }

    // The name the printed header shows: the file name of the path, else the title without "*".
    static wxString PrintTitle(const wxString& path, const wxString& title);
    // A printout of the text with the header, the footer and the margins.
    wxPrintout* CreatePrintout();
    // A second view of other's text: the same text, marks and undo; the same colouring.
    void ShareTextOf(CKelmarView& other);
    // Files dropped on the view open as documents of their own; answers how many opened.
    int OpenDroppedFiles(const wxArrayString& files);

  private:
    void BindCommands();
    void OnCommand(wxCommandEvent& event);
    void OnUpdateCommand(wxUpdateUIEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnCaretMoved(wxStyledTextEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void ReplaceAll(const wxString& text, const wxString& replacement, int flags);
    bool FindNext(const wxString& text, int flags, bool down);
    void ToggleMarker(int marker);
    void GoToMarker(bool next);
    void ConvertTabs(bool toTabs);
    void Print(int how);
    void ShowProperties();
    void SaveDocument();

    CFindReplaceHost m_find;
    CGoToLineDlg* m_pGoToLine = nullptr;
    wxString m_strCaretReport;
    int m_lastLine = -1, m_lastColumn = -1;
};

// Replaces the leading white space of each line of text: with tabs where toTabs is set (runs of
// spaces that reach a tab stop), else with spaces.
wxString ConvertLeadingTabs(const wxString& text, bool toTabs, int tabWidth);

// Where the views read the overwrite flag the Insert key toggles (set by the application).
void SetOverwriteFlagSource(std::function<int()> source);
int CurrentOverwriteFlag();
// What the views call when their properties sheet is confirmed: the application tells the other
// text views to take the overwrite flag.
void SetTextViewsUpdater(std::function<void(CView* sender)> updater);

std::unique_ptr<CMultiDocTemplate> MakeTextTemplate(unsigned resourceId);
