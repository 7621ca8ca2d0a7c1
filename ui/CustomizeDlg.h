// The customisation sheet of the command bars: a keyboard page that gives a command of the menu bar
// its shortcut, and an options page. What it changes is kept in the layout file's "Shortcuts" and
// "Options" sections.
#pragma once
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <map>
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
    std::vector<int> m_listed;  // command ids of the list's rows
    std::map<int, wxString> m_changes;
};

}  // namespace vk
