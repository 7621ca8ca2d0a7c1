// The search dialog "查询": a search text, a scope (an item of the library's tree or the whole
// library), what to search by and which result list receives the results. "查询全部(F)" hands the
// search to the library session; the five check boxes are kept in
// "ResourceConfig_Net/SearchConfig.ini" whenever the dialog closes, after a cancel as well.
#pragma once
#include <wx/button.h>
#include <wx/calctrl.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/popupwin.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <functional>
#include <string>

#include "kb/SearchOptions.h"

class CMainFrame;
class CItemTreeDlg;
class wxBoxSizer;

// The calendar of a date button, in a pop-up that closes when the user clicks elsewhere. A double
// click on a day, Enter or "确定" pick the selected day, "今天" picks today; a dismissal picks nothing.
class CDatePickPopup : public wxPopupTransientWindow {
  public:
    // picked gets "%d-%02d-%02d" of the day, or an empty text when nothing was picked.
    CDatePickPopup(wxWindow* parent, std::function<void(const wxString&)> picked);
    wxCalendarCtrl& Calendar() { return *m_pCalendar; }
    void Pick(const wxDateTime& day);
    void Cancel();

  private:
    void OnDismiss() override;

    wxCalendarCtrl* m_pCalendar = nullptr;
    std::function<void(const wxString&)> m_picked;
    bool m_bDone = false;
};

class CSearchSourceDlg : public wxDialog {
  public:
    enum {
        ID_SEARCH_TEXT = 1001,
        ID_SCOPE = 1002,
        ID_BY_NAME = 1003,
        ID_BY_INTRODUCTION = 1004,
        ID_BY_TIME = 1017,
        ID_FROM_PICK = 1026,
        ID_TO_PICK = 1037,
        ID_FROM_DATE = 1044,
        ID_TO_DATE = 1050,
        ID_TREE_TOGGLE = 1058,
        ID_RESULT1 = 1060,
        ID_RESULT2 = 1063,
        ID_SEARCH_GROUP = 1071,
        ID_SHOW_GROUP = 1077,
        ID_FROM_LABEL = 1081,
        ID_TO_LABEL = 1083,
    };

    // Sets the defaults, then loads the options file. Without a parent, like the frame's command.
    CSearchSourceDlg(wxWindow* parent, CMainFrame& frame);
    ~CSearchSourceDlg() override;

    // Loads the flags from the options file (the constructor does).
    void LoadSettings();
    // Writes the flags into the options file; a folder that cannot be made is reported.
    void SaveSettings();
    // Puts a text into the scope edit (the item tree's clicks and its button).
    void SetScopeText(const std::wstring& text);
    // "查询全部(F)": checks, hands the search over and ends the dialog; a refusal keeps it open.
    void OnOK();
    // The item tree beside the dialog is shown or hidden (">>" / "<<").
    void ToggleItemTree();
    void HideItemTree();
    bool IsItemTreeShown() const;
    // Opens the calendar below the date button 1026 or 1037.
    void PickDate(int buttonId);
    // The calendar of the button, placed but not yet popped up (PickDate pops it up).
    CDatePickPopup* CreateDatePopup(int buttonId);

    void EndModal(int retCode) override;

    CItemTreeDlg* ItemTree() const { return m_pItemTree; }
    CDatePickPopup* DatePopup() const { return m_pDatePopup; }
    SearchOptions Options() const { return m_options; }
    std::wstring FromDate() const { return m_strFromDate; }
    std::wstring ToDate() const { return m_strToDate; }

  private:
    void CreateControls();
    // Closes the calendar, saves the options once and leaves the frame's open-dialog pointer.
    void OnClosing();
    void OnInitDialog(wxInitDialogEvent& event);
    // Controls into members (flags, dates); the tree hidden when asked.
    void ReadControls();
    void ShowFlags();
    void EnableDateControls();

    CMainFrame& m_frame;
    SearchOptions m_options;
    std::wstring m_strFromDate, m_strToDate;
    bool m_bSaved = false;

    wxComboBox* m_pSearchText = nullptr;
    wxTextCtrl* m_pScope = nullptr;
    wxButton* m_pTreeToggle = nullptr;
    wxCheckBox* m_pByName = nullptr;
    wxCheckBox* m_pByIntroduction = nullptr;
    wxCheckBox* m_pByTime = nullptr;
    wxTextCtrl* m_pFromDate = nullptr;
    wxTextCtrl* m_pToDate = nullptr;
    wxRadioButton* m_pResult1 = nullptr;
    wxRadioButton* m_pResult2 = nullptr;
    wxBoxSizer* m_pTopSizer = nullptr;
    CItemTreeDlg* m_pItemTree = nullptr;
    CDatePickPopup* m_pDatePopup = nullptr;
};
