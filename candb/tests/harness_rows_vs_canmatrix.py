#!/usr/bin/env python3
"""tool_harness candb --import FILE@1 --rows on a generated DBC: one row per signal, and every row as
canmatrix reads the file (canmatrix_dump.py). Exits 77 (skipped) when no Python has canmatrix.

    harness_rows_vs_canmatrix.py TOOL_HARNESS TESTS_DIR WORKDIR
"""
import math
import os
import subprocess
import sys


def canmatrix_python():
    for candidate in (sys.executable, "/usr/bin/python3", "python3"):
        if subprocess.run([candidate, "-c", "import canmatrix.formats"], capture_output=True).returncode == 0:
            return candidate
    return None


def field(line, key):
    at = line.find(" %s=" % key)
    if at < 0:
        return ""
    rest = line[at + len(key) + 2:]
    return rest.split(" ", 1)[0]


def expected_range(kind, length, factor, offset):
    if kind == "float":
        lo = -1e308 if length == 64 else -3.4028235e38
        hi = -lo
    elif kind == "signed":
        lo, hi = (0, 1) if length == 1 else (-math.ldexp(1, length - 1), math.ldexp(1, length - 1) - 1)
    else:
        lo, hi = 0, math.ldexp(1, length) - 1
    lo, hi = lo * factor, hi * factor
    if hi < lo:
        lo, hi = hi, lo
    return lo + offset, hi + offset


def number(value):
    """A number cell: "%g", with more digits only where the value needs them to read back as itself."""
    for digits in range(6, 18):
        text = "%.*g" % (digits, value)
        if float(text) == value:
            return text
    return repr(value)


def main():
    harness, tests, work = sys.argv[1:4]
    python = canmatrix_python()
    if not python:
        print("no Python with canmatrix: skipped")
        sys.exit(77)
    os.makedirs(work, exist_ok=True)
    dbc = os.path.join(work, "rows.dbc")
    subprocess.run([python, os.path.join(tests, "gen_dbc.py"), "--out", dbc, "--messages", "150", "--signals", "8",
                    "--seed", "21"], check=True)
    out = subprocess.run([harness, "candb", "--import", dbc + "@1", "--rows"], capture_output=True, text=True,
                         check=True).stdout
    ours = {}
    for line in out.splitlines():
        cells = line.split("\t")
        if len(cells) == 17:
            ours[(cells[3], cells[4])] = cells
    dump = subprocess.run([python, os.path.join(tests, "canmatrix_dump.py"), dbc], capture_output=True, text=True,
                          check=True).stdout
    theirs, muxers, message, ident, ext = [], {}, "", 0, 0
    for line in dump.splitlines():
        if line.startswith("M "):
            ident, ext, message = int(line.split()[1]), int(field(line, "ext")), line.rsplit(" ", 1)[1]
        elif line.startswith("S "):
            s = {"msg": message, "id": ident, "ext": ext, "name": line.split()[1],
                 "start": int(field(line, "start")), "len": int(field(line, "len")),
                 "order": "M" if " motorola " in line else "I",
                 "kind": "float" if " float " in line else "signed" if " signed " in line else "unsigned",
                 "factor": float(field(line, "factor")), "offset": float(field(line, "offset")),
                 "min": float(field(line, "min")), "max": float(field(line, "max")), "mux": field(line, "mux"),
                 "values": line[line.find(" values=[") + 9:-1].replace(":", "=")}
            theirs.append(s)
            if s["mux"] == "M":
                muxers[message] = s
    if len(ours) != len(theirs) or len(out.splitlines()) != len(theirs) + 1:
        sys.exit("%d rows printed for %d signals" % (len(ours), len(theirs)))
    bad = 0
    for s in theirs:
        row = ours.get((s["msg"], s["name"]))
        if row is None:
            sys.exit("no row for %s.%s" % (s["msg"], s["name"]))
        lo, hi = s["min"], s["max"]
        if lo == 0 and hi == 0:
            # A computed range is the decimal number of 15 digits, without the noise of binary sums.
            lo, hi = (float("%.15g" % v) for v in expected_range(s["kind"], s["len"], s["factor"], s["offset"]))
        mux = "MUX_SIGNAL" if s["mux"] == "M" else "" if s["mux"] == "-" else "%s,%d,%d,%s" % (
            s["mux"], muxers[s["msg"]]["start"], muxers[s["msg"]]["len"], muxers[s["msg"]]["order"])
        kind = ("DOUBLE" if s["len"] == 64 else "FLOAT") if s["kind"] == "float" else s["kind"].upper()
        want = {1: "CAN1", 5: kind, 7: number(s["factor"]), 8: number(s["offset"]), 9: number(lo), 10: number(hi),
                11: "%d,%d,%s" % (s["start"], s["len"], s["order"]), 12: "0x%08X,%d" % (s["id"], s["ext"]),
                13: mux, 14: s["values"]}
        for col, text in want.items():
            if row[col] != text:
                bad += 1
                if bad <= 10:
                    print("%s.%s column %d: ours %r, canmatrix %r" % (s["msg"], s["name"], col, row[col], text))
    if bad:
        sys.exit("%d cells differ" % bad)
    print("%d rows agree with canmatrix" % len(theirs))


if __name__ == "__main__":
    main()
