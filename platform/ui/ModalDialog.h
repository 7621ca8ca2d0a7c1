// Every modal dialog of the client runs through VkShowModal so that tests can drive it: the
// responder gets the dialog (not yet shown) and gives the answer ShowModal would give.
#pragma once
#include <functional>

class wxDialog;

int VkShowModal(wxDialog& dialog);

// Replaces the modal runs; an empty function restores them. A responder typically shows the dialog,
// works its controls, pumps events until the dialog is done and answers its return code.
using ModalDialogResponder = std::function<int(wxDialog& dialog)>;
void SetModalDialogResponder(ModalDialogResponder responder);

// Installs a responder for its lifetime and restores the previous one afterwards.
class CScopedModalDialogResponder {
  public:
    explicit CScopedModalDialogResponder(ModalDialogResponder responder);
    ~CScopedModalDialogResponder();
    CScopedModalDialogResponder(const CScopedModalDialogResponder&) = delete;
    CScopedModalDialogResponder& operator=(const CScopedModalDialogResponder&) = delete;

  private:
    ModalDialogResponder m_previous;
};

// Ends a dialog with its return code, whether it runs modally or was shown by a responder.
void VkEndDialog(wxDialog& dialog, int returnCode);
