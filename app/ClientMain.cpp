// The program VelkorKm_Client.
#include "app/KelmarApp.h"

wxIMPLEMENT_APP(CKelmarApp);
