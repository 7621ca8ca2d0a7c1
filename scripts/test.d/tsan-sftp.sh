#!/usr/bin/env bash
# Builds the SFTP tests (sshd, scripted helper) and the helper programs with ThreadSanitizer in a
# folder of their own and runs them; any data race fails the step.
exec bash "$(dirname "$0")/../tsan-step" sftp tsan-sftp sftp_tsan_tests
