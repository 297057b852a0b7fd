#!/usr/bin/python3
"""Writes firmware image fixtures: Intel HEX through python3-intelhex (and srec_cat), ".bi2" chunk
files, and for each a reference listing of its bytes as "address hexbytes" segment lines.

usage: make_firmware.py OUTDIR
"""
import os
import random
import struct
import subprocess
import sys

from intelhex import IntelHex

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = random.Random(7)


def swid(big_endian):
    rec = bytearray(256)
    rec[0:8] = b"\xfe\xfe\xfe\x01SwId"
    rec[8] = 1 if big_endian else 0
    order = ">H" if big_endian else "<H"
    rec[0x0A:0x0C] = struct.pack(order, 3)
    rec[0x0C:0x0E] = struct.pack(order, 11222)
    rec[0x0E:0x10] = struct.pack(order, 15)
    rec[0x10:0x12] = struct.pack(order, 35632)
    rec[0x2C:0x30] = b"TM-D"
    rec[0xF8:0x100] = b"\xee\xee\xee\x02SwId"
    return bytes(rec)


def reference(ih, path):
    with open(path, "w") as f:
        for start, end in ih.segments():
            f.write("%08X %s\n" % (start, bytes(ih.tobinarray(start=start, end=end - 1)).hex()))


def image(base, big_endian=False):
    ih = IntelHex()
    blob = bytes(rng.randrange(256) for _ in range(3000))
    ih.puts(base + 0x1F0, blob[:700])
    ih.puts(base + 0x1000, blob[700:] + swid(big_endian))   # a gap between the two pieces
    return ih


for size in (16, 32, 255):
    ih = image(0)
    ih.write_hex_file(os.path.join(out, "int_%d.hex" % size), byte_count=size)
    reference(ih, os.path.join(out, "int_%d.ref" % size))

ext = image(0x80000000, big_endian=True)   # extended linear address 0x8000: the external region
ext.write_hex_file(os.path.join(out, "ext.hex"), byte_count=32)
reference(ext, os.path.join(out, "ext.ref"))

# Type 02 (extended segment address) records, as a segmented tool writes them.
seg = IntelHex()
seg.puts(0x12340, bytes(range(64)))
seg.start_addr = {"CS": 0x1234, "IP": 0}
lines = [":020000021234B6"]
for i in range(0, 64, 16):
    rec = bytes([16, 0, i, 0]) + bytes(range(i, i + 16))
    lines.append(":" + (rec + bytes([(-sum(rec)) & 0xFF])).hex().upper())
lines.append(":00000001FF")
open(os.path.join(out, "seg.hex"), "w").write("\r\n".join(lines) + "\r\n")
reference(seg, os.path.join(out, "seg.ref"))

# srec_cat's own writer from a binary.
raw = bytes(rng.randrange(256) for _ in range(1500))
open(os.path.join(out, "raw.bin"), "wb").write(raw)
subprocess.check_call(["srec_cat", os.path.join(out, "raw.bin"), "-binary", "-offset", "0x2000",
                       "-o", os.path.join(out, "srec.hex"), "-intel", "-line-length=76"])
ih = IntelHex()
ih.puts(0x2000, raw)
reference(ih, os.path.join(out, "srec.ref"))


def chunk(kind, address, body):
    return b"SBF2" + kind + struct.pack("<III", 20 + len(body), address, 0) + body


def bi2(chunks):
    data = b"".join(chunks)
    # The sum of all bytes is 0: a DMMY chunk carries the balancing byte.
    end = chunk(b" EOF", 0, b"")
    fix = (-sum(data) - sum(chunk(b"DMMY", 0, b"\0")) - sum(end)) & 0xFF
    return data + chunk(b"DMMY", 0, bytes([fix])) + end


part1 = bytes(rng.randrange(256) for _ in range(2100))
good = bi2([chunk(b"INFO", 0, b"test image"), chunk(b"DATA", 0x400, part1), chunk(b"FILL", 0, b"\xff" * 33),
            chunk(b"DATA", 0x3000, swid(False))])
assert sum(good) % 256 == 0
open(os.path.join(out, "good.BI2"), "wb").write(good)
ih = IntelHex()
ih.puts(0x400, part1)
ih.puts(0x3000, swid(False))
reference(ih, os.path.join(out, "good.ref"))
open(os.path.join(out, "magic.bi2"), "wb").write(b"XBF2" + good[4:])
bad = bytearray(good)
bad[100] ^= 1   # a data byte: the structure holds, the sum does not
open(os.path.join(out, "sum.bi2"), "wb").write(bytes(bad))
open(os.path.join(out, "cut.bi2"), "wb").write(good[:500])

text = open(os.path.join(out, "int_32.hex")).read().splitlines()
broken = list(text)
broken[3] = broken[3][:-2] + ("00" if broken[3][-2:] != "00" else "01")
open(os.path.join(out, "badsum.hex"), "w").write("\n".join(broken) + "\n")
cut = list(text)
cut[4] = cut[4][:20]
open(os.path.join(out, "cutline.hex"), "w").write("\n".join(cut) + "\n")
