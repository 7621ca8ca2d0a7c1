#include "platform/ui/ModalDialog.h"

#include <wx/dialog.h>

#include <cstdlib>

namespace {
ModalDialogResponder& Responder() {
    static ModalDialogResponder responder;
    return responder;
}
}  // namespace

int VkShowModal(wxDialog& dialog) {
    if (ModalDialogResponder responder = Responder())
        return responder(dialog);
    // A program driven without anyone at the screen (its message boxes go to a log) cannot wait
    // for a dialog nobody will close.
    if (const char* log = std::getenv("VELKORKM_MESSAGEBOX_LOG"); log && *log)
        return wxID_CANCEL;
    return dialog.ShowModal();
}

void SetModalDialogResponder(ModalDialogResponder responder) {
    Responder() = std::move(responder);
}

CScopedModalDialogResponder::CScopedModalDialogResponder(ModalDialogResponder responder)
    : m_previous(Responder()) {
    Responder() = std::move(responder);
}

CScopedModalDialogResponder::~CScopedModalDialogResponder() {
    Responder() = std::move(m_previous);
}

void VkEndDialog(wxDialog& dialog, int returnCode) {
    if (dialog.IsModal()) {
        dialog.EndModal(returnCode);
        return;
    }
    dialog.SetReturnCode(returnCode);
    dialog.Hide();
}
