// The customisation sheet of the command bars: a keyboard page that gives a command of the menu bar
// its shortcut, and an options page with the tips' options and the commands by category (all
// commands, each menu, the built-in menus) to put on a toolbar or take off it. What it changes is
// kept in the layout file's "Shortcuts", "Options" and "CommandBars" sections.
#pragma once
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace vk {

class CCustomizeDlg : public wxDialog {
  public:
    CCustomizeDlg(wxWindow* parent, wxMenuBar* menus, bool toolTips);

    void ShowCategory(int index);           // 0 all commands, then one a menu of the menu bar
    bool SelectCommand(int commandId);      // false when the category does not list it
    bool AssignKeys(const wxString& keys);  // to the selected command; false for keys wx does not know
    const std::map<int, wxString>& Changes() const { return m_changes; }  // command -> keys
    bool ToolTips() const { return m_toolTips->GetValue(); }
    void SetToolTips(bool on) { m_toolTips->SetValue(on); }
    bool ShortcutTips() const { return m_shortcutTips->GetValue(); }
    void SetShortcutTips(bool on) { m_shortcutTips->SetValue(on); }

    // ---- the options page's commands
    // The toolbars a command can go on (id, title), and what puts it there or takes it off (true when
    // the toolbar changed).
    void SetToolBars(const std::vector<std::pair<int, wxString>>& bars);
    std::function<bool(int toolbarId, int command, bool add)> onToolBarChange;
    // 0 all commands, then one a menu of the menu bar, then the built-in menus.
    void ShowOptionCategory(int index);
    wxArrayString OptionCategories() const { return m_optionCategory->GetStrings(); }
    bool SelectOptionCommand(int commandId);  // false when the category does not list it
    bool SelectToolBar(int toolbarId);
    bool AddToToolBar();  // the selected command onto the selected toolbar
    bool RemoveFromToolBar();

  private:
    struct Command {
        int id;
        wxString text;
        wxString keys;
    };
    void OnCommandSelected(wxCommandEvent&);
    void OnAssign(wxCommandEvent&);

    std::vector<std::vector<Command>> m_categories;  // [0] all commands
    wxChoice* m_category = nullptr;
    wxListBox* m_commands = nullptr;
    wxTextCtrl* m_keys = nullptr;
    wxCheckBox* m_toolTips = nullptr;
    wxCheckBox* m_shortcutTips = nullptr;
    std::vector<int> m_listed;  // command ids of the list's rows
    wxChoice* m_optionCategory = nullptr;
    wxListBox* m_optionCommands = nullptr;
    wxChoice* m_toolBar = nullptr;
    std::vector<int> m_optionListed;
    std::vector<int> m_toolBarIds;
    bool ChangeSelectedTool(bool add);
    std::map<int, wxString> m_changes;
};

}  // namespace vk
