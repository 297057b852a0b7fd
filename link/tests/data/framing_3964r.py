"""The 3964R line procedure as the python test peers use it: the raw serial end, reading one byte
with a time limit, a telegram's frame (data with DLE doubled, DLE ETX, BCC) and the two halves of
the handshake that are the same for every peer. Who sends STX when, and how a peer answers a
crossing telegram, stays with each peer.

Any fault ends the peer with exit status 1 and the reason (sys.exit with a text).
"""
import os, sys, time, tty

STX, ETX, DLE, NAK = 0x02, 0x03, 0x10, 0x15


def open_raw(path):
    """Opens the serial device raw and non-blocking; returns its descriptor."""
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    os.set_blocking(fd, False)
    return fd


def byte_reader(fd, default_timeout, poll):
    """get(timeout=default_timeout, fatal=True): the next byte, polled every `poll` seconds.
    At the time limit it exits with "timeout", or returns None when not fatal."""
    def get(timeout=default_timeout, fatal=True):
        end = time.time() + timeout
        while time.time() < end:
            try:
                b = os.read(fd, 1)
                if b:
                    return b[0]
            except BlockingIOError:
                pass
            time.sleep(poll)
        if fatal:
            sys.exit("timeout")
        return None
    return get


def frame(data):
    """What follows the partner's DLE: the data with every DLE doubled, DLE ETX, then the BCC (the
    XOR of everything sent after STX)."""
    body, bcc = bytearray(), 0
    for c in data:
        body.append(c); bcc ^= c
        if c == DLE:
            body.append(DLE); bcc ^= DLE
    body += bytes([DLE, ETX]); bcc ^= DLE ^ ETX
    body.append(bcc)
    return bytes(body)


def send_frame(fd, get, data):
    """After the partner has answered our STX with DLE: the frame, then its DLE."""
    os.write(fd, frame(data))
    if get() != DLE:
        sys.exit("no DLE after BCC")


def receive_frame(fd, get):
    """After the partner's STX: DLE, the data until DLE ETX, the BCC; DLE when the BCC is right,
    NAK (and exit) when not. Returns the data with doubled DLEs made single again."""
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
    return bytes(out)
