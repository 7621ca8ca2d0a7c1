// The updater program object: starts the download library, runs the update dialog as its only
// window and ends when the dialog is gone.
#pragma once
#include <wx/app.h>

class CUpdateApp : public wxApp {
  public:
    bool OnInit() override;
    int OnExit() override;
};
