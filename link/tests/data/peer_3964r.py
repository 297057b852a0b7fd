#!/usr/bin/env python3
"""A 3964R peer written from the procedure's description: sends one telegram, then receives one.

Usage: peer_3964r.py DEVICE HEXDATA [sendonly]
Prints the data of the telegram it received as hex and exits 0, or exits 1 with a reason.
"""
import os, sys

sys.dont_write_bytecode = True   # the shared module sits in the source tree
from framing_3964r import STX, DLE, open_raw, byte_reader, send_frame, receive_frame


def main():
    fd = open_raw(sys.argv[1])
    data = bytes.fromhex(sys.argv[2])
    get = byte_reader(fd, 5.0, 0.001)

    # Send: STX, wait for DLE, data with DLE doubled, DLE ETX, BCC, wait for DLE.
    # The other end may still be starting (its port not yet open or not yet raw): an unanswered
    # connection request is repeated, as the procedure allows, with room enough for a slow answer.
    for attempt in range(4):
        os.write(fd, bytes([STX]))
        c = get(2.0, fatal=False)
        if c == DLE:
            break
        if c is not None:
            sys.exit("no DLE after STX")
    else:
        sys.exit("no DLE after STX")
    send_frame(fd, get, data)
    if len(sys.argv) > 3 and sys.argv[3] == "sendonly":
        print("sent")
        return

    # Receive: STX -> DLE, data until DLE ETX, BCC -> DLE.
    if get() != STX:
        sys.exit("no STX")
    print(receive_frame(fd, get).hex())

main()
