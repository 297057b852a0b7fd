"""What the web tests share: their check lines, waiting for a state, and the crowd of slow readers."""
import socket
import subprocess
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


class Served:
    """A harness that serves its web pages, started by `argv_for(port)` on a port that was free when it
    was picked. Another program may take that port before the harness binds it (served on "*", a port
    any client of another test holds on any 127.x address counts): the harness then says it could not
    listen, and it is started again on another port. Its output is read all along, so a full pipe
    never stops it; output() is what it printed so far."""

    def __init__(self, argv_for, address="127.0.0.1", tries=8, limit=60.0):
        for _ in range(tries):
            self.port = free_port("0.0.0.0" if address in ("*", "") else address)
            self.proc = subprocess.Popen(argv_for(self.port), stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            self.lock = threading.Lock()
            self.out = bytearray()
            self.reader = threading.Thread(target=self._read, daemon=True)
            self.reader.start()
            wait_until(lambda: b"http: listening on" in self.output() or b"could not listen" in self.output()
                       or self.proc.poll() is not None, limit)
            if b"could not listen" not in self.output():
                return
            print("      port %d was taken before the harness bound it: another port" % self.port)
            self.proc.kill()
            self.proc.wait()
            self.reader.join()

    def _read(self):
        for piece in iter(lambda: self.proc.stdout.read1(65536), b""):
            with self.lock:
                self.out += piece

    def output(self):
        with self.lock:
            return bytes(self.out)

    def finish(self, kill=False, timeout=120):
        """Ends the harness (SIGTERM lets it print its end report) and returns all it printed."""
        if self.proc.poll() is None:
            self.proc.kill() if kill else self.proc.terminate()
        self.proc.wait(timeout=timeout)
        self.reader.join(timeout)
        return self.output().decode("latin-1")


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

