// The updater program UpdateVelkorWU.
#include "updater/UpdateApp.h"

wxIMPLEMENT_APP(CUpdateApp);
