// Starting another program the way the shell's "open" verb starts one: no arguments, detached from
// the caller (its own session, not the caller's child), so that the caller may end at once.
#pragma once
#include <string>

// True once the program runs (its image was loaded); false with the reason otherwise.
bool StartProgram(const std::string& path, std::string& error);
