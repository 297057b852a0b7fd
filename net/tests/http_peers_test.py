#!/usr/bin/python3
"""The simulated terminal's web server against real clients (curl, Python's http.client, raw sockets)
on 127.0.0.1, and its screenshots decoded by Pillow and ImageMagick.

usage: http_peers_test.py TERMINAL_HARNESS APPFILE
"""
import http.client
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_crowd import Served  # noqa: E402

failures = []
checks = [0]


def check(condition, what):
    checks[0] += 1
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)


def curl(port, path, *extra):
    out = subprocess.run(["curl", "-s", "-i", "--path-as-is", "--max-time", "10", *extra,
                          "http://127.0.0.1:%d%s" % (port, path)], capture_output=True)
    head = out.stdout.split(b"\r\n", 1)[0].decode("latin-1")
    return out.returncode, head, out.stdout


def raw_exchange(port, pieces, pause=0.0, rcvbuf=None, chunk=65536, chunk_pause=0.0):
    s = socket.socket()
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.settimeout(20)
    s.connect(("127.0.0.1", port))
    for i, p in enumerate(pieces):
        if i:
            time.sleep(pause)
        s.sendall(p)
    data = b""
    while True:
        got = s.recv(chunk)
        if not got:
            break
        data += got
        if chunk_pause:
            time.sleep(chunk_pause)
    s.close()
    return data


def split_answer(data):
    head, _, body = data.partition(b"\r\n\r\n")
    return head.decode("latin-1"), body


def key565(pixel):
    return (pixel[0] >> 3, pixel[1] >> 2, pixel[2] >> 3)


def key332(pixel):
    return ((pixel[0] >> 5) * 32, (pixel[1] >> 5) * 32, (pixel[2] >> 6) * 64)


def main():
    harness, app = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="http_peers_")
    png = os.path.join(work, "end.png")
    served = Served(lambda port: [harness, app, "--size", "800x480", "--page", "3", "--http", str(port),
                                  "--serve", "600", "--png", png])
    port, proc = served.port, served.proc
    check(b"http: listening on 127.0.0.1:%d" % port in served.output(), "the harness listens on 127.0.0.1:%d" % port)
    if failures:
        proc.kill()
        return 1

    ss = subprocess.run(["ss", "-Hltn", "sport = :%d" % port], capture_output=True, text=True).stdout.split()
    check("127.0.0.1:%d" % port in ss and "0.0.0.0:%d" % port not in ss and "*:%d" % port not in ss,
          "ss -ltn shows the socket bound to 127.0.0.1 only: %s" % " ".join(ss))

    cases = [
        ("/", (), "HTTP/1.0 200 OK"),
        ("/index", (), "HTTP/1.0 200 OK"),
        ("/nope", (), "HTTP/1.0 404 Not Found"),
        ("/../x", (), "HTTP/1.0 400 Bad Request"),
        ("/a?x=..y", (), "HTTP/1.0 400 Bad Request"),
        ("/x", ("-X", "PUT"), "HTTP/1.0 501 Not Implemented"),
        ("/x", ("-H", "X-Long: " + "a" * 3000), "HTTP/1.0 500 Internal Server Error"),
        ("/screen1.bmp", (), "HTTP/1.1 200 OK"),
    ]
    for path, extra, status in cases:
        code, head, _ = curl(port, path, *extra)
        check(code == 0 and head == status, "curl %s %s: %r (curl exit %d)" % (" ".join(extra)[:20], path, head, code))
    _, _, answer = curl(port, "/nope")
    check(b'<body><h1>404 Page "/nope" not found (GET)</h1></body>' in answer, "the not-found page names the path")

    # A head in three pieces with pauses is answered once, complete.
    data = raw_exchange(port, [b"GET /nope HT", b"TP/1.1\r\nHost: 127.0.0.1\r\n", b"\r\n"], pause=0.3)
    check(data.startswith(b"HTTP/1.0 404 Not Found\r\n") and data.count(b"HTTP/1.") == 1,
          "a head in three pieces gets one answer: %r" % data[:40])

    c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    c.request("GET", "/favicon.ico")
    r = c.getresponse()
    icon = r.read()
    check(r.status == 200 and r.getheader("Content-Type") == "image/x-icon" and len(icon) == 894 and icon[:4] == b"\0\0\1\0",
          "http.client: favicon 200, 894 bytes")
    c.close()
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    c.request("DELETE", "/x")
    r = c.getresponse()
    check(r.status == 501 and r.read() == b"<body><h1>501 Not Implemented</h1></body>", "http.client: DELETE gets 501")
    c.close()

    # The 768 KB 16-bit screenshot reaches a slow reader whole.
    data = raw_exchange(port, [b"GET /screen16.bmp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"], rcvbuf=4096, chunk=4096,
                        chunk_pause=0.004)
    head, body = split_answer(data)
    length = [int(l.split(":")[1]) for l in head.split("\r\n") if l.startswith("Content-Length:")]
    check(length == [len(body)] and len(body) == 66 + 800 * 480 * 2,
          "slow reader: screen16.bmp whole (%d bytes, head says %s)" % (len(body), length))
    check("Access-Control-Allow-Origin" not in head, "no Access-Control-Allow-Origin line")

    shots = {}
    for name in ("screen16.bmp", "screen1.bmp"):
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        c.request("GET", "/" + name)
        r = c.getresponse()
        shots[name] = r.read()
        c.close()
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(shots[name])
        blob = shots[name]
        file_size, offset = struct.unpack_from("<I", blob, 2)[0], struct.unpack_from("<I", blob, 10)[0]
        image_size, compression = struct.unpack_from("<I", blob, 34)[0], struct.unpack_from("<I", blob, 30)[0]
        check(file_size == len(blob) and offset + image_size == len(blob),
              "%s: header sizes agree with the length %d (compression %d)" % (name, len(blob), compression))
    check(struct.unpack_from("<I", shots["screen1.bmp"], 30)[0] == 1, "screen1.bmp is RLE8-compressed")

    # The run is ended once every request is answered (SIGTERM: it then writes its PNG as at its end);
    # its own limit only ends it if the test dies.
    served.finish()
    check(proc.returncode == 0, "the harness ended well (%s)" % proc.returncode)
    screen = Image.open(png).convert("RGB")
    for name, key in (("screen16.bmp", key565), ("screen1.bmp", key332)):
        path = os.path.join(work, name)
        pillow = Image.open(path).convert("RGB")
        ppm = subprocess.run(["/usr/bin/convert", path, "ppm:-"], capture_output=True).stdout
        magick = Image.open(__import__("io").BytesIO(ppm)).convert("RGB") if ppm else None
        # The decoders widen 5 and 6 bits to 8 differently; the display's own bits must agree.
        same = magick is not None and [key565(p) for p in magick.getdata()] == [key565(p) for p in pillow.getdata()]
        check(same, "%s: ImageMagick and Pillow decode the same pixels" % name)
        want = [key(p) for p in screen.getdata()]
        got = [key565(p) if key is key565 else p for p in pillow.getdata()]
        # The page animates a little between the screenshot and the end of the run; its colours do not.
        differing = sum(1 for a, b in zip(got, want) if a != b)
        check(pillow.size == screen.size and differing < 0.01 * len(want) and set(got) == set(want),
              "%s: the pixels of --png (%d of %d differ, colours %d/%d)" %
              (name, differing, len(want), len(set(got)), len(set(want))))
    print("%d passed, %d failed" % (checks[0] - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
