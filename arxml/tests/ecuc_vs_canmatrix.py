#!/usr/bin/env python3
"""Generated ECUC files imported through tool_harness and read by canmatrix: the I-PDU and signal
names, ComBitPosition, ComBitSize and byte order of every signal agree.

    ecuc_vs_canmatrix.py TOOL_HARNESS TESTS_DIR WORK_DIR
Exits 77 (skipped) when no Python with canmatrix's ARXML reader is found.
"""
import os
import subprocess
import sys

DUMP = r'''
import sys, canmatrix.formats
for name, db in canmatrix.formats.loadp(sys.argv[1]).items():
    for f in db.frames:
        for s in f.signals:
            print("%s\t%s\t%d\t%d\t%s" % (f.name, s.name, int(s.start_bit), int(s.size), "I" if s.is_little_endian else "M"))
'''


def find_python():
    for candidate in ("/usr/bin/python3", "python3"):
        try:
            if subprocess.run([candidate, "-c", "import canmatrix.formats.arxml"], capture_output=True).returncode == 0:
                return candidate
        except OSError:
            pass
    return None


def main():
    harness, tests, work = sys.argv[1:4]
    python = find_python()
    if not python:
        print("canmatrix with its ARXML reader not found: skipped")
        return 77
    os.makedirs(work, exist_ok=True)
    failures = 0
    for seed, pdus, per in ((1, 12, 6), (2, 40, 8), (3, 5, 1)):
        path = os.path.join(work, f"ecuc_{seed}.arxml")
        subprocess.run([sys.executable, os.path.join(tests, "gen_ecuc.py"), path, str(pdus), str(per), str(seed)], check=True)
        out = subprocess.run([harness, "candb", "--import", f"{path}@1", "--rows"], capture_output=True, text=True, check=True).stdout
        ours = set()
        for line in out.splitlines():
            cells = line.split("\t")
            if len(cells) < 12 or line.startswith("import "):
                continue
            start, size, order = cells[11].split(",")
            ours.add((cells[3], cells[4], int(start), int(size), order))
        theirs = set()
        dump = subprocess.run([python, "-c", DUMP, path], capture_output=True, text=True, check=True).stdout
        for line in dump.splitlines():
            m, s, start, size, order = line.split("\t")
            theirs.add((m, s, int(start), int(size), order))
        if not theirs or ours != theirs:
            failures += 1
            print(f"{path}: {len(ours)} signals ours, {len(theirs)} canmatrix")
            for row in sorted(ours - theirs)[:10]:
                print("  only ours:", row)
            for row in sorted(theirs - ours)[:10]:
                print("  only canmatrix:", row)
        else:
            print(f"{path}: {len(ours)} signals agree")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
