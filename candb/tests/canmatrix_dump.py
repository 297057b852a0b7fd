#!/usr/bin/env python3
"""Prints what canmatrix reads from a DBC file, one line per message and signal, in the form the
reader's side-by-side test prints its own results. Messages are sorted by identifier, signals by
name; numbers are written with 17 significant digits."""
import sys

import canmatrix.formats


def num(x):
    return "%.17g" % float(x)


def main():
    db = canmatrix.formats.loadp_flat(sys.argv[1])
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
