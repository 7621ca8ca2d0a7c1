#!/usr/bin/env bash
# Builds the engine-core tests (directory cache, engine threads, thread loop) with ThreadSanitizer in a
# folder of their own and runs them; any data race fails the step.
exec bash "$(dirname "$0")/../tsan-step" engine_core tsan-engine-core engine_core_tsan_tests
