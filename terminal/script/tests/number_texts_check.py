#!/usr/bin/env python3
"""Checks number texts and the integer sine table written by the script run time against Python.

Each input line is "kind value digits text" (text "~" for the empty text) or "isin index value".
hex and BinaryString keep the last `digits` digits of the value's two's complement (64 bits for
hex, so the sign repeats beyond the eighth digit); itoa writes a '-' in the first position of a
negative value and keeps the last digits of its magnitude in the others."""
import math
import sys

SINE_EXCEPTIONS = {21, 67, 78, 129, 140, 183}
SINE_LAST = {252: 32756, 253: 32760, 254: 32766, 255: 32767}


def expected(kind, value, digits):
    if kind == "hex":
        d = max(0, min(digits, 15))
        return format(value & (2**64 - 1), "016X")[16 - d:] if d else ""
    if kind == "bin":
        d = max(0, min(digits, 32))
        return format(value & 0xFFFFFFFF, "032b")[32 - d:] if d else ""
    if kind == "itoa":
        d = max(0, min(digits, 15))
        if d == 0:
            return str(value)
        if value < 0:
            n = d - 1
            return "-" + (format(-value, "015d")[15 - n:] if n else "")
        return format(value, "015d")[15 - d:]
    raise ValueError(kind)


def sine(i):
    if i in SINE_LAST:
        return SINE_LAST[i]
    v = round(32767 * math.sin(2 * math.pi * i / 1024))
    return v + 1 if i in SINE_EXCEPTIONS else v


def isin(index):
    if index < 0:
        index += 0x40000000
    i = index & 1023
    if i <= 255:
        return sine(i)
    if i <= 511:
        return sine(511 - i)
    if i <= 767:
        return -sine(i - 512)
    return -sine(1023 - i)


def main():
    bad = 0
    count = 0
    with open(sys.argv[1]) as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            count += 1
            if parts[0] == "isin":
                want, got = isin(int(parts[1])), int(parts[2])
            else:
                text = "" if parts[3] == "~" else parts[3]
                want, got = expected(parts[0], int(parts[1]), int(parts[2])), text
            if want != got:
                bad += 1
                if bad < 20:
                    print("mismatch:", line.strip(), "expected", want)
    print(count, "checked,", bad, "mismatches")
    return 1 if bad or count == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
