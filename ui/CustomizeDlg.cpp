/*
 * Builds a two-page dialog from the menu bar, one page for shortcuts and one for toolbar buttons.
 * Both pages draw on m_categories: index 0 holds the commands of all menus, then comes one entry
 * per menu, and last the menus themselves as toolbar entries. Each list box has a vector of ids
 * filled in the same order, which turns a selected row back into a command. Shortcut edits are
 * only collected in m_changes, while toolbar edits go to onToolBarChange at once. SetToolBars must
 * supply the bars before a button can be added or removed.
 */
#include "ui/CustomizeDlg.h"

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/log.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "ui/FrameMenus.h"

namespace vk {

namespace {

// Flattens a menu depth-first: a submenu contributes its items at its own place but no entry for
// itself, and separators are dropped. Results are appended, so the caller passes an empty vector.
// The item pointers still belong to the menu.
void Collect(wxMenu* menu, std::vector<std::pair<int, wxMenuItem*>>& out) {
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (item->IsSubMenu())
            Collect(item->GetSubMenu(), out);
        else if (!item->IsSeparator())
            out.push_back({CommandOf(item->GetId()), item});
    }
}

}  // namespace

CCustomizeDlg::CCustomizeDlg(wxWindow* parent, wxMenuBar* menus, bool toolTips)
    : wxDialog(parent, wxID_ANY, wxS("自定义"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    wxArrayString names;
    names.push_back(wxS("所有命令"));
    // Category 0 must exist before the loop, which adds to it for each command. From here names
    // and m_categories grow together, so a position in the choice is also a category index.
    m_categories.emplace_back();
    // A null menu bar is accepted and leaves the categories without commands.
    for (size_t i = 0; menus && i < menus->GetMenuCount(); ++i) {
        std::vector<std::pair<int, wxMenuItem*>> items;
        Collect(menus->GetMenu(i), items);
        std::vector<Command> commands;
        for (const auto& [id, item] : items) {
            // The label is split at the tab: "&Save\tCtrl+S" gives the text "Save" and the keys
            // "Ctrl+S". A label without a tab gives empty keys.
            Command c{id, wxMenuItem::GetLabelText(item->GetItemLabel()),
                      item->GetItemLabel().AfterFirst('\t')};
            commands.push_back(c);
            m_categories[0].push_back(c);
        }
        m_categories.push_back(commands);
        names.push_back(wxMenuItem::GetLabelText(menus->GetMenuLabel(i)));
    }

    auto* book = new wxNotebook(this, wxID_ANY);
    auto* keyboard = new wxPanel(book);
    m_category = new wxChoice(keyboard, wxID_ANY, wxDefaultPosition, wxDefaultSize, names);
    m_commands = new wxListBox(keyboard, wxID_ANY, wxDefaultPosition, wxSize(260, 220));
    m_keys = new wxTextCtrl(keyboard, wxID_ANY);
    auto* assign = new wxButton(keyboard, wxID_ANY, wxS("指定"));
    auto* ks = new wxBoxSizer(wxVERTICAL);
    ks->Add(new wxStaticText(keyboard, wxID_ANY, wxS("类别:")), 0, wxALL, 4);
    ks->Add(m_category, 0, wxEXPAND | wxLEFT | wxRIGHT, 4);
    ks->Add(new wxStaticText(keyboard, wxID_ANY, wxS("命令:")), 0, wxALL, 4);
    ks->Add(m_commands, 1, wxEXPAND | wxLEFT | wxRIGHT, 4);
    ks->Add(new wxStaticText(keyboard, wxID_ANY, wxS("快捷键 (例如 Ctrl+S):")), 0, wxALL, 4);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(m_keys, 1, wxRIGHT, 4);
    row->Add(assign);
    ks->Add(row, 0, wxEXPAND | wxALL, 4);
    keyboard->SetSizer(ks);
    book->AddPage(keyboard, wxS("键盘"));

    // The built-in menus: each menu of the menu bar as one entry that a toolbar button opens.
    std::vector<Command> builtIn;
    // The id encodes the menu's position in the bar, so the third menu gets IDM_MENU_TOOL_FIRST +
    // 2.
    for (size_t i = 0; menus && i < menus->GetMenuCount(); ++i)
        builtIn.push_back({IDM_MENU_TOOL_FIRST + static_cast<int>(i),
                           wxMenuItem::GetLabelText(menus->GetMenuLabel(i)), wxString()});
    // Has to stay the last category, because ShowCategory leaves out the last index. With 8 menus,
    // 0 is all commands, 1 to 8 are the menus and 9 is this one.
    m_categories.push_back(builtIn);
    // A copy gets the extra name, so the keyboard page's choice doesn't offer a category that
    // ShowCategory would refuse.
    wxArrayString optionNames = names;
    optionNames.push_back(wxS("内置菜单"));

    auto* options = new wxPanel(book);
    m_toolTips = new wxCheckBox(options, wxID_ANY, wxS("在工具栏上显示屏幕提示"));
    m_toolTips->SetValue(toolTips);
    m_shortcutTips = new wxCheckBox(options, wxID_ANY, wxS("在屏幕提示中显示快捷键"));
    m_optionCategory = new wxChoice(options, wxID_ANY, wxDefaultPosition, wxDefaultSize, optionNames);
    m_optionCommands = new wxListBox(options, wxID_ANY, wxDefaultPosition, wxSize(260, 160));
    m_toolBar = new wxChoice(options, wxID_ANY);
    auto* add = new wxButton(options, wxID_ANY, wxS("添加到工具栏"));
    auto* remove = new wxButton(options, wxID_ANY, wxS("从工具栏移除"));
    auto* os = new wxBoxSizer(wxVERTICAL);
    os->Add(m_toolTips, 0, wxALL, 6);
    os->Add(m_shortcutTips, 0, wxLEFT | wxRIGHT | wxBOTTOM, 6);
    os->Add(new wxStaticText(options, wxID_ANY, wxS("类别:")), 0, wxLEFT | wxRIGHT | wxTOP, 6);
    os->Add(m_optionCategory, 0, wxEXPAND | wxLEFT | wxRIGHT, 6);
    os->Add(new wxStaticText(options, wxID_ANY, wxS("命令:")), 0, wxLEFT | wxRIGHT | wxTOP, 6);
    os->Add(m_optionCommands, 1, wxEXPAND | wxLEFT | wxRIGHT, 6);
    os->Add(new wxStaticText(options, wxID_ANY, wxS("工具栏:")), 0, wxLEFT | wxRIGHT | wxTOP, 6);
    auto* barRow = new wxBoxSizer(wxHORIZONTAL);
    barRow->Add(m_toolBar, 1, wxRIGHT, 4);
    barRow->Add(add, 0, wxRIGHT, 4);
    barRow->Add(remove);
    os->Add(barRow, 0, wxEXPAND | wxALL, 6);
    options->SetSizer(os);
    book->AddPage(options, wxS("选项"));
    m_optionCategory->Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) { ShowOptionCategory(e.GetSelection()); });
    // The bell covers both a missing selection and a change the callback turned down.
    add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (!AddToToolBar())
            wxBell();
    });
    remove->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (!RemoveFromToolBar())
            wxBell();
    });

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(book, 1, wxEXPAND | wxALL, 6);
    top->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 6);
    SetSizerAndFit(top);

    m_category->Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) { ShowCategory(e.GetSelection()); });
    m_commands->Bind(wxEVT_LISTBOX, &CCustomizeDlg::OnCommandSelected, this);
    assign->Bind(wxEVT_BUTTON, &CCustomizeDlg::OnAssign, this);
    // Setting a choice's selection in code sends no event, so both pages are filled by hand. This
    // must come after the built-in category was added: with no menus, ShowCategory(0) would
    // otherwise take the only category for the one it skips.
    ShowCategory(0);
    ShowOptionCategory(0);
}

void CCustomizeDlg::ShowCategory(int index) {
    // The keyboard page has no built-in menus: they have no shortcut of their own.
    if (index < 0 || index >= static_cast<int>(m_categories.size()) - 1)
        return;
    m_category->SetSelection(index);
    m_commands->Clear();
    // Cleared and refilled along with the list box, since OnCommandSelected and AssignKeys use the
    // row number as an index into it.
    m_listed.clear();
    for (const Command& c : m_categories[static_cast<size_t>(index)]) {
        m_commands->Append(c.text);
        m_listed.push_back(c.id);
    }
    // Refilling drops the selection, so keys of the previous command must not stay in the field.
    m_keys->Clear();
}

// Searches only the category now shown and returns false for a command listed elsewhere; call
// ShowCategory first to switch.
bool CCustomizeDlg::SelectCommand(int commandId) {
    for (size_t i = 0; i < m_listed.size(); ++i) {
        if (m_listed[i] != commandId)
            continue;
        m_commands->SetSelection(static_cast<int>(i));
        wxCommandEvent e;
        // A selection made in code raises no list box event, so the handler is called directly. It
        // ignores its argument, which is why an empty event will do.
        OnCommandSelected(e);
        return true;
    }
    return false;
}

void CCustomizeDlg::OnCommandSelected(wxCommandEvent&) {
    const int row = m_commands->GetSelection();
    if (row == wxNOT_FOUND)
        return;
    const int id = m_listed[static_cast<size_t>(row)];
    // A key assigned in this dialog takes precedence over the one in the menu label. This also
    // holds for an empty one, which shows that the shortcut was removed.
    auto changed = m_changes.find(id);
    if (changed != m_changes.end())
        return m_keys->SetValue(changed->second);
    // Category 0 covers the commands of every menu, so the lookup works whichever category is
    // shown.
    for (const Command& c : m_categories[0])
        if (c.id == id)
            m_keys->SetValue(c.keys);
}

// Stages a shortcut for the selected command. On failure neither m_changes nor the field is
// touched, so an earlier assignment stays in force.
bool CCustomizeDlg::AssignKeys(const wxString& keys) {
    const int row = m_commands->GetSelection();
    if (row == wxNOT_FOUND)
        return false;
    const wxString k = keys.Strip(wxString::both);
    // Silences wxWidgets log output until the function returns; a bad key text is reported through
    // the result instead.
    wxLogNull quiet;
    wxAcceleratorEntry entry;
    // Empty text skips the parse and is stored as a removal. "  Ctrl+S " is first trimmed to
    // "Ctrl+S", then parsed and stored in that form.
    if (!k.empty() && !entry.FromString(k))
        return false;
    // Keyed by command id, so a second assignment replaces the first and a command listed in
    // several categories shows the same keys in each.
    m_changes[m_listed[static_cast<size_t>(row)]] = k;
    m_keys->SetValue(k);
    return true;
}

// Replaces the whole choice and its ids. An empty vector leaves no bar selected, and
// ChangeSelectedTool then returns false.
void CCustomizeDlg::SetToolBars(const std::vector<std::pair<int, wxString>>& bars) {
    m_toolBar->Clear();
    m_toolBarIds.clear();
    for (const auto& [id, title] : bars) {
        m_toolBar->Append(title);
        m_toolBarIds.push_back(id);
    }
    if (!bars.empty())
        m_toolBar->SetSelection(0);
}

void CCustomizeDlg::ShowOptionCategory(int index) {
    // Unlike on the keyboard page, the last category is allowed here, because a menu can be placed
    // on a toolbar.
    if (index < 0 || index >= static_cast<int>(m_categories.size()))
        return;
    m_optionCategory->SetSelection(index);
    m_optionCommands->Clear();
    m_optionListed.clear();
    for (const Command& c : m_categories[static_cast<size_t>(index)]) {
        m_optionCommands->Append(c.text);
        m_optionListed.push_back(c.id);
    }
}

// Looks only in the category now listed. No handler has to be called, as the selection is read
// when a button is pressed.
bool CCustomizeDlg::SelectOptionCommand(int commandId) {
    for (size_t i = 0; i < m_optionListed.size(); ++i)
        if (m_optionListed[i] == commandId) {
            m_optionCommands->SetSelection(static_cast<int>(i));
            return true;
        }
    return false;
}

// An unknown id leaves the current toolbar selected.
bool CCustomizeDlg::SelectToolBar(int toolbarId) {
    for (size_t i = 0; i < m_toolBarIds.size(); ++i)
        if (m_toolBarIds[i] == toolbarId) {
            m_toolBar->SetSelection(static_cast<int>(i));
            return true;
        }
    return false;
}

// False means that no command or no toolbar is selected, that no callback is set, or that the
// callback itself returned false. The change is passed on immediately and isn't recorded in the
// dialog, unlike a shortcut.
bool CCustomizeDlg::ChangeSelectedTool(bool add) {
    const int row = m_optionCommands->GetSelection();
    const int bar = m_toolBar->GetSelection();
    if (row == wxNOT_FOUND || bar == wxNOT_FOUND || !onToolBarChange)
        return false;
    return onToolBarChange(m_toolBarIds[static_cast<size_t>(bar)], m_optionListed[static_cast<size_t>(row)],
                           add);
}

bool CCustomizeDlg::AddToToolBar() {
    return ChangeSelectedTool(true);
}

bool CCustomizeDlg::RemoveFromToolBar() {
    return ChangeSelectedTool(false);
}

void CCustomizeDlg::OnAssign(wxCommandEvent&) {
    // After a refused key the typed text stays in the field and can be corrected.
    if (!AssignKeys(m_keys->GetValue()))
        wxBell();
}

}  // namespace vk
