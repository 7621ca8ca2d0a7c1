/*
 * Answers a message box from the first source that applies: an installed responder, then the log
 * file named by the environment, then a real wx box. The responder is one function for the whole
 * process, guarded by g_mutex. Posting from another thread ends in the same path, only later and
 * on the GUI thread. CScriptedMessageBoxes installs itself as that responder and keeps its script
 * and its record under a mutex of its own.
 */
#include "platform/ui/MessageBox.h"

#include <wx/app.h>
#include <wx/ffile.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>

#include <cstdlib>

namespace {
std::mutex g_mutex;
MessageBoxResponder g_responder;

// VELKORKM_MESSAGEBOX_LOG lets a test drive the real program without anyone at the screen: boxes are
// appended to that file (caption, tab, text) and answered with their default answer.
bool LogToFile(const wxString& text, const wxString& caption, long style, int& answer) {
    const char* path = std::getenv("VELKORKM_MESSAGEBOX_LOG");
    if (!path || !*path)
        return false;
    wxFFile f(wxString::FromUTF8(path), "a");
    if (f.IsOpened()) {
        wxString line = caption + "\t" + text;
        // Each box stays one line of the log: a line feed in the text becomes a backslash and an
        // n.
        line.Replace("\n", "\\n");
        f.Write(line + "\n", wxConvUTF8);
    }
    // The box counts as answered even when the log cannot be opened, so a run without a user does
    // not stop at a real box.
    answer = DefaultMessageBoxAnswer(style);
    return true;
}
}  // namespace

int DefaultMessageBoxAnswer(long style) {
    if (style & wxOK)
        return wxOK;
    // wxYES_NO contains wxYES, so a Yes/No box answers wxYES, with or without wxCANCEL.
    if (style & wxYES)
        return wxYES;
    if (style & wxCANCEL)
        return wxCANCEL;
    return wxOK;
}

int VkMessageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent) {
    // The copy is called after the lock is released. A responder may therefore raise another box
    // or replace itself without locking g_mutex twice, which std::mutex does not allow.
    MessageBoxResponder responder;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        responder = g_responder;
    }
    wxString shownCaption = caption;
    if (shownCaption.empty() && wxTheApp)
        shownCaption = wxTheApp->GetAppDisplayName();
    if (responder)
        return responder(text, shownCaption, style);
    int answer = 0;
    if (LogToFile(text, shownCaption, style, answer))
        return answer;
    return wxMessageBox(text, shownCaption, style, parent);
}

void VkPostMessageBox(const wxString& text, const wxString& caption, long style) {
    // Without an application object there is no event queue to post to, so the box is handled on
    // the calling thread.
    if (wxIsMainThread() || !wxTheApp) {
        VkMessageBox(text, caption, style);
        return;
    }
    // Plain copies: the texts must not share a buffer with the caller's thread.
    wxTheApp->CallAfter([text = text.ToStdWstring(), caption = caption.ToStdWstring(), style] {
        VkMessageBox(text, caption, style);
    });
}

void SetMessageBoxResponder(MessageBoxResponder responder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_responder = std::move(responder);
}

CScriptedMessageBoxes::CScriptedMessageBoxes() {
    SetMessageBoxResponder([this](const wxString& text, const wxString& caption, long style) {
        return Respond(text, caption, style);
    });
}

CScriptedMessageBoxes::~CScriptedMessageBoxes() {
    SetMessageBoxResponder({});
}

void CScriptedMessageBoxes::Answer(int answer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers.push_back(answer);
}

std::vector<CScriptedMessageBoxes::Box> CScriptedMessageBoxes::Shown() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shown;
}

size_t CScriptedMessageBoxes::Count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shown.size();
}

void CScriptedMessageBoxes::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shown.clear();
    m_answers.clear();
}

int CScriptedMessageBoxes::Respond(const wxString& text, const wxString& caption, long style) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shown.push_back({text, caption, style});
    // After Answer(wxNO), two Yes/No boxes get wxNO and then the default wxYES.
    if (m_answers.empty())
        return DefaultMessageBoxAnswer(style);
    int a = m_answers.front();
    m_answers.pop_front();
    return a;
}
