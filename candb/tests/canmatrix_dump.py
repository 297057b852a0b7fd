#!/usr/bin/env python3
"""Prints what canmatrix reads from a DBC file, one line per message and signal, in the form the
reader's side-by-side test prints its own results. Messages are sorted by identifier, signals by
name; numbers are written with 17 significant digits.

    canmatrix_dump.py DBC                 the database as canmatrix reads it
    canmatrix_dump.py DBC --decode FRAMES the physical values canmatrix decodes from frames

FRAMES holds one frame a line: identifier (hex), 1 for an extended frame else 0, data (hex). The
decoding prints "frame-index signal-name value" for every signal canmatrix decodes (only the
received branch of a multiplexed message)."""
import sys

import canmatrix.formats


def num(x):
    return "%.17g" % float(x)


def decode(db, frames_path):
    by_id = {(f.arbitration_id.id, bool(f.arbitration_id.extended)): f for f in db.frames}
    out = []
    with open(frames_path) as frames:
        for index, line in enumerate(frames):
            parts = line.split()
            if len(parts) < 2:
                continue
            frame = by_id.get((int(parts[0], 16), parts[1] == "1"))
            if frame is None:
                continue
            data = bytearray.fromhex(parts[2] if len(parts) > 2 else "")
            for name, value in frame.decode(data).items():
                out.append("%d %s %s" % (index, name, num(value.phys_value)))
    sys.stdout.write("\n".join(out) + "\n")


def main():
    db = canmatrix.formats.loadp_flat(sys.argv[1])
    if len(sys.argv) > 3 and sys.argv[2] == "--decode":
        decode(db, sys.argv[3])
        return
    frames = sorted(db.frames, key=lambda f: (f.arbitration_id.id, f.arbitration_id.extended))
    out = []
    for f in frames:
        out.append("M %d ext=%d dlc=%d %s" % (f.arbitration_id.id, 1 if f.arbitration_id.extended else 0, f.size, f.name))
        for s in sorted(f.signals, key=lambda s: s.name):
            if s.is_float:
                kind = "float"
            else:
                kind = "signed" if s.is_signed else "unsigned"
            if s.is_multiplexer:
                mux = "M"
            elif s.mux_val is not None:
                mux = str(s.mux_val)
            else:
                mux = "-"
            values = ",".join("%d:%s" % (int(k), v) for k, v in sorted(s.values.items(), key=lambda kv: int(kv[0])))
            out.append("S %s start=%d len=%d %s %s factor=%s offset=%s min=%s max=%s unit=[%s] mux=%s values=[%s]" % (
                s.name, s.get_startbit(bit_numbering=1, start_little=True), s.size,
                "intel" if s.is_little_endian else "motorola", kind, num(s.factor), num(s.offset), num(s.min),
                num(s.max), s.unit, mux, values))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
