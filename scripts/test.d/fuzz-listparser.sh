#!/usr/bin/env bash
# Fuzzes the FTP listing parser for a bounded time (VK_FUZZ_SECONDS, default 60) in a clang build of
# its own beside the main one; the corpus starts from the listing fixture tables.
set -euo pipefail
source "$(dirname "$0")/../fuzz-common.bash"
fuzz_build listparser_fuzz
# One seed per fixture case: a settings byte for the case's server type and a chunk byte, then its
# listing lines.
python3 - "$top/tests/fixtures/listings" "$work/corpus" <<'PY'
import os, sys
src, out = sys.argv[1], sys.argv[2]
types = {0x1000: 0, 0x1001: 1, 0x1010: 2, 0x1020: 3}

def unescape(s):
    b, i = bytearray(), 0
    while i < len(s):
        if s[i] == '\\' and i + 1 < len(s):
            n = s[i + 1]
            if n in 't0\\':
                b += {'t': b'\t', '0': b'\0', '\\': b'\\'}[n]
                i += 2
                continue
            if n == 'x':
                b.append(int(s[i + 2:i + 4], 16))
                i += 4
                continue
        b += s[i].encode()
        i += 1
    return bytes(b)

count = 0
for name in sorted(os.listdir(src)):
    if not name.endswith('.listing'):
        continue
    stype, lines = 0x1000, []

    def flush():
        global count
        if lines:
            head = bytes([types.get(stype, 0) | 0x40, 7 * count % 64])
            with open(os.path.join(out, '%s-%03d' % (name, count)), 'wb') as f:
                f.write(head + b'\n'.join(lines) + b'\n')
            count += 1
        lines.clear()

    for raw in open(os.path.join(src, name), encoding='utf-8'):
        raw = raw.rstrip('\n')
        if raw.startswith('@type'):
            flush()
            stype = int(raw.split()[1], 0)
        elif raw.startswith('<'):
            lines.append(unescape(raw[2:] if raw.startswith('< ') else raw[1:]))
        elif not raw.strip():
            flush()
    flush()
print('fuzz-listparser: %d seeds' % count)
PY
fuzz_run tests/fuzz/listparser/listparser_fuzz fuzz-listparser "${VK_FUZZ_SECONDS:-60}" 8192
