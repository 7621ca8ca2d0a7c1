#!/usr/bin/env bash
# Fuzzes the knowledge-base receive framing (reads of any size, loops stopped early as a close under
# a handler does) and the received-field decipher for a bounded time (VK_FUZZ_SECONDS, default 20) in
# the clang build beside the main one; seeds are a few packets of the library service.
set -euo pipefail
source "$(dirname "$0")/../fuzz-common.bash"
fuzz_build kbframing_fuzz
python3 - "$work/corpus" <<'PY'
import os, struct, sys
out = sys.argv[1]
packets = [struct.pack('<HI', 0x2001, 708) + bytes(702), struct.pack('<HI', 0, 6),
           struct.pack('<HI', 0x3000, 20) + bytes(14), struct.pack('<HI', 0x2002, 5000)]
for mode in (0x00, 0x21, 0x63, 0x1F):
    with open(os.path.join(out, 'seed-%02x' % mode), 'wb') as f:
        f.write(bytes([mode]) + b''.join(packets) * 3)
PY
fuzz_run bin/kbframing_fuzz fuzz-kbframing "${VK_FUZZ_SECONDS:-20}" 8192
