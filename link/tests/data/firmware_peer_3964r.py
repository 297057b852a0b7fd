#!/usr/bin/env python3
"""A terminal's boot loader as seen over 3964R, written from the procedure's and the command
protocol's descriptions: answers the tool's queries, takes the firmware blocks and checks each one.

Usage: firmware_peer_3964r.py DEVICE [fonts-missing|refuses-and-goes]
With fonts-missing it is a terminal's firmware instead, which takes a program and reports at its end
that user-defined fonts are missing ("!fonts_missing!" in place of "!transfer_finished!"). With
refuses-and-goes it is a terminal's firmware that refuses a program pushed to it and then leaves
the line (prints "gone" and exits 0): the pusher's last telegram ("!run!") is never acknowledged.
Block layout: 'H' 'D', address (4 bytes, least significant first), data length n, check byte, then
n data bytes; all 8 + n bytes add up to 0 modulo 256.
Prints "open" once its end of the line is open, one line per block ("AAAAAAAA hexdata") and "done"
after the tool's "!run!", exit 0;
exits 1 with the reason on any fault (bad BCC, bad block, timeout).
"""
import os, sys

sys.dont_write_bytecode = True   # the shared module sits in the source tree
from framing_3964r import STX, DLE, open_raw, byte_reader, send_frame, receive_frame

ANSWERS = {
    b"!software_art_nr!": b"!software_art_nr!=11234",
    b"!comp_date!": b"!comp_date!=Dec 14 2026 V1.0.0-0001",
    b"!call_boot!": b"!bootloader_active!",
    b"!hardware_name!": b"!hardware_name!=TM-D",
    b"!software_name!": b"!software_name!=BOOTLOADER",
    b"!protocol_info!": b"!protocol_info!:bs=4116,bd=(96,192,384)",
    b"!receive_firmware!": b"!ready!",
    b"!finish_transfer!": b"!transfer_finished!",
}


FONTS_MISSING = {
    b"!software_name!": b"!software_name!=LUMORA",
    b"!software_step!": b"!software_step!=15",
    b"!receive_program!": b"!ready!",
    b"!finish_transfer!": b"!fonts_missing!",
}


REFUSES = dict(FONTS_MISSING)
REFUSES[b"!receive_program!"] = b"!transfer_finished!,program not taken: the peer refuses it"


def main():
    if sys.argv[2:] == ["fonts-missing"]:
        ANSWERS.update(FONTS_MISSING)
    if sys.argv[2:] == ["refuses-and-goes"]:
        ANSWERS.update(REFUSES)
    fd = open_raw(sys.argv[1])
    print("open", flush=True)   # its end of the line is open: the tool may start
    get = byte_reader(fd, 10.0, 0.0005)

    def send(data):
        # This side has the lower priority: a telegram of the tool that crosses ours goes first.
        while True:
            os.write(fd, bytes([STX]))
            c = get(3.0)
            if c == DLE:
                break
            if c == STX:
                handle(receive_frame(fd, get))
                continue
            sys.exit("no DLE after STX")
        send_frame(fd, get, data)

    state = {"done": False, "next": 0}

    def handle(telegram):
        if telegram[:2] == b"HD":
            if len(telegram) < 8 or len(telegram) != 8 + telegram[6]:
                sys.exit("block length %d does not match its count" % len(telegram))
            if sum(telegram) & 0xFF:
                sys.exit("block checksum wrong")
            address = int.from_bytes(telegram[2:6], "little")
            n = telegram[6]
            if n == 0 or n > 255:
                sys.exit("block of %d bytes" % n)
            if address < state["next"]:
                sys.exit("block at %08X sent again or out of order" % address)
            if (address & ~0x1FF) != ((address + n - 1) & ~0x1FF):
                sys.exit("block at %08X crosses a 512-byte boundary" % address)
            state["next"] = address + n
            print("%08X %s" % (address, telegram[8:].hex()), flush=True)
            return
        text = telegram.rstrip(b"\0")
        if text == b"!run!":
            state["done"] = True
            return
        answer = ANSWERS.get(text)
        if answer:
            send(answer)
            if answer.startswith(b"!transfer_finished!,") and sys.argv[2:] == ["refuses-and-goes"]:
                print("gone", flush=True)
                sys.exit(0)

    while not state["done"]:
        c = get(30.0)
        if c == STX:
            handle(receive_frame(fd, get))
        elif c != DLE:
            sys.exit("unexpected %02X" % c)
    print("done", flush=True)


main()
