#!/usr/bin/env python3
"""Writes an ASC log with the python CAN library's writer and prints what its reader returns.

usage: replay_pycan.py OUT.asc SEED COUNT
Each printed line: KIND CHANNEL ID EXT DIR DLC HEXDATA TIME, KIND D data, R remote, E error, F CAN FD.
"""
import random
import sys

import can

out, seed, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rnd = random.Random(seed)
writer = can.ASCWriter(out)
t = 1000.0
for i in range(count):
    t += rnd.choice([0.000001, 0.000123, 0.001, 0.0105, 0.25, 1.5])
    kind = rnd.choices("DREF", weights=[80, 6, 4, 10])[0]
    ext = rnd.random() < 0.4
    ident = rnd.randrange(0x20000000 if ext else 0x800)
    channel = rnd.randrange(4)
    rx = rnd.random() < 0.7
    if kind == "D":
        msg = can.Message(timestamp=t, arbitration_id=ident, is_extended_id=ext, channel=channel, is_rx=rx,
                          data=bytes(rnd.randrange(256) for _ in range(rnd.randrange(9))))
    elif kind == "R":
        msg = can.Message(timestamp=t, arbitration_id=ident, is_extended_id=ext, channel=channel, is_rx=rx,
                          is_remote_frame=True, dlc=rnd.randrange(9))
    elif kind == "E":
        msg = can.Message(timestamp=t, arbitration_id=0, is_error_frame=True, channel=channel)
    else:
        msg = can.Message(timestamp=t, arbitration_id=ident, is_extended_id=ext, channel=channel, is_rx=rx,
                          is_fd=True, data=bytes(rnd.randrange(256) for _ in range(rnd.choice([12, 16, 64]))))
    writer.on_message_received(msg)
writer.stop()

for m in can.ASCReader(out):
    kind = "E" if m.is_error_frame else "F" if m.is_fd else "R" if m.is_remote_frame else "D"
    print(kind, int(m.channel) + 1, "%X" % m.arbitration_id, int(m.is_extended_id), 0 if m.is_rx else 1, m.dlc,
          (m.data.hex().upper() or "-") if kind in "DF" else "-", "%.6f" % m.timestamp)
