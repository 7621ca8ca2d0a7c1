// The program's string table: texts looked up by their numeric id. The texts themselves are in
// resources/strings/StringTable.inc (platform/core/ResourceStrings.h holds the table itself).
#pragma once
#include <wx/string.h>

#include "platform/core/WinTypes.h"

// The text of an id; empty when the table has no such id (as loading a missing string does).
wxString LoadResString(UINT id);
bool HasResString(UINT id);

// Ids the start-up and the main frame refer to by name.
constexpr UINT IDS_APP_TITLE = 57344;   // application name, also the registry key below the company
constexpr UINT IDS_SOCKET_INIT = 6000;  // Winsock refused to start
constexpr UINT IDR_MAINFRAME = 115;     // main frame and send window resource
constexpr UINT IDR_DOCUMENT = 116;      // the three document templates
