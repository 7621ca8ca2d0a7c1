/*
 * Holds the engine's replaceable clock in one atomic pointer, so threads can read the time while
 * another swaps it.
 */
#include "transfer/engine/EngineClock.h"

#include <atomic>

namespace {
std::atomic<EngineTimeSource> g_source{nullptr};
}

std::time_t EngineTimeNow() {
    EngineTimeSource source = g_source.load(std::memory_order_acquire);
    return source ? source() : std::time(nullptr);
}

void SetEngineTimeSource(EngineTimeSource source) {
    g_source.store(source, std::memory_order_release);
}
