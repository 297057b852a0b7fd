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


def free_port(address="127.0.0.1"):
    s = socket.socket()
    s.bind((address, 0))
    port = s.getsockname()[1]
    s.close()
    return port


def exchange(server, raw, source="127.0.0.1", timeout=30):
    """Sends `raw` to `server` (host, port) from `source` and returns all it answers until it closes."""
    s = socket.socket()
    s.bind((source, 0))
    s.settimeout(timeout)
    s.connect(server)
    s.sendall(raw)
    out = b""
    while True:
        piece = s.recv(65536)
        if not piece:
            break
        out += piece
    s.close()
    return out


class Readers:
    """`count` connections from the addresses of `sources` in turn that ask `server` (host, port) for
    `path` and read the answer at about `rate` bytes a second (in pieces ten times a second, 64 bytes
    every half second below 1,280 bytes a second) through a receive buffer of 1 KB, each opened again
    when the server drops it, until stop(). `reading` counts the connections that have received a
    byte of their answer and are still open; `cut` the answers the server ended."""

    def __init__(self, count, server, sources, path, rate=128):
        self.stop_event = threading.Event()
        self.reading = 0
        self.cut = 0
        self.lock = threading.Lock()
        if isinstance(sources, str):
            sources = [sources]
        piece, pause = (64, 0.5) if rate < 1280 else (rate // 10, 0.1)
        stop = self.stop_event

        def reader(source):
            while not stop.is_set():
                s = socket.socket()
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)
                counted = False
                try:
                    s.bind((source, 0))
                    s.settimeout(1)
                    s.connect(server)
                    s.sendall(("GET %s HTTP/1.1\r\n\r\n" % path).encode())
                    while not stop.is_set():
                        try:
                            if not s.recv(piece):
                                with self.lock:
                                    self.cut += 1
                                break
                        except socket.timeout:
                            continue
                        if not counted:
                            counted = True
                            with self.lock:
                                self.reading += 1
                        stop.wait(pause)
                except OSError:   # a reset: the server ended the answer too
                    if counted:
                        with self.lock:
                            self.cut += 1
                    stop.wait(0.05)
                if counted:
                    with self.lock:
                        self.reading -= 1
                s.close()
        self.threads = [threading.Thread(target=reader, args=(sources[i % len(sources)],), daemon=True)
                        for i in range(count)]
        for th in self.threads:
            th.start()

    def stop(self):
        self.stop_event.set()
        for th in self.threads:
            th.join()

