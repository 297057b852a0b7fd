#!/usr/bin/env python3
"""The simulated terminal's web server against faulty clients on loopback (raw sockets): uploads
aborted at random points (closed or reset); connections of another loopback address that never
complete their request head and are opened again as soon as the server drops them, and four
addresses that trickle a header line a second, each beside a client whose requests must still be
answered; and password guesses from ever new addresses beside a user who logs in.
usage: web_faults_test.py HARNESS DEMO_APP"""
import random
import re
import select
import socket
import struct
import subprocess
import sys
import threading
import time

harness, demo = sys.argv[1], sys.argv[2]
failures = []
PASSWORD = "s3cret-pw"


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_until(condition, limit=60.0):
    """Waits for a state; the limit only guards against hanging."""
    end = time.time() + limit
    while time.time() < end:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def exchange(port, raw, source="127.0.0.1", timeout=30):
    s = socket.socket()
    s.bind((source, 0))
    s.settimeout(timeout)
    s.connect(("127.0.0.1", port))
    s.sendall(raw)
    out = b""
    while True:
        piece = s.recv(65536)
        if not piece:
            break
        out += piece
    s.close()
    return out


class Terminal:
    def __init__(self, seconds):
        self.port = free_port()
        self.proc = subprocess.Popen([harness, demo, "--stopped", "--http", str(self.port), "--serve", str(seconds),
                                      "--web-password", PASSWORD], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

        def up():
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.5).close()
                return True
            except OSError:
                return False
        wait_until(up)

    def get(self, path, cookie=None):
        extra = "Cookie: vistrel_session=%s\r\n" % cookie if cookie else ""
        return exchange(self.port, ("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n%s\r\n" % (path, self.port, extra)).encode())

    def finish(self):
        self.proc.kill()
        self.proc.communicate(timeout=60)


def aborted_uploads():
    t = Terminal(120)
    body = "password1=%s\r\n" % PASSWORD
    answer = exchange(t.port, ("POST /setup.htm HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: text/plain\r\n"
                               "Content-Length: %d\r\n\r\n%s" % (t.port, len(body), body)).encode())
    cookie = re.search(rb"vistrel_session=([0-9a-f]{32})", answer).group(1).decode()
    rng = random.Random(85)
    for i in range(40):
        data = bytes(rng.randrange(256) for _ in range(rng.choice((10, 3000, 20000))))
        part = ('--XyZ\r\nContent-Disposition: form-data; name="File[]"; filename="part%d.bin"\r\n\r\n' % i).encode()
        tail = b"\r\n--XyZ--\r\n"
        head = ("POST /filetrn.htm HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nCookie: vistrel_session=%s\r\n"
                "Content-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: %d\r\n\r\n"
                % (t.port, cookie, len(part) + len(data) + len(tail))).encode()
        request = head + part + data
        cut = rng.randrange(1, len(request))   # never the closing delimiter: the upload stays partial
        s = socket.create_connection(("127.0.0.1", t.port))
        if rng.random() < 0.5:   # reset instead of a close
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        s.sendall(request[:cut])
        if rng.random() < 0.5:
            time.sleep(0.06)   # sometimes the server has read the piece before the end comes
        s.close()

    def listing():
        try:
            return t.get("/files/ramdisk")
        except OSError:   # refused: the server is still full
            return b"part"
    check(wait_until(lambda: b"part" not in listing()), "no partial file stays in the ramdisk")
    start = time.time()
    answer = t.get("/index.htm")
    check(answer.startswith(b"HTTP/1.0 200 OK"), "a request after 40 aborted uploads is answered (%.2f s)"
          % (time.time() - start))
    whole = b"whole upload\r\n"
    part = b'--XyZ\r\nContent-Disposition: form-data; name="File[]"; filename="whole.txt"\r\n\r\n'
    body = part + whole + b"\r\n--XyZ--\r\n"
    exchange(t.port, ("POST /filetrn.htm HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nCookie: vistrel_session=%s\r\n"
                      "Content-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: %d\r\n\r\n"
                      % (t.port, cookie, len(body))).encode() + body)
    check(t.get("/files/ramdisk/whole.txt").endswith(whole), "a whole upload afterwards is stored")
    t.finish()


def reconnecting_slowloris():
    t = Terminal(120)
    stop = threading.Event()
    opened = [0]

    def loris():
        socks = []
        while not stop.is_set():
            while len(socks) < 8:
                s = socket.socket()
                s.bind(("127.0.0.2", 0))
                try:
                    s.connect(("127.0.0.1", t.port))
                    s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n")   # never the empty line
                    socks.append(s)
                    opened[0] += 1
                except OSError:
                    s.close()
            ready, _, _ = select.select(socks, [], [], 0.02)
            for s in ready:
                try:
                    dropped = not s.recv(100)
                except OSError:
                    dropped = True
                if dropped:
                    socks.remove(s)
                    s.close()
        for s in socks:
            s.close()

    thread = threading.Thread(target=loris)
    thread.start()
    wait_until(lambda: opened[0] >= 16)   # its sockets are open, and it has been refused and came again
    answered = 0
    for i in range(10):
        try:
            answer = exchange(t.port, b"GET /nothing HTTP/1.0\r\n\r\n")
            answered += answer.startswith(b"HTTP/1.0 404 Not Found")
        except OSError as e:
            print("      request %d: %s" % (i, e))
    stop.set()
    thread.join()
    check(answered >= 9, "beside a reconnecting slowloris of 8 sockets %d of 10 requests answered" % answered)
    t.finish()


def four_trickling_addresses():
    t = Terminal(60)
    stop = threading.Event()

    def trickle(source):
        while not stop.is_set():
            s = socket.socket()
            s.bind((source, 0))
            try:
                s.connect(("127.0.0.1", t.port))
                s.sendall(b"GET / HTTP/1.1\r\n")
                while not stop.wait(1):
                    s.sendall(b"X-A: b\r\n")   # never the empty line
            except OSError:
                pass
            s.close()
    threads = [threading.Thread(target=trickle, args=(a,)) for a in ("127.0.3.2", "127.0.4.2", "127.0.5.2", "127.0.6.2")]
    for th in threads:
        th.start()
    time.sleep(3)
    answered = 0
    for i in range(20):
        try:
            answered += exchange(t.port, b"GET /nothing HTTP/1.0\r\n\r\n", timeout=10).startswith(b"HTTP/1.0 404 Not Found")
        except OSError as e:
            print("      request %d: %s" % (i, e))
        time.sleep(1)
    stop.set()
    for th in threads:
        th.join()
    check(answered == 20, "beside four addresses trickling a header line a second %d of 20 requests answered" % answered)
    t.finish()


def rotating_guessers():
    t = Terminal(90)
    stop = threading.Event()
    guesses = [0, 0]   # answered, with a session

    def post(source, password):
        body = "password1=%s\r\n" % password
        return exchange(t.port, ("POST /setup.htm HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: text/plain\r\n"
                                 "Content-Length: %d\r\n\r\n%s" % (t.port, len(body), body)).encode(), source, 30)

    def guesser(seed):
        rng = random.Random(seed)
        while not stop.is_set():
            source = "127.%d.%d.%d" % (rng.randrange(1, 255), rng.randrange(256), rng.randrange(1, 255))
            try:
                answer = post(source, "guess%d" % rng.randrange(10 ** 6))
                guesses[0] += 1
                guesses[1] += b"vistrel_session=" in answer
            except OSError:
                pass
    threads = [threading.Thread(target=guesser, args=(k,)) for k in range(4)]
    for th in threads:
        th.start()
    time.sleep(3)
    logged_in, waits = 0, []
    for i in range(6):
        start = time.time()
        try:
            logged_in += b"vistrel_session=" in post("127.0.0.1", PASSWORD)
        except OSError as e:
            print("      login %d: %s" % (i, e))
        waits.append(time.time() - start)
        time.sleep(1)
    stop.set()
    for th in threads:
        th.join()
    check(logged_in == 6, "beside four guessers from ever new addresses the user logged in %d of 6 times (%s s)"
          % (logged_in, ", ".join("%.1f" % w for w in waits)))
    check(guesses[0] > 0 and guesses[1] == 0, "%d guesses answered, none with a session" % guesses[0])
    t.finish()


aborted_uploads()
reconnecting_slowloris()
four_trickling_addresses()
rotating_guessers()
print("%d failed" % len(failures))
sys.exit(1 if failures else 0)
