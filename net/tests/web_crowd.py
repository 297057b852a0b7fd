"""What the web tests share: their check lines, waiting for a state, and the crowd of slow readers."""
import socket
import sys
import threading
import time


class Checks:
    """Prints each check as "ok" or "FAIL" and keeps the failed ones; finish() ends the test."""

    def __init__(self):
        self.failures = []

    def __call__(self, condition, what):
        print(("ok    " if condition else "FAIL  ") + what)
        if not condition:
            self.failures.append(what)

    def finish(self):
        print("%d failed" % len(self.failures))
        sys.exit(1 if self.failures else 0)


def wait_until(condition, limit=60.0):
    """Waits for a state; the limit only guards against hanging."""
    end = time.time() + limit
    while time.time() < end:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def slow_readers(count, server, source, path, stop):
    """`count` connections from `source` that ask `server` (host, port) for `path` and read the answer 64
    bytes every half second through a receive buffer of 1 KB, each opened again when the server drops
    it, until `stop` is set. Returns their threads (started)."""
    def reader():
        while not stop.is_set():
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)
            try:
                s.bind((source, 0))
                s.settimeout(1)
                s.connect(server)
                s.sendall(("GET %s HTTP/1.1\r\n\r\n" % path).encode())
                while not stop.is_set():
                    try:
                        if not s.recv(64):
                            break
                    except socket.timeout:
                        continue
                    stop.wait(0.5)
            except OSError:
                stop.wait(0.05)
            s.close()
    threads = [threading.Thread(target=reader, daemon=True) for _ in range(count)]
    for th in threads:
        th.start()
    return threads
