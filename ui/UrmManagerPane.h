// The site-navigation pane ("网站导航"): the user's web addresses in named groups, kept in
// "ResourceConfig_Net/UserUrlConfig.ini" beside the program (the records: CUrlConfig). A group box,
// the pane's toolbar (commands 780 to 788, which the main window also forwards from the context
// menu) and the address list; addresses open through the main window's address bar.
#pragma once
#include <wx/artprov.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/toolbar.h>

#include <functional>

#include "ui/UrlConfig.h"

class CNewUrlDlg;

// A navigation pane's list: one icon for every row in the first column, then the columns given.
void SetUpIconList(wxListCtrl& list, const wxArtID& icon,
                   std::initializer_list<std::pair<wxString, int>> columns);

// The address list with the pane's command flags and the cut address.
class CUrlList : public wxListCtrl {
  public:
    enum Column { COL_ICON, COL_TITLE, COL_URL, COL_TIME, COL_ID, COL_GROUP };
    explicit CUrlList(wxWindow* parent);
    void AddUrlRow(const UrlRecord& record);
    int SelectedRow() const;  // the one selected row, -1 when not exactly one
    int FindRow(const wxString& id) const;
    wxString Text(int row, int column) const { return GetItemText(row, column); }
    void SortByColumn(int column);

    int m_bSelected = 0;  // one row is selected
    int m_bPaste = 0;     // a cut address can be pasted here
    int m_bGroup = 0;     // the current group is a real group
    UrlRecord m_cut;      // its id is empty when nothing is cut
};

class CUrmManagerPane : public wxPanel {
  public:
    CUrmManagerPane() = default;
    ~CUrmManagerPane() override;
    bool CreatePane(wxWindow* parent);

    // What the pane needs of the main window: going to an address and tracking a context menu.
    std::function<void(const wxString& address)> onOpenAddress;
    std::function<int(wxMenu& menu, const wxPoint& clientPoint)> onTrackMenu;

    void SetProgramFolder(const wxString& folder);  // with its trailing "/"
    wxString ConfigPath() const;
    void LoadUrlConfig();
    void FillGroupBox(int select);
    void ShowAllUrls();
    int GetHighestUrlId() const { return m_config.HighestUrlId(); }
    void SetHighestUrlId(int id) { m_nHighestUrlId = id; }
    // Loads the file and shows every address, as the main window does at creation.
    void LoadAndShow();

    // A web page bookmarked from its view: the presets of the new-address dialog.
    void SetNewUrlPresets(const wxString& title, const wxString& address);
    void ShowNewUrlDialog();
    void ShowChangeUrlDialog();
    // The group box's choice (as the user picks it).
    void SelectGroup(const wxString& name);
    // The list's mouse buttons and keys, after the list has handled them.
    void OnListLeftButton();
    void OnListRightButton(const wxPoint& clientPoint);
    void OnListKey(int keyCode, bool ctrl);

    void RunCommand(int command);
    bool IsCommandEnabled(int command) const;

    // The dialog's OK: true when it may close.
    bool OnUrlDialogOk(const wxString& title, const wxString& address);

    CUrlList* GetList() const { return m_list; }
    wxChoice* GetGroupBox() const { return m_groupBox; }
    wxToolBar* GetToolBar() const { return m_toolBar; }
    CNewUrlDlg* GetUrlDialog() const { return m_pUrlDlg; }
    bool IsChangeDialog() const { return m_bChangeMode; }
    const CUrlConfig& Config() const { return m_config; }
    const wxString& CurrentGroupName() const { return m_strCurrentGroup; }

  private:
    void OpenSelectedUrl();
    void CutUrl();
    void PasteUrl();
    void DeleteUrl();
    void NewGroup();
    void DeleteGroup();
    void RenameGroup();
    void ShowGroup(const wxString& name);  // refills the list (Algorithm of the group box)
    void UpdateFlags(bool pasteOutsideGroups);
    bool IsRealGroup() const;
    bool Save();  // reports a failed write
    void OpenUrlDialog(bool change, int dx);
    void CloseUrlDialog();
    void Warn(const wxString& text, const wxString& caption);
    void OnSize(wxSizeEvent& event);

    CUrlConfig m_config;
    int m_nHighestUrlId = 0;
    wxString m_strCurrentGroup;
    wxString m_strSelTitle, m_strSelUrl, m_strSelId;
    wxString m_strPresetTitle, m_strPresetUrl;
    wxString m_strProgramFolder;
    CNewUrlDlg* m_pUrlDlg = nullptr;
    bool m_bChangeMode = false;
    wxChoice* m_groupBox = nullptr;
    wxToolBar* m_toolBar = nullptr;
    CUrlList* m_list = nullptr;
};
