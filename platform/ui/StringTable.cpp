/*
 * Hands the texts of the core string table out as wxString.
 */
#include "platform/ui/StringTable.h"

#include "platform/core/ResourceStrings.h"

wxString LoadResString(UINT id) {
    return wxString(LoadResourceString(id));
}

bool HasResString(UINT id) {
    return HasResourceString(id);
}
