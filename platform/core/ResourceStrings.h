// The program's string table for code without a GUI: texts looked up by their numeric id. The texts
// are in resources/strings/StringTable.inc, one VK_STRING(id, "text") line per entry; the GUI's
// LoadResString reads the same table.
#pragma once
#include <string>
#include <vector>

#include "platform/core/WinTypes.h"

// The text of an id; empty when the table has no such id (as loading a missing string does).
std::wstring LoadResourceString(UINT id);
bool HasResourceString(UINT id);
// Every id of the table, ascending.
std::vector<UINT> ResourceStringIds();
