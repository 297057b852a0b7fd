#!/usr/bin/env python3
"""Every socket that the tool and the simulated terminal open, against every thing a peer can do:
appear, answer late, send junk or oversize datagrams, vanish without a word, come back from the same
host on a new port, and a second peer beside the first. Each row must be served, or the peer told,
within the time the program gives itself, and the socket must serve a peer afterwards.

SOCKETS is the one list: a socket added to it must answer every event of EVENTS (a missing one fails).
Peers talk to 127.0.0.x, or live in network namespaces made here (root) for the sockets that
broadcast; those rows are skipped without root. The sockets play side by side, three at a time (each on
ports or namespaces of its own); their rows are printed in the list's order.

usage: peer_events_test.py TERMINAL_HARNESS TOOL_HARNESS RVZ_LOOPBACK APPFILE [SOCKET ...]"""
import json
import re
import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

TERMINAL, TOOL, RVZ, APP = sys.argv[1:5]
ONLY = sys.argv[5:]
EVENTS = ("appears", "answers_late", "junk_or_oversize", "vanishes", "comes_back_on_new_port", "second_peer")
failures = []
SERVED_S = 3.0   # a peer that talks to a serving socket is answered within this
CALL_S = 6.5     # a client calls its server every 5 s


# ---- helpers --------------------------------------------------------------------------------------

def wait_until(check, seconds, what):
    """check()'s first true value, polled until it comes; a RuntimeError naming `what` after seconds."""
    end = time.monotonic() + seconds
    while True:
        got = check()
        if got:
            return got
        if time.monotonic() > end:
            raise RuntimeError(f"not within {seconds} s: {what}")
        time.sleep(0.02)


def accepts(port):
    """A TCP connection to 127.0.0.1:port is accepted."""
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def free_port(kind=socket.SOCK_DGRAM):
    s = socket.socket(socket.AF_INET, kind)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def udp(source="127.0.0.1"):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((source, 0))
    return s


def block(kind, payload):
    return struct.pack("<BBH", kind, 0, len(payload)) + payload


def command(code, a=0, b=0, params=(0, 0, 0, 0)):
    return block(3, struct.pack("<BBBB4I", code, a, b, 4, *params))


LINE = block(6, b"!comp_date!\r\n")
CONNECT = command(1, 0, 254)
DISCONNECT_CODE, TIMESTAMP_CODE = 2, 3


def blocks(datagram):
    out, pos = [], 0
    while pos + 4 <= len(datagram):
        kind, _, n = struct.unpack_from("<BBH", datagram, pos)
        out.append((kind, datagram[pos + 4:pos + 4 + n]))
        pos += 4 + n
    return out


def wait_for(sock, match, seconds):
    """The first block `match` accepts among what arrives on sock within seconds, else None."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        sock.settimeout(max(0.01, end - time.monotonic()))
        try:
            data, _ = sock.recvfrom(65536)
        except (socket.timeout, BlockingIOError):
            continue
        for kind, payload in blocks(data):
            if match(kind, payload):
                return kind, payload
            if kind == 6 and payload[:1] != b"\x10":
                sock.sendto(block(6, b"\x10"), _)   # acknowledge every line, as the tool does
    return None


def is_answer(kind, payload):
    return kind == 6 and b"!comp_date!" in payload


def is_command(code):
    return lambda kind, payload: kind == 3 and payload[:1] == bytes([code])


class Harness:
    """A terminal_harness in real time; stopped with SIGTERM."""

    def __init__(self, *args, ready="harness: running"):
        self.p = subprocess.Popen([TERMINAL, APP, *args, "--serve", "120", "--log"], stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True)
        self.lines = []
        self.ready = threading.Event()
        self.reader = threading.Thread(target=self._read, args=(ready,), daemon=True)
        self.reader.start()
        if not self.ready.wait(60):
            raise RuntimeError("terminal_harness did not start:\n" + "\n".join(self.lines))

    def _read(self, ready):
        for line in self.p.stdout:
            self.lines.append(line.rstrip("\n"))
            if ready in line:
                self.ready.set()

    def alive(self):
        return self.p.poll() is None

    def stop(self):
        if self.p.poll() is None:
            self.p.send_signal(signal.SIGTERM)
        self.p.wait(timeout=60)
        self.reader.join(timeout=60)   # every line it wrote read
        return "\n".join(self.lines)


def harness_with(settings):
    ini = tempfile.NamedTemporaryFile("w", suffix=".ini", delete=False)
    ini.write(settings)
    ini.close()
    h = Harness("--ini", ini.name)
    h.ini = ini.name
    return h


def udp_terminal(mode, port, remote_port=0):
    """The simulated terminal's own CAN-via-UDP link ([TerminalUdp]): its command port and gateway."""
    return harness_with(f"[TerminalUdp]\nMode={mode}\nRemoteIp=127.0.0.1\nRemotePort={remote_port}\n"
                        f"LocalIp=127.0.0.1\nLocalPort={port}\nAllowedPeers=127.0.0.1,127.0.0.2\n")


def tool_udp_server(port):
    """The tool's CAN interface as a CAN-via-UDP server ([CanInterface], as the CAN interface dialog
    writes it): the server a gateway client or a second tool links to."""
    return harness_with(f"[CanInterface]\nCanInterfaceType=1\nCvUDP_flags=2\nCvUDP_LocalIP=127.0.0.1\n"
                        f"CvUDP_RemoteIP=127.0.0.1\nCvUDP_local_server_port={port}\n"
                        f"CvUDP_AllowedPeers=127.0.0.1,127.0.0.2\n")


# ---- the sockets ------------------------------------------------------------------------------------
# Each returns {event: (ok, detail)} for every event it could play; the rows run in EVENTS order on
# one instance of the socket, and "usable" rows check that it still serves afterwards.

def web_server():
    port = free_port(socket.SOCK_STREAM)
    h = Harness("--http", f"127.0.0.1:{port}", "--web-deadlines", "1000,1000,3000", ready="http: listening")
    wait_until(lambda: accepts(port), 10, f"the web server accepts on port {port}")
    rows = {}

    def ok(status):
        return re.match(r"HTTP/1\.[01] 200", status) is not None

    def told(status):
        return re.match(r"HTTP/1\.[01] [45]\d\d", status) is not None

    def get(source="127.0.0.1", head=b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", delay=0.0):
        c = socket.create_connection(("127.0.0.1", port), timeout=SERVED_S + delay, source_address=(source, 0))
        try:
            if delay:
                time.sleep(delay)
            c.sendall(head)
            data = c.recv(64)
            return data.split(b"\r\n")[0].decode(errors="replace")
        except OSError as e:
            return f"error {e}"
        finally:
            c.close()

    status = get()
    rows["appears"] = (ok(status), status)
    status = get(delay=0.7)   # within the head deadline (1 s)
    rows["answers_late"] = (ok(status), status)
    junk, big = get(head=b"\x00\xff\x10junk\r\n\r\n"), get(head=b"GET / HTTP/1.1\r\nX: " + b"a" * 70000 + b"\r\n\r\n")
    rows["junk_or_oversize"] = (told(junk) and told(big) and
                                ok(get()), f"{junk} / {big}")
    # A client that connects, sends half a head and falls silent: the server ends it at its deadline
    # and serves others meanwhile.
    silent = socket.create_connection(("127.0.0.1", port), timeout=6)
    silent.sendall(b"GET / HTTP/1.1\r\n")
    served_meanwhile = ok(get())
    start = time.monotonic()
    try:
        ended = silent.recv(4096) is not None
    except OSError:
        ended = True
    took = time.monotonic() - start
    silent.close()
    rows["vanishes"] = (served_meanwhile and ended and took < 4.0, f"closed after {took:.1f} s")
    status = get()
    rows["comes_back_on_new_port"] = (ok(status), status)
    other = get(source="127.0.0.2", head=b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
    rows["second_peer"] = (ok(other) and ok(get()), other)
    return h, rows


def command_port(connect=LINE, served=is_answer, name="line", start=lambda port: udp_terminal(2, port)):
    """A CAN-via-UDP server: the terminal's command port (lines) or CAN-via-UDP link (CONNECT), or the
    tool's CAN-via-UDP server (CONNECT)."""
    def run():
        port = free_port()
        h = start(port)
        rows = {}
        peer = udp()
        peer.sendto(connect, ("127.0.0.1", port))
        rows["appears"] = (wait_for(peer, served, SERVED_S) is not None, f"{name} answered")
        # The peer falls silent for 2 s, listening: a server that dropped it meanwhile would say so
        # (DISCONNECT); then it calls again and is served.
        dropped = wait_for(peer, is_command(DISCONNECT_CODE), 2.0)
        peer.sendto(connect, ("127.0.0.1", port))
        rows["answers_late"] = (dropped is None and wait_for(peer, served, SERVED_S) is not None,
                                f"{name} after 2 s of silence: dropped {dropped is not None}")
        peer.sendto(os.urandom(300), ("127.0.0.1", port))
        peer.sendto(block(6, b"x" * 60000)[:9000], ("127.0.0.1", port))
        peer.sendto(b"\x06\x00\xff\xff" + b"y" * 100, ("127.0.0.1", port))
        peer.sendto(connect, ("127.0.0.1", port))
        rows["junk_or_oversize"] = (wait_for(peer, served, SERVED_S) is not None, "served after junk")
        peer.close()   # gone without DISCONNECT
        back = udp()
        back.sendto(connect, ("127.0.0.1", port))
        got = wait_for(back, lambda k, p: served(k, p) or is_command(DISCONNECT_CODE)(k, p), SERVED_S)
        # A vanished peer keeps nothing taken: the next caller of its host is served, and the log says
        # that it took the link over.
        rows["vanishes"] = (got is not None and served(*got), f"the vanished peer holds the link: {got}")
        came_back = got is not None and served(*got)
        second = udp("127.0.0.2")
        second.sendto(connect, ("127.0.0.1", port))
        told = wait_for(second, is_command(DISCONNECT_CODE), SERVED_S)
        back.sendto(connect, ("127.0.0.1", port))
        still = wait_for(back, served, SERVED_S)
        out = h.stop()
        logged = "refused 127.0.0.2:" in out
        taken = "takes the link over" in out
        rows["comes_back_on_new_port"] = (came_back and taken, f"served {came_back}, logged {taken}")
        rows["second_peer"] = (told is not None and still is not None and logged,
                               f"told {told is not None}, logged {logged}, first still served {still is not None}")
        return None, rows
    return run


def run_client_rows():
    server = udp()
    sport = server.getsockname()[1]
    cport = free_port()
    h = udp_terminal(1, cport, sport)
    rows = {}
    client = ("127.0.0.1", cport)
    rows["appears"] = (wait_for(server, is_command(1), CALL_S) is not None, "the client calls its server")
    again = wait_for(server, is_command(1), CALL_S)
    server.sendto(command(TIMESTAMP_CODE, 16, 0, (40000, 1, 0, 0)), client)
    server.sendto(LINE, client)
    rows["answers_late"] = (again is not None and wait_for(server, is_answer, SERVED_S) is not None,
                            "answered at its second call")
    server.sendto(os.urandom(200), client)
    server.sendto(b"z" * 9000, client)
    server.sendto(LINE, client)
    rows["junk_or_oversize"] = (wait_for(server, is_answer, SERVED_S) is not None, "served after junk")
    # Silent server: the client asks (CONNECT) within 5 s of silence.
    asked = wait_for(server, is_command(1), CALL_S + 1)
    rows["vanishes"] = (asked is not None, "the client asks a silent server")
    server.close()
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("127.0.0.1", sport))   # the server restarted: a new socket on its configured port
    server.sendto(command(TIMESTAMP_CODE, 16, 0, (40000, 1, 0, 0)), client)
    server.sendto(LINE, client)
    rows["comes_back_on_new_port"] = (wait_for(server, is_answer, SERVED_S) is not None,
                                      "a server's port is configured: its new socket there is served")
    second = udp("127.0.0.2")
    second.sendto(command(TIMESTAMP_CODE, 16, 0, (40000, 1, 0, 0)) + LINE, client)
    ignored = wait_for(second, is_answer, 1.0) is None
    server.sendto(LINE, client)
    rows["second_peer"] = (ignored and wait_for(server, is_answer, SERVED_S) is not None,
                           f"a stranger ignored {ignored}, the server still served")
    server.close()
    second.close()
    h.stop()
    return None, rows


def rozivoz_client():
    """The terminal's roziVOZ client: discovery on UDP, then HTTP requests to the server found."""
    import http.server

    class Api(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def answer(self):
            length = int(self.headers.get("Content-Length", 0))
            if length:
                self.rfile.read(length)
            data = json.dumps({"VarList": ["a"]} if "list" in self.path else {"MetaData": [{}]}).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        do_GET = do_POST = answer

        def log_message(self, *args):
            pass

    def run(behave, seconds=9):
        """The client's lines, and whether its run failed to end by itself (a guard of a minute beyond
        its time: a step that hangs, not a slow machine)."""
        guard = time.monotonic() + seconds + 60
        httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Api)
        threading.Thread(target=httpd.serve_forever, daemon=True).start()
        reply = json.dumps({"Key": "RvzServer", "Address": "127.0.0.1", "Port": httpd.server_address[1]}).encode()
        disc = udp()
        disc.settimeout(0.2)
        client = subprocess.Popen([RVZ, "client", str(disc.getsockname()[1]), str(seconds)], stdout=subprocess.PIPE,
                                  text=True)
        n = 0
        hung = False
        while client.poll() is None:
            if time.monotonic() > guard:
                hung = True
                client.kill()
                break
            try:
                data, peer = disc.recvfrom(512)
            except socket.timeout:
                continue
            n += 1
            behave(n, peer, reply, httpd)
        httpd.shutdown()
        disc.close()
        out = client.stdout.read().splitlines()
        client.wait()
        return out, hung

    def send(peer, text, source="127.0.0.1"):
        s = udp(source)
        s.sendto(text, peer)
        s.close()

    # Each event is a client run of its own with a server of its own; the runs go side by side.
    plays = {
        "appears": (lambda n, peer, reply, httpd: send(peer, reply), 9),
        "answers_late": (lambda n, peer, reply, httpd: n == 3 and send(peer, reply), 9),
        "junk_or_oversize": (lambda n, peer, reply, httpd: (send(peer, os.urandom(100)),
                                                            send(peer, b"{" + b"x" * 9000 + b"}"), send(peer, reply)), 9),
        # The server answers the discovery and is gone before the requests: the client keeps trying,
        # its run ends in time.
        "vanishes": (lambda n, peer, reply, httpd: (httpd.shutdown(), httpd.server_close(), send(peer, reply)), 6),
        # Each discovery answered from a new socket of the same host: one server.
        "comes_back_on_new_port": (lambda n, peer, reply, httpd: send(peer, reply), 9),
        "second_peer": (lambda n, peer, reply, httpd: (send(peer, reply), send(
            peer, json.dumps({"Key": "RvzServer", "Address": "127.0.0.2", "Port": 1}).encode(), "127.0.0.2")), 6),
    }
    with ThreadPoolExecutor(len(plays)) as pool:
        runs = {event: pool.submit(run, behave, seconds) for event, (behave, seconds) in plays.items()}
        got = {event: r.result() for event, r in runs.items()}
    rows = {}
    for event in ("appears", "answers_late", "junk_or_oversize"):
        out, _ = got[event]
        rows[event] = (out[:1] == ["state read_mbox_meta"], " ".join(out))
    out, hung = got["vanishes"]
    rows["vanishes"] = (out[:1] == ["state connecting"] and not hung, f"hung {hung}: " + " ".join(out))
    out, _ = got["comes_back_on_new_port"]
    rows["comes_back_on_new_port"] = (out[:1] == ["state read_mbox_meta"] and
                                      sum(l.startswith("server") for l in out) == 1, " ".join(out))
    out, _ = got["second_peer"]
    rows["second_peer"] = (sum(l.startswith("server") for l in out) == 2, " ".join(out))
    return None, rows


# ---- the sockets that broadcast: network namespaces -------------------------------------------------

TAG = f"pe{os.getpid() % 100000}"


def sh(*args):
    r = subprocess.run(list(args), capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError(f"{' '.join(args)}: {r.stderr.strip()}")
    return r.stdout


def in_ns(name, *args):
    return ["ip", "netns", "exec", name, *args]


def link_ready(name, dev, addresses):
    """The link has its carrier and every address shows on it (none still tentative)."""
    link = sh(*in_ns(name, "ip", "-o", "link", "show", "dev", dev))
    shown = sh(*in_ns(name, "ip", "-o", "addr", "show", "dev", dev))
    return "LOWER_UP" in link and "tentative" not in shown and all(f"inet {a}/" in shown for a in addresses)


def bound(name, port):
    """A UDP socket of the namespace is bound to the port."""
    return sh(*in_ns(name, "ss", "-Hlun", f"sport = :{port}")).strip() != ""


def two_namespaces(key, peer_mac):
    """The namespaces of one socket's rows, joined by a link: the program's (10.77.0.1) and its
    peers' (10.77.0.2 .. 7). Their names, once both ends are up with their addresses."""
    srv, peer = f"{TAG}{key}srv", f"{TAG}{key}peer"
    for n in (srv, peer):
        sh("ip", "netns", "add", n)
        sh(*in_ns(n, "ip", "link", "set", "lo", "up"))
    sh(*in_ns(srv, "ip", "link", "add", "vsrv", "type", "veth", "peer", "name", "vpeer", "address", peer_mac,
              "netns", peer))
    sh(*in_ns(srv, "ip", "link", "set", "vsrv", "up"))
    sh(*in_ns(peer, "ip", "link", "set", "vpeer", "up"))
    sh(*in_ns(srv, "ip", "addr", "add", "10.77.0.1/24", "dev", "vsrv"))
    peers = [f"10.77.0.{a}" for a in range(2, 8)]
    for a in peers:
        sh(*in_ns(peer, "ip", "addr", "add", f"{a}/24", "dev", "vpeer"))
    wait_until(lambda: link_ready(srv, "vsrv", ["10.77.0.1"]) and link_ready(peer, "vpeer", peers), 10,
               f"the link between {srv} and {peer} up with its addresses")
    return srv, peer


def cleanup(*names):
    for n in names:
        subprocess.run(["ip", "netns", "del", n], capture_output=True)


def root():
    return os.geteuid() == 0 and subprocess.run(["ip", "netns", "list"], capture_output=True).returncode == 0


DISCOVERY_PEERS = r"""
import json, os, socket, time
listen = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
listen.bind(("0.0.0.0", 51234))
listen.settimeout(60)   # a guard: the tool's discovery comes once it has started
print("listening", flush=True)
data, peer = listen.recvfrom(512)
def send(source, text):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((source, 0))
    s.sendto(text, peer)
    s.close()
def reply(a, port, name):
    return json.dumps({"Key": "RvzServer", "Address": a, "Port": port, "Name": name}).encode()
send("10.77.0.2", reply("10.77.0.2", 8080, "First"))                       # appears
send("10.77.0.4", os.urandom(120)); send("10.77.0.4", b"{" + b"x" * 9000)   # junk, oversize
send("10.77.0.2", reply("10.77.0.2", 8081, "Back"))                        # same host, a new socket
send("10.77.0.6", reply("10.77.0.6", 8080, "Second"))                      # a second peer
# 10.77.0.5 got the discovery too and never answers (vanished)
time.sleep(4)
send("10.77.0.3", reply("10.77.0.3", 8080, "Late"))                        # answers late
"""


def discovery():
    if not root():
        return None, None
    names = (f"{TAG}dsrv", f"{TAG}dpeer")
    try:
        srv, peer = two_namespaces("d", "02:55:00:00:00:31")
        peers = subprocess.Popen(in_ns(peer, sys.executable, "-c", DISCOVERY_PEERS), stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True)
        said = peers.stdout.readline().strip()   # bound to the discovery port (or why not)
        if said != "listening":
            raise RuntimeError(f"the discovery peers did not start: {said} {peers.stdout.read()}")
        tool = subprocess.run(in_ns(srv, TOOL, "discover", "--seconds", "11"), capture_output=True, text=True,
                              errors="replace", timeout=60)
        peers.communicate(timeout=20)
        lines = tool.stdout.splitlines()
        devices = [l for l in lines if l.startswith("device: ")]
        usable = tool.returncode == 0
        rows = {
            "appears": ("device: 10.77.0.2:8080        First" in devices and usable, devices),
            "answers_late": ("device: 10.77.0.3:8080        Late" in devices, devices),
            "junk_or_oversize": (not any("10.77.0.4" in d for d in devices) and
                                 any(l.startswith("Rx from 10.77.0.4") for l in lines), devices),
            "vanishes": ("label: 'Discovery' finished - please select an address" in lines and
                         not any("10.77.0.5" in d for d in devices), lines[-1:]),
            "comes_back_on_new_port": ("device: 10.77.0.2:8081        Back" in devices, devices),
            "second_peer": ("device: 10.77.0.6:8080        Second" in devices, devices),
        }
        return None, rows
    finally:
        cleanup(*names)


DHCP_DEVICE = r"""
import socket, struct, sys, time
def packet(kind, mac, xid, requested=None):
    d = bytearray(300)
    d[0], d[1], d[2] = 1, 1, 6
    d[4:8] = struct.pack(">I", xid)
    d[10] = 0x80
    d[28:34] = bytes.fromhex(mac.replace(":", ""))
    d[236:240] = bytes([99, 130, 83, 99])
    o = [53, 1, kind] + ([50, 4] + list(requested) if requested else []) + [255]
    d[240:240 + len(o)] = bytes(o)
    return bytes(d)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, b"vpeer")
s.bind(("0.0.0.0", 68))
def send(d):
    s.sendto(d, ("255.255.255.255", 67))
def wait(xid, kind, seconds):
    end = time.time() + seconds
    while time.time() < end:
        s.settimeout(max(0.01, end - time.time()))
        try:
            d, _ = s.recvfrom(2048)
        except socket.timeout:
            break
        if len(d) > 242 and struct.unpack(">I", d[4:8])[0] == xid and d[242] == kind:
            return bytes(d[16:20])
    return None
A, B = "02:77:00:11:2a:09", "02:77:00:11:2a:0a"
offer = None
for attempt in range(4):                                              # appears (asks as a client does,
    send(packet(1, A, 1))                                             # again every 2 s: the dialog may
    offer = wait(1, 2, 2)                                             # still be starting)
    if offer:
        break
print("offer", offer.hex() if offer else None, flush=True)
send(b"\x01junk"); send(b"\x01" * 9000)                              # junk, oversize
time.sleep(3)                                                         # answers late
send(packet(3, A, 1, offer)) if offer else None
ack = wait(1, 5, 3) if offer else None
print("ack", ack.hex() if ack else None, flush=True)
# A vanished and comes back (a new transaction from its port 68): offered again.
send(packet(1, A, 2))
again = wait(2, 2, 3)
print("again", again.hex() if again else None, flush=True)
send(packet(1, B, 3))                                                 # a second device
print("second", wait(3, 2, 2), flush=True)
"""


def dhcp():
    if not root():
        return None, None
    names = (f"{TAG}hsrv", f"{TAG}hpeer")
    try:
        srv, peer = two_namespaces("h", "02:77:00:11:2a:09")
        tool = subprocess.Popen(in_ns(srv, TOOL, "discover", "--local-ip", "10.77.0.1", "--mac-block",
                                      "02:77:00:11:20", "--seconds", "16"), stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, errors="replace")
        wait_until(lambda: bound(srv, 67) or tool.poll() is not None, 60, "the dialog's DHCP server port bound")
        dev = subprocess.run(in_ns(peer, sys.executable, "-c", DHCP_DEVICE), capture_output=True, text=True,
                             timeout=60)
        out, _ = tool.communicate(timeout=60)
        said = dict(l.split(" ", 1) for l in dev.stdout.splitlines() if " " in l)
        offered = "0a4d00ab"   # 10.77.0.171
        rows = {
            "appears": (said.get("offer") == offered, dev.stdout + dev.stderr),
            "answers_late": (said.get("ack") == offered, dev.stdout),
            "junk_or_oversize": ("Non-DHCP" in out and said.get("again") == offered, out[-400:]),
            "vanishes": (tool.returncode == 0 and "label: " in out, out[-200:]),
            "comes_back_on_new_port": (said.get("again") == offered, dev.stdout),
            "second_peer": ("The device 02:77:00:11:2A:0A asks for an IP address too" in out, out[-600:]),
        }
        return None, rows
    finally:
        cleanup(*names)


SOCKETS = [
    ("web server", web_server),
    ("UDP command port", command_port()),
    ("CAN-via-UDP server", command_port(CONNECT, is_command(TIMESTAMP_CODE), "CONNECT")),
    ("tool's CAN-via-UDP server", command_port(CONNECT, is_command(TIMESTAMP_CODE), "CONNECT", tool_udp_server)),
    ("CAN-via-UDP client", run_client_rows),
    ("roziVOZ client", rozivoz_client),
    ("discovery", discovery),
    ("DHCP", dhcp),
]


def play_one(play):
    """rows (None: skipped) and the end of the socket's program: "" when it lived through the rows."""
    started = time.monotonic()
    try:
        h, rows = play()
    except Exception as e:   # noqa: BLE001 - a socket that could not play fails its rows, the others go on
        return {event: (False, f"{type(e).__name__}: {e}") for event in EVENTS}, "", time.monotonic() - started
    ended = ""
    if h:
        alive = h.alive()
        h.stop()
        ended = "" if alive else "the program ended during the rows"
    return rows, ended, time.monotonic() - started


def main():
    chosen = [(name, play) for name, play in SOCKETS if not ONLY or name in ONLY]
    # Three sockets at a time (their programs start under the sanitizers on a machine of two cores),
    # the list's last (and longest) first.
    with ThreadPoolExecutor(3) as pool:
        started = {name: pool.submit(play_one, play) for name, play in reversed(chosen)}
        results = [(name, started[name].result()) for name, _ in chosen]
    for name, (rows, ended, took) in results:
        if ended:
            failures.append(f"{name}: {ended}")
        if rows is None:
            print(f"{name}: skipped (network namespaces need root)")
            continue
        for event in EVENTS:
            if event not in rows:
                failures.append(f"{name} x {event}: no row")
                print(f"FAIL {name} x {event}: no row")
                continue
            ok, detail = rows[event]
            print(f"{'ok  ' if ok else 'FAIL'} {name} x {event}" + ("" if ok else f": {detail}"))
            if not ok:
                failures.append(f"{name} x {event}")
        print(f"     ({took:.1f} s)")
    print("failures:", len(failures))
    return 1 if failures else 0


sys.exit(main())
