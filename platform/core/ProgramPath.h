// The running program's own path and folder (from /proc/self/exe). Tests running the client's code
// inside a test program set the path the client should believe it runs from.
#pragma once
#include <string>

std::wstring GetModuleFilePath();             // full path of the program
std::wstring GetProgramFolder();              // its folder, with a trailing "/"
void SetModuleFilePathForTests(const std::wstring& path);  // empty restores the real path
