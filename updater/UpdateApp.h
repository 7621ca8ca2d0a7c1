// The updater program object: starts the download library, runs the update dialog as its only
// window and ends when the dialog is gone.
#pragma once
#include <wx/app.h>

class CUpdateApp : public wxApp {
  public:
    // Runs the whole program: the dialog's modal loop is the only loop.
    bool OnInit() override;
    // Nothing is left to run once the dialog is gone; the program ends with this code.
    int OnRun() override { return m_exitCode; }
    int OnExit() override;

  private:
    int m_exitCode = 0;
};
