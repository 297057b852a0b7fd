#!/usr/bin/env python3
"""A 3964R peer written from the procedure's description: sends one telegram, then receives one.

Usage: peer_3964r.py DEVICE HEXDATA [sendonly]
Prints the data of the telegram it received as hex and exits 0, or exits 1 with a reason.
"""
import os, sys, time, termios, tty

STX, ETX, DLE, NAK = 0x02, 0x03, 0x10, 0x15

def main():
    fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    data = bytes.fromhex(sys.argv[2])

    def get(timeout=5.0, fatal=True):
        end = time.time() + timeout
        while time.time() < end:
            try:
                os.set_blocking(fd, False)
                b = os.read(fd, 1)
                if b:
                    return b[0]
            except BlockingIOError:
                pass
            time.sleep(0.001)
        if fatal:
            sys.exit("timeout")
        return None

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
    body, bcc = bytearray(), 0
    for c in data:
        body.append(c); bcc ^= c
        if c == DLE:
            body.append(DLE); bcc ^= DLE
    body += bytes([DLE, ETX]); bcc ^= DLE ^ ETX
    body.append(bcc)
    os.write(fd, bytes(body))
    if get() != DLE:
        sys.exit("no DLE after BCC")
    if len(sys.argv) > 3 and sys.argv[3] == "sendonly":
        print("sent")
        return

    # Receive: STX -> DLE, data until DLE ETX, BCC -> DLE.
    if get() != STX:
        sys.exit("no STX")
    os.write(fd, bytes([DLE]))
    out, bcc, prev = bytearray(), 0, False
    while True:
        c = get(); bcc ^= c
        if prev:
            prev = False
            if c == DLE:
                continue
            if c == ETX:
                out.pop()
                break
            sys.exit("lost characters")
        out.append(c)
        prev = c == DLE
    if get() != bcc:
        os.write(fd, bytes([NAK]))
        sys.exit("bad BCC")
    os.write(fd, bytes([DLE]))
    print(out.hex())

main()
