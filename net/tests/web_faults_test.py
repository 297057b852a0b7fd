#!/usr/bin/env python3
"""The simulated terminal's web server against faulty clients on loopback (raw sockets): uploads
aborted at random points (closed or reset); readers of a large file (4, 16 and 64 of one address
below the minimum pace, and 4 or 16 from 2 to 16 addresses that keep it) beside page loads, pages of a
login and new-address logins; connections of another loopback address that never
complete their request head and are opened again as soon as the server drops them, four addresses
that trickle a header line a second, and crowds of slow bodies and uploads (short deadlines), each
beside a client whose requests must still be answered; and password guesses from ever new
addresses beside a user who logs in and a reader.
usage: web_faults_test.py HARNESS DEMO_APP [SECTION...] (uploads readers slowloris trickling slow_crowds
guessers idle_floods; default all)"""
import os
import random
import re
import select
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_crowd import Checks, Readers, Served, wait_until  # noqa: E402
from web_crowd import exchange as crowd_exchange  # noqa: E402

harness, demo = sys.argv[1], sys.argv[2]
check = Checks()
PASSWORD = "s3cret-pw"


def exchange(port, raw, source="127.0.0.1", timeout=30):
    return crowd_exchange(("127.0.0.1", port), raw, source, timeout)


def normal_requests(t, count, pause, timeout):
    """A normal client's requests, one every `pause` seconds: how many were answered."""
    answered = 0
    for i in range(count):
        try:
            answered += exchange(t.port, b"GET /nothing HTTP/1.0\r\n\r\n", timeout=timeout).startswith(b"HTTP/1.0 404 Not Found")
        except OSError as e:
            print("      request %d: %s" % (i, e))
        time.sleep(pause)
    return answered


class Terminal(Served):
    def __init__(self, seconds, *extra):
        super().__init__(lambda port: [harness, demo, "--stopped", "--http", str(port), "--serve", str(seconds),
                                       "--web-password", PASSWORD] + list(extra))

    def get(self, path, cookie=None):
        extra = "Cookie: vistrel_session=%s\r\n" % cookie if cookie else ""
        return exchange(self.port, ("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n%s\r\n" % (path, self.port, extra)).encode())

    def finish(self):
        super().finish(kill=True, timeout=60)


def aborted_uploads():
    t = Terminal(120)
    body = "password1=%s\r\n" % PASSWORD
    answer = exchange(t.port, ("POST /setup.htm HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: text/plain\r\n"
                               "Content-Length: %d\r\n\r\n%s" % (t.port, len(body), body)).encode())
    cookie = re.search(rb"vistrel_session=([0-9a-f]{32})", answer).group(1).decode()
    token = re.search(rb"\?token=([0-9a-f]{32})", answer).group(1).decode()
    rng = random.Random(85)
    for i in range(40):
        data = bytes(rng.randrange(256) for _ in range(rng.choice((10, 3000, 20000))))
        part = ('--XyZ\r\nContent-Disposition: form-data; name="File[]"; filename="part%d.bin"\r\n\r\n' % i).encode()
        tail = b"\r\n--XyZ--\r\n"
        head = ("POST /filetrn.htm?token=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nCookie: vistrel_session=%s\r\n"
                "Content-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: %d\r\n\r\n"
                % (token, t.port, cookie, len(part) + len(data) + len(tail))).encode()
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
    exchange(t.port, ("POST /filetrn.htm?token=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nCookie: vistrel_session=%s\r\n"
                      "Content-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: %d\r\n\r\n"
                      % (token, t.port, cookie, len(body))).encode() + body)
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
    trickled = [0]   # header lines sent

    def trickle(source):
        while not stop.is_set():
            s = socket.socket()
            s.bind((source, 0))
            try:
                s.connect(("127.0.0.1", t.port))
                s.sendall(b"GET / HTTP/1.1\r\n")
                while not stop.wait(1):
                    s.sendall(b"X-A: b\r\n")   # never the empty line
                    trickled[0] += 1
            except OSError:
                pass
            s.close()
    threads = [threading.Thread(target=trickle, args=(a,)) for a in ("127.0.3.2", "127.0.4.2", "127.0.5.2", "127.0.6.2")]
    for th in threads:
        th.start()
    wait_until(lambda: trickled[0] >= 8, 30)   # each address has trickled for a while
    answered = normal_requests(t, 20, 1, 10)
    stop.set()
    for th in threads:
        th.join()
    check(answered == 20, "beside four addresses trickling a header line a second %d of 20 requests answered" % answered)
    t.finish()


def login_post(port, password, source):
    body = "password1=%s\r\n" % password
    return exchange(port, ("POST /setup.htm HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: text/plain\r\n"
                           "Content-Length: %d\r\n\r\n%s" % (port, len(body), body)).encode(), source, 30)


def slow_crowds():
    """Connections that send a whole head and then a body one byte a second (or none), opened again at
    once when dropped: five of one address, sixteen addresses, sixteen uploads; a normal client asks
    once every 0.2 s. Deadlines of 1 s for a head and a body and 3 s in all keep the run short."""
    cases = [("five connections of one address, a byte a second", 5, 1, "byte"),
             ("five connections of one address, no body", 5, 1, "none"),
             ("sixteen addresses, a byte a second", 16, 16, "byte"),
             ("sixteen uploads, a byte a second", 16, 16, "upload")]
    for name, connections, addresses, kind in cases:
        t = Terminal(60, "--web-deadlines", "1000,1000,3000")
        cookie = token = None
        if kind == "upload":
            answer = login_post(t.port, PASSWORD, "127.0.0.1")
            cookie = re.search(rb"vistrel_session=([0-9a-f]{32})", answer).group(1).decode()
            token = re.search(rb"\?token=([0-9a-f]{32})", answer).group(1).decode()
        stop = threading.Event()

        opened = [0]

        def attacker(source, n):
            while not stop.is_set():
                s = socket.socket()
                s.bind((source, 0))
                try:
                    s.connect(("127.0.0.1", t.port))
                    opened[0] += 1
                    if cookie:
                        s.sendall(("POST /filetrn.htm?token=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                                   "Cookie: vistrel_session=%s\r\n"
                                   "Content-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: 100000\r\n\r\n"
                                   "--XyZ\r\nContent-Disposition: form-data; name=\"File[]\"; filename=\"slow%d.bin\"\r\n\r\n"
                                   % (token, t.port, cookie, n)).encode())
                    else:
                        s.sendall(("POST /setup.htm HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: text/plain\r\n"
                                   "Content-Length: 100000\r\n\r\n" % t.port).encode())
                    while not stop.is_set():
                        if select.select([s], [], [], 1.0)[0]:
                            if not s.recv(100):
                                break
                        elif kind != "none":
                            s.sendall(b"x")
                except OSError:
                    pass
                s.close()
        threads = [threading.Thread(target=attacker, args=("127.0.%d.2" % (10 + i % addresses), i))
                   for i in range(connections)]
        for th in threads:
            th.start()
        # The crowd holds the records, and has been dropped and come again.
        wait_until(lambda: opened[0] >= connections + 4, 30)
        answered = normal_requests(t, 20, 0.2, 5)
        stop.set()
        for th in threads:
            th.join()
        check(answered == 20, "%s: %d of 20 requests of another client answered" % (name, answered))
        check(b"slow" not in t.get("/files/ramdisk"), "%s: no partial file stays" % name)
        t.finish()


def rotating_guessers():
    """Sixteen guessers, each connection from another of 1,000 addresses; the user logged in before
    they began. The server is not theirs: a reader is answered, the user logs in at once, a client of
    a new address is told when to try again, and no guess gets a session."""
    t = Terminal(90)
    check(b"vistrel_session=" in login_post(t.port, PASSWORD, "127.0.0.1"), "the user logs in before the guessers")
    stop = threading.Event()
    guesses = [0, 0]   # answered, with a session
    pool = ["127.%d.%d.%d" % (20 + i // 65536, i // 256 % 256, 1 + i % 250) for i in range(1000)]

    answered = [0] * len(pool)

    def guesser(seed):
        rng = random.Random(seed)
        while not stop.is_set():
            try:
                i = rng.randrange(len(pool))
                answer = login_post(t.port, "guess%d" % rng.randrange(10 ** 6), pool[i])
                guesses[0] += 1
                guesses[1] += b"vistrel_session=" in answer
                answered[i] += 1
            except OSError:
                pass
    threads = [threading.Thread(target=guesser, args=(k,)) for k in range(16)]
    for th in threads:
        th.start()
    # Every address of the pool has come twice: the crowd is remembered (until then, each of its
    # addresses may still take a first try of the budget for new addresses).
    wait_until(lambda: min(answered) >= 2, 90)
    logged_in, read, new_users, told, waits, new_waits = 0, 0, 0, 0, [], []
    for i in range(6):
        start = time.time()
        try:
            logged_in += b"vistrel_session=" in login_post(t.port, PASSWORD, "127.0.0.1")
            waits.append(time.time() - start)
            read += exchange(t.port, b"GET /index.htm HTTP/1.0\r\n\r\n", "127.0.0.9", 10).startswith(b"HTTP/1.0 200 OK")
            # A user of an address that never failed, trying again as told (the README says a new
            # user may be refused while the crowd comes) within 30 s.
            start = time.time()
            while True:
                answer = login_post(t.port, PASSWORD, "127.0.0.%d" % (20 + i))
                later = re.match(rb"HTTP/1.0 503 Service Unavailable\r\nRetry-After: (\d+)\r\n", answer)
                if not later or time.time() + int(later.group(1)) - start > 30:
                    break
                time.sleep(int(later.group(1)))
            new_users += b"vistrel_session=" in answer
            told += later is not None   # still told when to try again at the deadline
            new_waits.append(time.time() - start)
        except OSError as e:
            print("      round %d: %s" % (i, e))
        time.sleep(0.5)
    stop.set()
    for th in threads:
        th.join()
    check(logged_in == 6, "beside sixteen guessers the user logged in %d of 6 times (%s s)"
          % (logged_in, ", ".join("%.1f" % w for w in waits)))
    check(read == 6, "a reader was answered %d of 6 times" % read)
    # The README says a new user may be told to try again while such a crowd comes: each one either
    # logs in or is still being told when to try again at the deadline, never refused otherwise.
    check(new_users >= 1 and new_users + told == 6, "a user of a new address logged in %d of 6 times, told to try "
          "again %d (%s s)" % (new_users, told, ", ".join("%.1f" % w for w in new_waits)))
    check(guesses[0] > 100 and guesses[1] == 0, "%d guesses answered, none with a session" % guesses[0])
    t.finish()


def fair_clients(t, cookie, case, seconds=8):
    """A fair client beside a crowd for `seconds`: a page and a page of its login in turn, and a user of
    a new address who logs in now and then; the answer times of each (None: not answered as it should
    be)."""
    plain, own, logins = [], [], []

    def timed(what, ask, ok):
        start = time.time()
        try:
            answer = ask()
            what.append(time.time() - start if ok(answer) else None)
            if not ok(answer):   # said, so that a failure names what came instead
                print("      not as it should be after %.2f s: %r" % (time.time() - start, answer[:200]))
        except OSError as e:
            what.append(None)
            print("      no answer after %.2f s: %s" % (time.time() - start, e))
    end = time.time() + seconds
    k = 0
    while time.time() < end:
        k += 1
        timed(plain, lambda: exchange(t.port, b"GET /index.htm HTTP/1.0\r\n\r\n", "127.0.0.1", 10),
              lambda a: b"</html>" in a)
        timed(own, lambda: exchange(t.port, ("GET /setup.htm HTTP/1.0\r\nHost: 127.0.0.1:%d\r\n%s\r\n"
                                             % (t.port, cookie)).encode(), "127.0.0.1", 10),
              lambda a: b"(logged in)" in a)
        if k % 3 == 0:
            timed(logins, lambda: login_post(t.port, PASSWORD, "127.2.%d.%d" % (case, k)),
                  lambda a: b"vistrel_session=" in a)
        time.sleep(0.3)
    return plain, own, logins


def times(what):
    return "%d of %d, slowest %s" % (sum(1 for w in what if w is not None), len(what),
                                      "-" if not what or None in what else "%.2f s" % max(what))


def reader_crowds():
    """Readers of a large file beside fair clients, each case on a terminal of its own: crowds of one
    address that read 128 bytes a second (below the minimum pace), and readers that keep the pace
    (2 to 10 kB/s) from two, four or sixteen addresses, each address within its share of records.
    Once the readers hold the records, a fair client asks for a page and for a page of its login in
    turn, and a user of a new address logs in now and then: every answer within 5 s."""
    card = tempfile.mkdtemp(prefix="web_faults_card_")
    with open(os.path.join(card, "big.bin"), "wb") as f:
        f.write(os.urandom(1 << 20) * 8)
    cases = [(4, 1, 128), (16, 1, 128), (64, 1, 128),        # readers, addresses, bytes a second
             (4, 2, 3500), (4, 4, 3500), (16, 2, 2000), (16, 4, 10000), (16, 16, 5000)]
    for case, (count, addresses, rate) in enumerate(cases):
        t = Terminal(60, "--drive", "memory_card=" + card)
        answer = login_post(t.port, PASSWORD, "127.0.0.1")
        session = re.search(rb"vistrel_session=([0-9a-f]{32})", answer)
        cookie = ("Cookie: vistrel_session=%s\r\n" % session.group(1).decode()) if session else ""
        sources = ["127.1.%d.%d" % (case, 2 + i) for i in range(addresses)]
        crowd = Readers(count, ("127.0.0.1", t.port), sources, "/files/memory_card/big.bin", rate)
        wait_until(lambda: crowd.reading >= 4, 30)   # the readers hold every record
        held = crowd.reading
        plain, own, logins = fair_clients(t, cookie, case)
        crowd.stop()

        fair = all(w is not None and w < 5 for w in plain + own + logins)
        check(fair and held >= 4, "%d readers from %d addresses at %d B/s (held %d records, %d cut): plain GET %s; "
              "logged-in page %s; new-address login %s" % (count, addresses, rate, held, crowd.cut, times(plain),
                                                            times(own), times(logins)))
        t.finish()


class IdleFlood:
    """Connections from the addresses of `sources` that send nothing, `per_address` of each open at a
    time, each opened again when the server drops it (at most `rate` connects a second in all), until
    stop(); `opened` counts them."""

    def __init__(self, server, sources, per_address, rate, threads=4):
        self.stop_event = threading.Event()
        self.opened = 0
        self.lock = threading.Lock()

        def run(mine):
            socks = {}
            count = {a: 0 for a in mine}
            start, made = time.time(), 0
            while not self.stop_event.is_set():
                for a in mine:
                    while count[a] < per_address and made < (time.time() - start) * rate / threads:
                        made += 1
                        c = socket.socket()
                        c.setblocking(False)
                        c.bind((a, 0))
                        c.connect_ex(server)
                        socks[c] = a
                        count[a] += 1
                        with self.lock:
                            self.opened += 1
                ready = select.select(list(socks), [], [], 0.02)[0]
                for c in ready:
                    try:
                        gone = not c.recv(100)
                    except OSError:
                        gone = True
                    if gone:
                        count[socks.pop(c)] -= 1
                        c.close()
            for c in socks:
                c.close()
        self.threads = [threading.Thread(target=run, args=(sources[i::threads],), daemon=True) for i in range(threads)]
        for th in self.threads:
            th.start()

    def stop(self):
        self.stop_event.set()
        for th in self.threads:
            th.join()


def idle_floods():
    """Connections that send nothing from 16, 64 and 256 addresses, more than the server's queue
    holds, opened again as soon as the server drops them (about 2,000 connects a second), beside the
    fair clients of reader_crowds: every page, logged-in page and new login answered within 5 s."""
    for case, (addresses, per_address) in enumerate(((16, 40), (64, 10), (256, 3))):
        t = Terminal(60)
        answer = login_post(t.port, PASSWORD, "127.0.0.1")
        session = re.search(rb"vistrel_session=([0-9a-f]{32})", answer)
        cookie = ("Cookie: vistrel_session=%s\r\n" % session.group(1).decode()) if session else ""
        sources = ["127.3.%d.%d" % (i // 250, 1 + i % 250) for i in range(addresses)]
        flood = IdleFlood(("127.0.0.1", t.port), sources, per_address, 2000)
        wait_until(lambda: flood.opened >= 2 * addresses * per_address, 30)   # dropped and come again
        start, before = time.time(), flood.opened
        plain, own, logins = fair_clients(t, cookie, 20 + case)
        rate = (flood.opened - before) / (time.time() - start)
        flood.stop()
        fair = all(w is not None and w < 5 for w in plain + own + logins)
        check(fair, "idle connections from %d addresses (%d open, %.0f connects/s): plain GET %s; logged-in page %s; "
              "new-address login %s" % (addresses, addresses * per_address, rate, times(plain), times(own),
                                        times(logins)))
        t.finish()


sections = {"idle_floods": idle_floods, "uploads": aborted_uploads, "readers": reader_crowds, "slowloris": reconnecting_slowloris,
            "trickling": four_trickling_addresses, "slow_crowds": slow_crowds, "guessers": rotating_guessers}
for name in sys.argv[3:] or list(sections):
    sections[name]()
check.finish()
