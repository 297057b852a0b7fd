#!/usr/bin/env python3
"""A stand-in companion tool for the link tests.

Started by the tool with "cw=N ..." arguments; finds the socket and token in its environment,
opens the send and receive connections, answers the tool's frames on a thread (the first
PEER_REFUSE announcements with 0, then 1), sends the frames of the plan file PEER_PLAN (one per
line: "<number> <text>", "\\n" for a line break; "sleep S" pauses, "until FILE" waits until the
test made FILE) and writes what happened to PEER_LOG.
"""
import os
import socket
import struct
import sys
import threading
import time

HELLO_SEND, HELLO_RECEIVE = 0xFFFFFFF0, 0xFFFFFFF1
log_lock = threading.Lock()
log = open(os.environ["PEER_LOG"], "a", buffering=1)


def note(text):
    with log_lock:
        log.write(text + "\n")


def frame(sock, number, data):
    sock.sendall(struct.pack("<II", number, len(data)) + data)


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        part = sock.recv(n - len(data))
        if not part:
            raise EOFError
        data += part
    return data


def connect(hello):
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.connect(os.environ["VISTREL_COMPANION_SOCKET"])
    frame(sock, hello, os.environ["VISTREL_COMPANION_TOKEN"].encode())
    return sock, struct.unpack("<I", read_exact(sock, 4))[0]


def serve(sock, refuse):
    count = 0
    try:
        while True:
            number, length = struct.unpack("<II", read_exact(sock, 8))
            text = read_exact(sock, length).decode("latin-1")
            count += 1
            answer = 0 if count <= refuse else 1
            note("got %d %s answer %d" % (number, text, answer))
            sock.sendall(struct.pack("<I", answer))
    except (EOFError, OSError):
        pass


def main():
    note("argv " + " ".join(sys.argv[1:]))
    send, ok_send = connect(HELLO_SEND)
    receive, ok_receive = connect(HELLO_RECEIVE)
    note("hello %d %d" % (ok_send, ok_receive))
    threading.Thread(target=serve, args=(receive, int(os.environ.get("PEER_REFUSE", "0"))), daemon=True).start()
    with open(os.environ["PEER_PLAN"]) as plan:
        for line in plan:
            line = line.rstrip("\n")
            if not line:
                continue
            if line.startswith("sleep "):
                time.sleep(float(line[6:]))
                continue
            if line.startswith("until "):   # the test made the file: what it tried meanwhile is done
                end = time.time() + 20
                while not os.path.exists(line[6:]) and time.time() < end:
                    time.sleep(0.01)
                continue
            number, _, text = line.partition(" ")
            frame(send, int(number), text.replace("\\n", "\n").encode("latin-1"))
            note("sent %s answer %d" % (text, struct.unpack("<I", read_exact(send, 4))[0]))
    time.sleep(float(os.environ.get("PEER_LINGER", "0.3")))
    note("end")


main()
