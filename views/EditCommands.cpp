/*
 * Gives the editing views their shared edit commands, search dialog and file replacement. One
 * switch runs a command and another sets its enabled state, both keyed by the same ids. The find
 * host turns dialog events into calls of the functions its view supplied, and keeps the search
 * text and options from one dialog to the next.
 */
#include "views/EditCommands.h"

#include <fcntl.h>
#include <unistd.h>
#include <wx/button.h>

#include <cstdio>

using namespace edit_ids;

wxSizer* CreateOkCancelButtons(wxWindow* dialog) {
    auto* buttons = new wxStdDialogButtonSizer;
    auto* ok = new wxButton(dialog, wxID_OK, wxS("确定"));
    ok->SetDefault();
    buttons->AddButton(ok);
    buttons->AddButton(new wxButton(dialog, wxID_CANCEL, wxS("取消")));
    buttons->Realize();
    return buttons;
}

// True means the id was one of these commands, not that the text changed: undo with nothing to
// undo still answers true.
bool RunEditCommand(wxTextEntryBase& text, int id) {
    switch (id) {
        case ID_UNDO:
            text.Undo();
            return true;
        case ID_CUT:
            text.Cut();
            return true;
        case ID_COPY:
            text.Copy();
            return true;
        case ID_PASTE:
            text.Paste();
            return true;
        case ID_SELECT_ALL:
            text.SelectAll();
            return true;
        default:
            return false;
    }
}

bool UpdateEditCommand(wxTextEntryBase& text, wxUpdateUIEvent& event) {
    switch (event.GetId()) {
        case ID_UNDO:
            event.Enable(text.CanUndo());
            return true;
        case ID_CUT:
            event.Enable(text.CanCut());
            return true;
        case ID_COPY:
            event.Enable(text.CanCopy());
            return true;
        case ID_PASTE:
            event.Enable(text.CanPaste());
            return true;
        case ID_SELECT_ALL:
            event.Enable(true);
            return true;
        default:
            return false;
    }
}

bool WriteFileReplacing(const wxString& path, const std::string& bytes) {
    const std::string target = path.utf8_string();
    const std::string temp = target + ".part";
    // The temporary file lies in the target's folder, so the rename stays within one file system
    // and swaps the file in one step. O_TRUNC clears what an earlier interrupted write left there.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as failure; empty bytes pass, as 0 equals 0. The sync precedes the
    // rename so that the target's name is not given to contents still waiting to reach the disk.
    const bool ok =
        ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || std::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

CFindReplaceHost::CFindReplaceHost(wxWindow* view, Actions actions)
    : m_view(view), m_actions(std::move(actions)) {
    m_data.SetFlags(wxFR_DOWN);
    // The dialog passes its events on to its parent, the view, so binding once here serves each
    // dialog that Show makes.
    for (auto type :
         {wxEVT_FIND, wxEVT_FIND_NEXT, wxEVT_FIND_REPLACE, wxEVT_FIND_REPLACE_ALL, wxEVT_FIND_CLOSE})
        view->Bind(type, &CFindReplaceHost::OnEvent, this);
}

CFindReplaceHost::~CFindReplaceHost() {
    if (m_pDialog)
        m_pDialog->Destroy();
}

void CFindReplaceHost::Show(bool replace) {
    if (m_pDialog) {
        // A dialog's kind is fixed when it is made: the same kind is only raised, the other kind
        // is destroyed and made anew.
        if (((m_pDialog->GetWindowStyle() & wxFR_REPLACEDIALOG) != 0) == replace) {
            m_pDialog->Raise();
            return;
        }
        m_pDialog->Destroy();
        m_pDialog = nullptr;
    }
    const wxString selected = m_actions.selectedText ? m_actions.selectedText() : wxString();
    if (!selected.empty() && !selected.Contains(wxS("\n")))
        m_data.SetFindString(selected);
    m_pDialog = new wxFindReplaceDialog(m_view, &m_data, replace ? wxS("替换") : wxS("查找"),
                                        replace ? wxFR_REPLACEDIALOG : 0);
    m_pDialog->Show();
}

void CFindReplaceHost::OnEvent(wxFindDialogEvent& event) {
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_FIND_CLOSE) {
        if (m_pDialog)
            m_pDialog->Destroy();
        m_pDialog = nullptr;
        return;
    }
    const wxString text = event.GetFindString();
    const int flags = event.GetFlags();
    if (type == wxEVT_FIND || type == wxEVT_FIND_NEXT) {
        if (!m_actions.find(text, flags))
            wxBell();
        return;
    }
    if (text.empty() || (m_actions.editable && !m_actions.editable()))
        return;
    if (type == wxEVT_FIND_REPLACE) {
        // The selection is replaced when it is the text searched for, then the next one is found.
        const wxString s = m_actions.selectedText ? m_actions.selectedText() : wxString();
        // Searching "cat" without match-case while "Cat" is selected replaces it and moves on;
        // with match-case, or with nothing selected, the click only finds the next match.
        if (!s.empty() && ((flags & wxFR_MATCHCASE) ? s == text : s.CmpNoCase(text) == 0))
            m_actions.replaceSelection(event.GetReplaceString());
        if (!m_actions.find(text, flags))
            wxBell();
        return;
    }
    m_actions.replaceAll(text, event.GetReplaceString(), flags);
}
