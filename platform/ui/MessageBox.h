// Every message box of the client goes through VkMessageBox so that tests can answer them. Styles and
// answers are wx's (wxOK, wxYES_NO, wxCANCEL, wxICON_*; answers wxOK, wxYES, wxNO, wxCANCEL).
#pragma once
#include <wx/string.h>

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

class wxWindow;

// Shows the box (or hands it to the installed responder) and gives the answer. An empty caption
// shows the application title, as the original boxes did.
int VkMessageBox(const wxString& text, const wxString& caption = wxString(), long style = wxOK | wxCENTRE,
                 wxWindow* parent = nullptr);

// A box that tells and asks nothing, raised on any thread: shown at once on the GUI thread, else
// queued to it (wx may be called on the GUI thread only); nobody waits for it.
void VkPostMessageBox(const wxString& text, const wxString& caption = wxString(),
                      long style = wxOK | wxCENTRE);

// Replaces the real boxes: the responder gets text, caption and style and gives the answer.
// An empty function restores the real boxes.
using MessageBoxResponder = std::function<int(const wxString& text, const wxString& caption, long style)>;
void SetMessageBoxResponder(MessageBoxResponder responder);

// The answer a box gives when nobody is there to press a button: OK, else Yes, else the first button.
int DefaultMessageBoxAnswer(long style);

// A responder for tests: records every box and answers from a script of answers, then with the
// default answer. Installs itself on construction and restores the real boxes on destruction.
class CScriptedMessageBoxes {
  public:
    struct Box {
        wxString text;
        wxString caption;
        long style = 0;
    };
    CScriptedMessageBoxes();
    ~CScriptedMessageBoxes();
    CScriptedMessageBoxes(const CScriptedMessageBoxes&) = delete;
    CScriptedMessageBoxes& operator=(const CScriptedMessageBoxes&) = delete;

    void Answer(int answer);  // the next box not yet shown gets this answer
    std::vector<Box> Shown() const;
    size_t Count() const;
    void Clear();

  private:
    int Respond(const wxString& text, const wxString& caption, long style);
    mutable std::mutex m_mutex;
    std::deque<int> m_answers;
    std::vector<Box> m_shown;
};
