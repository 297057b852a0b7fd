#!/usr/bin/env python3
"""A generated DBC imported by tool_harness, every signal connected and converted into variables and the
application file written: each variable's record (dt, bn, ty, fb, nb, bo, ex, id) must agree with the
signal as canmatrix reads it, the data type chosen by the conversion's rules. Exits 77 (skipped) when
no Python has canmatrix.

    convert_vs_canmatrix.py TOOL_HARNESS TESTS_DIR WORKDIR
"""
import math
import os
import re
import subprocess
import sys

from harness_rows_vs_canmatrix import canmatrix_python, field

BOOLEAN, INTEGER8, INTEGER16, INTEGER32, UNSIGNED8, UNSIGNED16, UNSIGNED32, REAL32, REAL64 = 1, 2, 3, 4, 5, 6, 7, 8, 17


def whole(v):
    return v == math.floor(v + 0.5)


def data_type(letter, factor, offset, bits):
    if letter == "D":
        return REAL64
    if not whole(factor) or not whole(offset) or letter == "F":
        return REAL32
    if letter == "U" and factor >= 0 and offset >= 0:
        if factor > 1 or offset > 0 or bits > 16:
            return UNSIGNED32
        return UNSIGNED16 if bits > 8 else UNSIGNED8 if bits > 1 else BOOLEAN
    if factor < 0 or factor > 1 or offset != 0 or bits >= 16:
        return INTEGER32
    return INTEGER16 if bits >= 8 else INTEGER8


def records(path):
    out = {}
    with open(path, encoding="latin-1") as f:
        for line in f:
            if not line.startswith("v "):
                continue
            fields = dict(re.findall(r'([a-z]{2})=("(?:[^"\\]|\\.)*"|\([^)]*\)|[^,]*)', line[2:].rstrip("\r\n")))
            out[fields["vn"].strip('"')] = fields
    return out


def main():
    harness, tests, work = sys.argv[1:4]
    python = canmatrix_python()
    if not python:
        print("no Python with canmatrix: skipped")
        sys.exit(77)
    os.makedirs(work, exist_ok=True)
    dbc, app = os.path.join(work, "convert.dbc"), os.path.join(work, "convert.klv")
    subprocess.run([python, os.path.join(tests, "gen_dbc.py"), "--out", dbc, "--messages", "30", "--signals", "8",
                    "--seed", "7"], check=True)
    out = subprocess.run([harness, "candb", "--import", dbc + "@1", "--options", "16", "--connect-all", "--convert",
                          "--rows", "--save", app], capture_output=True, text=True, check=True).stdout
    if "failed:" in out:
        sys.exit("a conversion failed:\n" + out)
    rows = {}
    for line in out.splitlines():
        cells = line.split("\t")
        if len(cells) == 17:
            rows[cells[0]] = cells
    variables = records(app)
    dump = subprocess.run([python, os.path.join(tests, "canmatrix_dump.py"), dbc], capture_output=True, text=True,
                          check=True).stdout
    theirs, message, ident, ext = {}, "", 0, 0
    for line in dump.splitlines():
        if line.startswith("M "):
            ident, ext, message = int(line.split()[1]), int(field(line, "ext")), line.rsplit(" ", 1)[1]
        elif line.startswith("S "):
            theirs[(message, line.split()[1])] = {
                "id": ident, "ext": ext, "start": int(field(line, "start")), "len": int(field(line, "len")),
                "order": "M" if " motorola " in line else "I",
                "kind": "float" if " float " in line else "signed" if " signed " in line else "unsigned",
                "factor": float(field(line, "factor")), "offset": float(field(line, "offset"))}
    if not theirs or len(variables) != len(theirs) or len(rows) != len(theirs):
        sys.exit("%d variables and %d rows for %d signals" % (len(variables), len(rows), len(theirs)))
    bad = 0
    for name, v in variables.items():
        row = rows[name]
        s = theirs[(row[3], row[4])]
        letter = ("D" if s["len"] == 64 else "F") if s["kind"] == "float" else "S" if s["kind"] == "signed" else "U"
        want = {"dt": str(data_type(letter, s["factor"], s["offset"], s["len"])), "bn": "1", "ty": letter,
                "fb": str(s["start"]), "nb": str(s["len"]), "bo": s["order"], "ex": str(s["ext"]), "id": str(s["id"]),
                "ch": "30"}
        for key, text in want.items():
            if v.get(key) != text:
                bad += 1
                if bad <= 10:
                    print("%s (%s.%s) %s: ours %r, canmatrix %r" % (name, row[3], row[4], key, v.get(key), text))
    if bad:
        sys.exit("%d fields differ" % bad)
    print("%d variables agree with canmatrix" % len(variables))


if __name__ == "__main__":
    main()
