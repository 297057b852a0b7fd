#!/usr/bin/env python3
"""The bits the message layout paints for every signal of a generated DBC with CAN FD messages
(tool_harness candb --layout) against the bits canmatrix decodes each signal from: a frame with a
single bit set is unpacked, and every signal whose raw value is not 0 (or -0.0) owns that bit. Exits 77
(skipped) when no Python has canmatrix.

    layout_vs_canmatrix.py TOOL_HARNESS TESTS_DIR WORKDIR
"""
import os
import subprocess
import sys

from harness_rows_vs_canmatrix import canmatrix_python


OWNERS = r'''
import math, sys, canmatrix.formats
db = canmatrix.formats.loadp_flat(sys.argv[1])
for frame in db.frames:
    size = frame.size
    owners = {}
    for p in range(size * 8):
        data = bytearray(size)
        data[p // 8] |= 1 << (p % 8)
        for name, decoded in frame.unpack(bytes(data)).items():
            v = decoded.raw_value
            if v != 0 or math.copysign(1.0, float(v)) < 0:   # a float's sign bit alone reads -0.0
                owners.setdefault(name, []).append(p)
    for s in frame.signals:
        print("%s %s: %s" % (frame.name, s.name, ",".join(str(b) for b in sorted(owners.get(s.name, [])))))
'''


def parse(text):
    out = {}
    for line in text.splitlines():
        if ":" not in line or line.startswith(("import ", "tool_harness")):
            continue
        key, bits = line.split(":", 1)
        out[key] = sorted(int(b) for b in bits.strip().split(",") if b)
    return out


def main():
    harness, tests, work = sys.argv[1:4]
    python = canmatrix_python()
    if not python:
        print("no Python with canmatrix: skipped")
        sys.exit(77)
    os.makedirs(work, exist_ok=True)
    dbc = os.path.join(work, "layout.dbc")
    subprocess.run([python, os.path.join(tests, "gen_dbc.py"), "--out", dbc, "--messages", "80", "--signals", "6",
                    "--seed", "63"], check=True)
    ours = parse(subprocess.run([harness, "candb", "--import", dbc + "@1", "--layout"], capture_output=True,
                                text=True, check=True).stdout)
    theirs = parse(subprocess.run([python, "-c", OWNERS, dbc], capture_output=True, text=True, check=True).stdout)
    if len(ours) != len(theirs):
        sys.exit("%d signals in the layout, %d in canmatrix" % (len(ours), len(theirs)))
    bad, beyond, motorola_beyond = 0, 0, 0
    for key, bits in theirs.items():
        mine = ours.get(key)
        if mine != bits:
            bad += 1
            if bad <= 10:
                print("%s: layout %s, canmatrix %s" % (key, mine, bits))
        elif bits and bits[-1] >= 64:
            beyond += 1
    if bad:
        sys.exit("%d signals differ" % bad)
    if beyond == 0:
        sys.exit("no signal beyond byte 8: the file does not test CAN FD")
    print("%d signals agree with canmatrix, %d of them beyond byte 8" % (len(theirs), beyond))


if __name__ == "__main__":
    main()
