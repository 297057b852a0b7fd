#!/usr/bin/env python3
"""The signal table through the application file: a generated DBC of 30,000 signals is imported,
saved ("ms " records) and loaded again by tool_harness, in the C locale and, when installed, a German
one. Every row must read back as it was written, the Comment (not saved) and the RowStatus (a loaded
row starts at 0) excepted. The records hold 32-bit floats: a number comes back as the float nearest
to it, one beyond their range as the largest float of its sign. The import history ("mh" records)
also reads back as it was saved.

    ms_round_trip.py TOOL_HARNESS GEN_DBC WORKDIR
"""
import os
import struct
import subprocess
import sys

FLT_MAX = 3.4028234663852886e38


def rows(out):
    return [line.split("\t") for line in out.splitlines() if "\t" in line]


def run(harness, args, env):
    done = subprocess.run([harness, "candb"] + args, capture_output=True, text=True, env=env)
    if done.returncode != 0:
        sys.exit("tool_harness %s failed: %s" % (" ".join(args), done.stdout + done.stderr))
    return done.stdout


def as_float32(value):
    if abs(value) > FLT_MAX:
        value = -FLT_MAX if value < 0 else FLT_MAX
    return struct.unpack("f", struct.pack("f", value))[0]


def same_after_load(saved, loaded, column):
    """A number cell comes back as the 32-bit float of the record: the float nearest to what was
    saved, the largest float of its sign for a number beyond their range."""
    if 7 <= column <= 10:
        try:
            return as_float32(float(loaded)) == as_float32(float(saved))
        except ValueError:
            pass
    return saved == loaded


def main():
    harness, gen, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    dbc = os.path.join(work, "round_trip.dbc")
    subprocess.run([sys.executable, gen, "--out", dbc, "--messages", "2700", "--signals", "12", "--seed", "5"],
                   check=True)
    locales = ["C"]
    available = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower()
    if "de_de.utf8" in available:
        locales.append("de_DE.UTF-8")
    for loc in locales:
        env = dict(os.environ, LC_ALL=loc)
        saved = os.path.join(work, "round_trip_%s.rxb" % loc.replace(".", "_"))
        before = rows(run(harness, ["--import", dbc + "@1", "--rows", "--save", saved], env))
        resaved = saved + ".again.rxb"
        after = rows(run(harness, [saved, "--rows", "--save", resaved], env))
        # The import history ("mh" records) comes back as it was saved.
        history = [[l for l in open(f, encoding="latin-1") if l.startswith("mh ")] for f in (saved, resaved)]
        if len(history[0]) != 1 or "fn=\"round_trip.dbc\"" not in history[0][0] or history[0] != history[1]:
            sys.exit("%s: import history saved %r, after load %r" % (loc, history[0], history[1]))
        if len(before) < 30000:
            sys.exit("only %d rows imported" % len(before))
        if len(after) != len(before):
            sys.exit("%s: %d rows saved, %d loaded" % (loc, len(before), len(after)))
        bad = 0
        for n, (b, a) in enumerate(zip(before, after), 1):
            for col in range(15):
                if not same_after_load(b[col], a[col], col):
                    bad += 1
                    if bad <= 10:
                        print("%s: row %d column %d: saved %r, loaded %r" % (loc, n, col, b[col], a[col]))
            if a[16] != "0":
                bad += 1
        if bad:
            sys.exit("%s: %d cells differ" % (loc, bad))
        print("%s: %d rows identical after save and load" % (loc, len(before)))


if __name__ == "__main__":
    main()
