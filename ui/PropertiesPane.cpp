#include "ui/PropertiesPane.h"

bool CPropertiesPane::CreatePane(wxWindow* parent) {
    return Create(parent, wxID_ANY);
}
