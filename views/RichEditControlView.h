// The knowledge-document kind: rich text in a wxRichTextCtrl, read from and written to RTF by our
// own reader and writer (the description files are RTF in the code page setting). The frame carries
// the edit toolbar "编辑工具条"; the view takes its commands (font, size, bold, italic, underline,
// alignment, bullets, the date, the text colour), the edit commands of its context menu and printing.
#pragma once
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/fdrepdlg.h>
#include <wx/listbox.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/richtext/richtextprint.h>
#include <wx/toolbar.h>

#include <functional>
#include <vector>

#include "kb/RtfDocument.h"
#include "views/DocTemplate.h"
#include "views/EditCommands.h"

class wxDateTime;

class CRichEditControlDoc : public CDocument {
  public:
    bool OnOpenDocument(const wxString& path) override;
    const wxString& GetPath() const { return m_loadedFrom; }
    // The file the document always saves to (the cached description).
    const wxString& GetSavePath() const { return m_strSavePath; }
    void SetSavePath(const wxString& path) { m_strSavePath = path; }
    // Writes the first rich-text view to the save path; false when it cannot be written.
    bool DoSave();

  private:
    wxString m_loadedFrom;
    wxString m_strSavePath;
};

// Command ids of the edit toolbar (704), its colour drop-down and the view's context menu (162).
namespace rich_ids {
constexpr int IDR_EDIT_TOOLBAR = 704;
constexpr int IDR_TEXT_POPUP = 162;
constexpr int ID_FONT_DIALOG = 57696;  // "选择字体"
constexpr int ID_FONT_NAME = 802;
constexpr int ID_FONT_SIZE = 803;
constexpr int ID_BOLD = 804;
constexpr int ID_ITALIC = 805;
constexpr int ID_UNDERLINE = 806;
constexpr int ID_ALIGN_LEFT = 807;
constexpr int ID_ALIGN_CENTRE = 808;
constexpr int ID_ALIGN_RIGHT = 809;
constexpr int ID_BULLET = 810;
constexpr int ID_INSERT_DATE = 811;
constexpr int ID_TEXT_COLOUR = 812;
constexpr int ID_COLOUR_SELECTOR = 3001;  // the chosen colour travels as 0xRRGGBB in the extra long
constexpr int ID_AUTO_COLOUR = 9948;
constexpr int ID_MORE_COLOURS = 9949;
using namespace edit_ids;  // undo, cut, copy, paste, select all
constexpr int ID_FIND = 57636;
constexpr int ID_REPLACE = 57641;
constexpr int ID_PRINT = 57607;
constexpr int ID_PRINT_DIRECT = 57608;
constexpr int ID_PRINT_PREVIEW = 57609;
}  // namespace rich_ids

// The rich-text frame: the edit toolbar above the view. Toolbar commands, its combo boxes and
// their update requests go to the view.
class CChildFrame : public CChildFrameBase {
  public:
    bool CreateFrame(wxWindow* parent) override;
    wxToolBar* GetEditToolBar() const { return m_pToolBar; }
    wxComboBox* GetFontNameBox() const { return m_pFontName; }
    wxComboBox* GetFontSizeBox() const { return m_pFontSize; }
    // The colours of the drop-down's selector, in its order.
    static const std::vector<wxColour>& SelectorColours();
    // Redraws the colour button in the view's current colour.
    void ShowCurrentColour(const wxColour& colour);

  private:
    void ForwardToView(wxEvent& event);
    void OnColourDropDown(wxCommandEvent& event);
    wxToolBar* m_pToolBar = nullptr;
    wxComboBox* m_pFontName = nullptr;
    wxComboBox* m_pFontSize = nullptr;
    wxColour m_shownColour;
};

// "插入时间": the local time in the date and time formats the user's locale offers.
class CDateDialog : public wxDialog {
  public:
    static constexpr int IDD = 164;
    static constexpr int IDC_FORMATS = 1056;
    explicit CDateDialog(wxWindow* parent);
    // The texts of the list for a time and formats: short dates, long dates, times, in that order;
    // each text once (case-insensitive), at most 255 characters.
    static std::vector<wxString> Choices(const wxDateTime& time, const std::vector<wxString>& shortDates,
                                         const std::vector<wxString>& longDates,
                                         const std::vector<wxString>& times);
    // The formats of the user's locale.
    static void LocaleFormats(std::vector<wxString>& shortDates, std::vector<wxString>& longDates,
                              std::vector<wxString>& times);
    wxListBox* GetList() const { return m_pList; }
    const wxString& GetChosenText() const { return m_strChosen; }
    bool TransferDataFromWindow() override;

  private:
    wxListBox* m_pList;
    wxString m_strChosen;
};

class CRichEditControlView : public wxRichTextCtrl, public CView {
  public:
    static constexpr int ID_SAVE = 57603;
    static constexpr int ID_SAVE_AS = 57604;

    explicit CRichEditControlView(wxWindow* parent);
    ~CRichEditControlView() override;
    void OnInitialUpdate() override;

    // The control's content as an RTF document and back.
    RtfDocument ExportDocument() const;
    void ImportDocument(const RtfDocument& document);
    // Reads an RTF file (symbolic links not followed); false and a reason when it cannot be read.
    bool LoadRtfFile(const wxString& path, wxString* error = nullptr);
    // Writes the content as RTF to path through a temporary file; false when it cannot be written.
    bool SaveRtfFile(const wxString& path);
    // Save As: a copy to another file; the cached file is never the target.
    bool ExportCopy(const wxString& path);
    const wxString& GetLoadError() const { return m_strLoadError; }

    // The colour the colour commands give the selection.
    const wxColour& GetCurrentColour() const { return m_crCurrentColor; }
    // The selection's character format (the caret's typing format when nothing is selected).
    wxRichTextAttr SelectionFormat();
    bool IsBulletParagraph();
    // The text of the buffer, one character per position (pictures and other objects as U+FFFC).
    wxString PositionText();

    // The colour dialog of 9949: shows the colour and answers true with the chosen one. Tests put
    // a scripted answer in; an empty function restores the system dialog.
    using ColourChooser = std::function<bool(wxWindow* parent, wxColour& colour)>;
    static void SetColourChooser(ColourChooser chooser);

  private:
    void BindCommands();
    void OnCommand(wxCommandEvent& event);
    void OnUpdateCommand(wxUpdateUIEvent& event);
    void OnFontBox(wxCommandEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnSave(wxCommandEvent& event);
    void OnSaveAs(wxCommandEvent& event);
    void ApplyCharacterFormat(const wxRichTextAttr& attr);
    void ApplyCurrentColour();
    void SetAutomaticColour();
    void ToggleBullet();
    void InsertDate();
    bool FindNext(const wxString& text, int flags);
    void ReplaceAll(const wxString& text, const wxString& replacement, int flags);
    void ShowFontDialog();
    void Print(int how);
    void ShowCurrentColour();

    wxString m_strLoadError;
    wxColour m_crCurrentColor = *wxBLACK;
    CFindReplaceHost m_find;
    std::unique_ptr<wxRichTextPrinting> m_pPrinting;
};

std::unique_ptr<CMultiDocTemplate> MakeRichTextTemplate(unsigned resourceId);
