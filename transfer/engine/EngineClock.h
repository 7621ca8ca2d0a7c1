// The calendar clock of the engine (whole seconds): entry times of listings and the age of cached
// listings. Tests replace the source to move time without waiting.
#pragma once
#include <ctime>

using EngineTimeSource = std::time_t (*)();

std::time_t EngineTimeNow();
// Null restores the system clock.
void SetEngineTimeSource(EngineTimeSource source);
