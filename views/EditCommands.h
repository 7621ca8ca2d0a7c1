// What the rich-text and text views share: the clipboard and undo commands of their menus, the
// find and replace dialog, and writing a file in place of the old one.
#pragma once
#include <wx/event.h>
#include <wx/fdrepdlg.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <functional>
#include <string>

namespace edit_ids {
constexpr int ID_UNDO = 57643;
constexpr int ID_CUT = 57635;
constexpr int ID_COPY = 57634;
constexpr int ID_PASTE = 57637;
constexpr int ID_SELECT_ALL = 57642;
}  // namespace edit_ids

// Runs undo, cut, copy, paste or select-all on the text; false for any other command.
bool RunEditCommand(wxTextEntryBase& text, int id);
// Enables those commands as the text allows them; false for any other command.
bool UpdateEditCommand(wxTextEntryBase& text, wxUpdateUIEvent& event);

// The "确定" (default) and "取消" buttons of a dialog of the views.
wxSizer* CreateOkCancelButtons(wxWindow* dialog);

// Writes bytes to path through a temporary file beside it (no link followed), fsynced and renamed
// over the old file; false, and the old file as it was, when it cannot be written.
bool WriteFileReplacing(const wxString& path, const std::string& bytes);

// The find and replace dialog of a view: one at a time, its options kept for the next search.
// The view says how it searches and replaces; the dialog's buttons run that.
class CFindReplaceHost {
  public:
    struct Actions {
        std::function<bool(const wxString& text, int flags)> find;  // wxFR_ flags; selects the match
        std::function<wxString()> selectedText;
        std::function<void(const wxString& replacement)> replaceSelection;
        std::function<void(const wxString& text, const wxString& replacement, int flags)> replaceAll;
        std::function<bool()> editable;
    };
    CFindReplaceHost(wxWindow* view, Actions actions);
    ~CFindReplaceHost();
    CFindReplaceHost(const CFindReplaceHost&) = delete;
    CFindReplaceHost& operator=(const CFindReplaceHost&) = delete;
    // Opens the find (or the replace) dialog; a selection of one line becomes the search text.
    void Show(bool replace);
    wxFindReplaceData& Data() { return m_data; }
    wxFindReplaceDialog* Dialog() const { return m_pDialog; }

  private:
    void OnEvent(wxFindDialogEvent& event);
    wxWindow* m_view;
    Actions m_actions;
    wxFindReplaceData m_data;
    wxFindReplaceDialog* m_pDialog = nullptr;
};
