#!/usr/bin/env bash
# Builds the options, socket kit and FTP logon tests with ThreadSanitizer in a
# folder of their own and runs them; any data race fails the step.
exec bash "$(dirname "$0")/../tsan-step" ftp tsan-ftp ftp_tsan_tests
