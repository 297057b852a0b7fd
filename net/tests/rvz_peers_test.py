#!/usr/bin/env python3
"""roziVOZ on 127.0.0.1 against outside peers: curl and jq against the request handling (through the
test transport), and a stand-in roziVOZ server written here against the terminal's client.
Usage: rvz_peers_test.py RVZ_LOOPBACK"""
import http.server
import json
import socket
import subprocess
import sys
import threading

TOOL = sys.argv[1]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def curl(port, method, path, body=None, headers=()):
    cmd = ["curl", "-s", "-i", "--max-time", "5", "-X", method, f"http://127.0.0.1:{port}{path}"]
    if body is not None:
        cmd += ["-H", "Content-Type: application/json", "--data-binary", body]
    for h in headers:
        cmd += ["-H", h]
    out = subprocess.run(cmd, capture_output=True, check=False).stdout.decode("latin-1")
    head, _, content = out.partition("\r\n\r\n")
    return head.split("\r\n")[0], head, content


def valid_json(text, what):
    try:
        value = json.loads(text)
    except ValueError:
        check(False, f"{what}: not JSON: {text!r}")
        return None
    jq = subprocess.run(["jq", "-c", "."], input=text.encode(), capture_output=True, check=False)
    check(jq.returncode == 0, f"{what}: jq refuses {text!r}")
    return value


def request_handling():
    server = subprocess.Popen([TOOL, "serve", "60"], stdout=subprocess.PIPE)
    port = int(server.stdout.readline().split()[1])
    try:
        s1, _, a = curl(port, "GET", "/rvz/KLV/server_info")
        s2, _, b = curl(port, "GET", "/rvz/system_information/server_info")
        check(s1 == s2 == "HTTP/1.1 200 OK" and a == b, "server_info under both names")
        check(valid_json(a, "server_info")["Name"] == "OrvRVZServer", "server name")
        sid = "/rvz/system_information/session_id?Class=Display&Type=x&Serial="
        for _ in range(2):
            _, _, a = curl(port, "GET", sid + "1")
            check(valid_json(a, "session") == {"SessionId": 1}, f"session 1: {a!r}")
        for n in (2, 3, 4):
            curl(port, "GET", sid + str(n))
        status, _, a = curl(port, "GET", sid + "5")
        check(status == "HTTP/1.1 507 Insufficient Storage", f"fifth device: {status}")
        # Session 1 creates a list; the query names the session.
        status, _, a = curl(port, "PUT", "/rvz/variables/daq_list?SessionId=1",
                            '{"Name":"d1","Cycle":200,"DaqList":["speed","nope","a\\"b\\\\c"]}')
        check(valid_json(a, "put") == {"Cycle": 200}, f"put d1: {status} {a!r}")
        _, _, a = curl(port, "GET", "/rvz/variables/daq_list?SessionId=1&Name=d1")
        check(valid_json(a, "get d1") == {"Name": "d1", "Cycle": 200, "DaqList": ["speed", 'a"b\\c']},
              f"get d1: {a!r}")
        status, _, a = curl(port, "PUT", "/rvz/variables/mam_daq_list?SessionId=1", '{"Name":"d1","DaqList":[]}')
        check(status == "HTTP/1.1 400 Bad Request" and "already exists with a different type (0) !" in a,
              f"same name as MAM list: {status} {a!r}")
        status, _, a = curl(port, "DELETE", "/rvz/variables/daq_list?SessionId=1", '{"Name":"zz"}')
        check(status == "HTTP/1.1 404 Not Found" and a == "DELETE /rvz/variables/daq_list : Object 'zz' not found.",
              f"delete unknown: {status} {a!r}")
        _, _, a = curl(port, "POST", "/rvz/variables/var_meta", '{"VarList":["x","y"]}')
        check(valid_json(a, "meta") == {"MetaData": [{}, {}]}, f"meta of unknown names: {a!r}")
        _, _, a = curl(port, "GET", "/rvz/variables/var_list")
        check(valid_json(a, "var_list") == {"VarList": ["speed", 'a"b\\c']}, f"var_list: {a!r}")
        _, _, a = curl(port, "POST", "/rvz/variables/var_meta", '{"VarList":["a\\"b\\\\c"]}')
        check(valid_json(a, "meta escaped") == {"MetaData": [{"Name": 'a"b\\c', "Unit": "V"}]}, f"meta: {a!r}")
        _, _, a = curl(port, "POST", "/rvz/variables/var_value", '{"GetList":["speed","a\\"b\\\\c","x"]}')
        check(valid_json(a, "values") == {"Data": [42, 1.5, None]}, f"values: {a!r}")
        for path in ("/rvz/system_information/client_address", "/rvz/system_information/current_time",
                     "/rvz/variables/mailbox_list"):
            _, _, a = curl(port, "GET", path)
            valid_json(a, path)
        status, head, a = curl(port, "OPTIONS", "/rvz/variables/var_list")
        check(status == "HTTP/1.1 200 OK" and head.split("\r\n")[1:] ==
              ["Allow: OPTIONS, GET, HEAD, POST, PUT, DELETE", "Connection: Keep-Alive", "Content-Length: 0"],
              f"plain OPTIONS: {head!r}")
        _, head, _ = curl(port, "OPTIONS", "/rvz/variables/var_list",
                          headers=["Access-Control-Request-Method: GET", "Origin: http://x"])
        check("Access-Control-Allow-Origin: *" in head and "Access-Control-Allow-Methods: OPTIONS, GET, HEAD" in head,
              f"pre-flight of a read-only resource: {head!r}")
        for path, method in (("/rvz/variables/daq_list", "PUT"), ("/rvz/variables/daq_list", "GET"),
                             ("/rvz/variables/mailbox_daq_list", "DELETE"), ("/", "PUT")):
            _, head, _ = curl(port, "OPTIONS", path, headers=["Access-Control-Request-Method: " + method,
                                                             "Origin: http://x"])
            check("Access-Control-Allow" not in head, f"no pre-flight allowance for {method} {path}: {head!r}")
        _, head, _ = curl(port, "GET", "/rvz/variables/var_list", headers=["Origin: http://x"])
        check("Access-Control-Allow-Origin: *" in head, "origin answered on a read-only resource")
        _, head, _ = curl(port, "POST", "/rvz/variables/var_value", '{"GetList":[]}', headers=["Origin: http://x"])
        check("Access-Control-Allow-Origin" not in head, "no origin header on POST")
    finally:
        server.kill()
        server.wait()


class Api(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    answers = {"/rvz/variables/var_list": {"VarList": ["a", "b", "c"]},
               "/rvz/variables/mailbox_list": {"VarList": ["m1"]},
               "/rvz/variables/var_meta": {"MetaData": [{"Name": "a", "Unit": "V"}]},
               "/rvz/variables/mailbox_meta": {"MetaData": [{}]}}
    seen = []

    def answer(self):
        length = int(self.headers.get("Content-Length", 0))
        body = self.rfile.read(length).decode() if length else ""
        Api.seen.append((self.command, self.path, body))
        data = json.dumps(Api.answers.get(self.path, {})).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = answer
    do_POST = answer

    def log_message(self, *args):
        pass


class ClosingApi(Api):
    """The same answers, each on a connection of its own: the server closes after every answer."""
    protocol_version = "HTTP/1.0"


def ahead(peer):
    """What arrives before the real server's reply to the first request: forged replies from
    127.0.0.2-9 and 5,000 datagrams of junk."""
    for i in range(2, 10):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.%d" % i, 0))
        s.sendto(json.dumps({"Key": "RvzServer", "Address": "127.0.0.%d" % i, "Port": 1}).encode(), peer)
        s.close()
    junk = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    for i in range(5000):
        junk.sendto(b"{junk %d" % i if i % 2 else b'{"Key":"RvzServer"}', peer)
    junk.close()


def stand_in(replies, first=None):
    """Runs the client against a UDP socket that answers each discovery with `replies` (a list of
    (source address, text)), after `first` (peer) for the first one; returns the client's output
    lines and the datagrams it sent."""
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("127.0.0.1", 0))
    udp.settimeout(0.2)
    client = subprocess.Popen([TOOL, "client", str(udp.getsockname()[1]), "9"], stdout=subprocess.PIPE)
    datagrams = []
    while client.poll() is None:
        try:
            data, peer = udp.recvfrom(512)
        except socket.timeout:
            continue
        datagrams.append(data)
        if first and len(datagrams) == 1:
            first(peer)
        for source, text in replies:
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind((source, 0))
            s.sendto(text.encode(), peer)
            s.close()
    udp.close()
    return client.stdout.read().decode().splitlines(), datagrams


class QuietServer(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass   # the client ends with its connection open


def client_side():
    http_server = QuietServer(("127.0.0.1", 0), Api)
    threading.Thread(target=http_server.serve_forever, daemon=True).start()
    port = http_server.server_address[1]
    reply = json.dumps({"Key": "RvzServer", "Address": "127.0.0.1", "Port": port, "Preferred": 1})
    lines, datagrams = stand_in([("127.0.0.1", reply)])
    check(len(datagrams) == 4 and datagrams[0] == b'{ "Key":"RvzSearchForServer", "Class":"Display", '
          b'"Type":"Lumora", "Serial":"12345" }', f"discovery datagrams: {datagrams!r}")
    check(lines[0] == "state read_mbox_meta", f"one server: {lines!r}")
    check(f"server 127.0.0.1:{port} pref=1" in lines and sum(l.startswith("server") for l in lines) == 1,
          f"recorded once: {lines!r}")
    check([l for l in lines if l.startswith("def")] == ["def 1 a", "def 1 b", "def 1 c", "def 2 m1"],
          f"live table: {lines!r}")
    check([s[:2] for s in Api.seen] == [("GET", "/rvz/variables/var_list"), ("GET", "/rvz/variables/mailbox_list"),
                                        ("POST", "/rvz/variables/var_meta"), ("POST", "/rvz/variables/mailbox_meta")],
          f"requests: {Api.seen!r}")
    check(Api.seen[2][2] == '{"VarList":["a","b","c"]}', f"meta body: {Api.seen[2][2]!r}")
    http_server.shutdown()

    # Two servers, each naming its own address: the client stays in discovery_end. A reply without
    # Address is ignored; one naming another host is listed at its source and not chosen beside them.
    lines, _ = stand_in([("127.0.0.1", '{"Key":"RvzServer","Address":"127.0.0.1"}'),
                         ("127.0.0.2", '{"Key":"RvzServer","Address":"127.0.0.2","Port":"9000"}'),
                         ("127.0.0.3", '{"Key":"RvzServer","Port":9001}'),
                         ("127.0.0.4", '{"Key":"RvzServer","Address":"10.1.2.3","Port":"9002"}')])
    check(lines[0] == "state discovery_end", f"two servers: {lines!r}")
    check(sorted(l for l in lines if l.startswith("server")) ==
          ["server 127.0.0.1:8080 pref=0", "server 127.0.0.2:9000 pref=0", "server 127.0.0.4:9002 pref=0"],
          f"servers: {lines!r}")

    # A server that closes after every answer: the client opens a new connection for each request.
    closing = QuietServer(("127.0.0.1", 0), ClosingApi)
    threading.Thread(target=closing.serve_forever, daemon=True).start()
    port = closing.server_address[1]
    Api.seen = []
    reply = json.dumps({"Key": "RvzServer", "Address": "127.0.0.1", "Port": port})
    lines, _ = stand_in([("127.0.0.1", reply)])
    check(lines[0] == "state read_mbox_meta", f"closing server: {lines!r}")
    check([l for l in lines if l.startswith("def")] == ["def 1 a", "def 1 b", "def 1 c", "def 2 m1"],
          f"closing server, live table: {lines!r}")
    check(len(Api.seen) == 4, f"closing server, requests: {Api.seen!r}")

    # Forged replies and junk ahead of the real one: the real server is listed all the same.
    lines, _ = stand_in([("127.0.0.1", reply)], first=ahead)
    check(f"server 127.0.0.1:{port} pref=0" in lines, f"forged and junk ahead: {lines!r}")
    check(sum(l.startswith("server") for l in lines) <= 4, f"at most four servers: {lines!r}")
    closing.shutdown()


request_handling()
client_side()
print("failures:", len(failures))
sys.exit(1 if failures else 0)
