#!/usr/bin/env python3
"""The simulated terminal's web pages against curl and raw sockets on 127.0.0.1: login with sessions,
remote control, refusals of foreign origins and hosts, uploads into the ramdisk, file pages and their
confinement, escaping. usage: web_pages_test.py HARNESS DEMO_APP"""
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_crowd import Served, wait_until  # noqa: E402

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


class Terminal(Served):
    def __init__(self, *extra, seconds=600, stopped=True, app=None, address=None):
        super().__init__(lambda port: [harness, app or demo] + (["--stopped"] if stopped else []) +
                         ["--http", "%s:%d" % (address, port) if address else str(port), "--serve", str(seconds),
                          *extra], address=address or "127.0.0.1")
        self.base = "http://127.0.0.1:%d" % self.port


def curl(base, path, *extra, jar=None):
    args = ["curl", "-s", "-i", "--path-as-is", "--max-time", "15"]
    if jar:
        args += ["-b", jar, "-c", jar]
    out = subprocess.run(args + list(extra) + [base + path], capture_output=True).stdout
    head, _, body = out.partition(b"\r\n\r\n")
    status = head.split(b"\r\n", 1)[0].decode("latin-1")
    return status, head.decode("latin-1"), body


tokens = {}   # the page token of each jar's login, as the login's answer page carries it


def login(base, jar, password=PASSWORD, deadline=30):
    """Posts the password; told to try again later (after a failed login, or while the server paces
    the tries), waits as told and tries again, within the deadline."""
    end = time.time() + deadline
    while True:
        st, head, body = curl(base, "/setup.htm", "-H", "Content-Type: text/plain", "--data-binary",
                              "password1=%s\r\n" % password, jar=jar)
        later = re.search(r"\r\nRetry-After: (\d+)\r\n", head)
        if not later or time.time() + int(later.group(1)) > end:
            break
        time.sleep(int(later.group(1)))
    found = re.search(rb"\?token=([0-9a-f]{32})", body)
    if found:
        tokens[jar] = found.group(1).decode()
    return st, head, body


def tok(path, jar):
    """The path with the page token of the jar's login, as the server's own pages send it."""
    return path + ("&" if "?" in path else "?") + "token=" + tokens.get(jar, "")


tmp = tempfile.mkdtemp(prefix="web_pages_")
jar = os.path.join(tmp, "jar")

# Login, remote control, refusals.
t = Terminal("--web-password", PASSWORD, "--var", "Level")
st, _, body = curl(t.base, "/_remctrl.htm?dc=Level%3D4242")
check(" 403 " in st, "anonymous dc refused: " + st)
st, _, body = curl(t.base, "/_remctrl.htm?df=1%2B1")
check(" 403 " in st and b"df:" not in body, "anonymous df refused: " + st)
st, _, body = curl(t.base, "/_remctrl.htm?kd=65")
check(" 403 " in st, "anonymous key refused")
st, head, body = login(t.base, jar, "wrong")
check(b"Wrong password. Read The Friendly Manual." in body and b"#ffcccc" in body, "wrong password message")
check("Set-Cookie" not in head, "no cookie after a wrong password")
st, head, body = login(t.base, jar)
check(re.search(r"Set-Cookie: vistrel_session=[0-9a-f]{32}; Path=/; HttpOnly; SameSite=Strict", head) is not None,
      "session cookie HttpOnly, SameSite=Strict")
check(b"(logged in)" in body and b'value="Logout"' in body, "logged-in box")
check(PASSWORD.encode() not in body, "the password is not echoed")
st, _, body = curl(t.base, tok("/_remctrl.htm?df=1%2B1", jar), jar=jar)
check(body == b"df: 2", "df=1+1 answers 'df: 2': %r" % body)
st, _, body = curl(t.base, tok("/_remctrl.htm?df=1%2B1,%22ab%22", jar), jar=jar)
check(body == b'df: 2, "ab"', "expression list: %r" % body)
st, _, body = curl(t.base, tok("/_remctrl.htm?dc=Temp%3D77", jar), jar=jar)
check(body == b"dc: no error, but the terminal is stopped: no variable or page was changed",
      "dc on a stopped terminal says nothing changed: %r" % body)
# Without the page token of the login (a page of another site cannot read it) nothing runs.
for path in ("/_remctrl.htm?dc=Temp%3D78", "/_remctrl.htm?df=1", "/script/c?k=119",
             "/_remctrl.htm?dc=Temp%3D78&token=" + "0" * 32):
    st, _, body = curl(t.base, path, jar=jar)
    check(" 403 " in st and b"did not come from a page of this server" in body, "%s without the token: %s" % (path, st))
st, _, _ = curl(t.base, tok("/_remctrl.htm?df=1", jar), "-H", "Origin: http://evil.example", jar=jar)
check(" 403 " in st, "foreign Origin refused: " + st)
st, _, _ = curl(t.base, "/setup.htm", "-H", "Origin: http://evil.example", "-d", "x", jar=jar)
check(" 403 " in st, "foreign Origin on a POST refused: " + st)
st, _, body = curl(t.base, tok("/_remctrl.htm?df=3", jar), "-H", "Origin: http://127.0.0.1:%d" % t.port, jar=jar)
check(body == b"df: 3", "own Origin passes")
# A page of another port of this host sends its image and no-cors requests without Origin, but a
# browser names it in Sec-Fetch-Site: nothing that changes the terminal runs for it. The terminal's
# own pages ("same-origin"), a typed address ("none") and clients without the header act.
for site, acts in (("same-site", False), ("cross-site", False), ("same-origin", True), ("none", True), (None, True)):
    extra = ["-H", "Sec-Fetch-Site: " + site] if site else []
    st, _, body = curl(t.base, tok("/_remctrl.htm?df=4", jar), *extra, jar=jar)
    st2, _, _ = curl(t.base, tok("/script/c?k=200", jar), *extra, jar=jar)
    check((" 200 " in st and body == b"df: 4" and " 200 " in st2) if acts else (" 403 " in st and " 403 " in st2),
          "Sec-Fetch-Site %s: %s, %s" % (site, st, st2))
st, head, _ = curl(t.base, "/index.htm")
check("\r\nX-Frame-Options: SAMEORIGIN\r\n" in head and "Content-Security-Policy: frame-ancestors 'self'" in head,
      "pages may be framed by the terminal's own pages only")
st, _, _ = curl(t.base, "/index.htm", "-H", "Host: rebound.example:%d" % t.port)
check(" 421 " in st, "foreign Host refused: " + st)
st, _, _ = curl(t.base, "/index.htm", "-H", "Host: localhost:%d" % t.port)
check(" 200 " in st, "localhost Host passes")

# Six clients one after the other: the least recently used sessions make room.
jars = [os.path.join(tmp, "jar%d" % i) for i in range(6)]
for j in jars:
    login(t.base, j)
states = [curl(t.base, tok("/_remctrl.htm?df=1", j), jar=j)[0] for j in jars]
check(" 403 " in states[0] and " 403 " in states[1] and all(" 200 " in s for s in states[2:]),
      "six logins: the two oldest sessions dropped: %s" % [s.split()[1] for s in states])

# Logout ends the session.
st, head, body = curl(t.base, tok("/setup.htm", jars[5]), "-H", "Content-Type: text/plain", "--data-binary",
                      "login=Logout\r\n", jar=jars[5])
check("Max-Age=0" in head and b"Enter Password" in body, "Logout clears the cookie")
st, _, _ = curl(t.base, tok("/_remctrl.htm?df=1", jars[5]), jar=jars[5])
check(" 403 " in st, "after Logout refused")

# Escaping in the variable dump and the trace.
curl(t.base, tok("/_remctrl.htm?dc=%3Cb%3Etraced", jars[4]), jar=jars[4])
st, _, body = curl(t.base, "/trace.htm")
check(b"&lt;b&gt;traced" in body and b"<b>traced" not in body, "a trace entry with '<' escaped")

# The capture command is read like the trace command and changes nothing; there is no capture page.
st, _, _ = curl(t.base, "/_remctrl.htm?capture=Clear")
check(" 403 " in st, "anonymous capture refused: " + st)
st, _, body = curl(t.base, tok("/_remctrl.htm?capture=Clear", jars[4]), jar=jars[4])
check(" 200 " in st and body == b"", "capture=Clear answers nothing: %s %r" % (st, body))
st, _, body = curl(t.base, "/trace.htm")
check(b"&lt;b&gt;traced" in body, "capture=Clear leaves the trace history")
curl(t.base, tok("/_remctrl.htm?trace=Clear", jars[4]), jar=jars[4])
st, _, body = curl(t.base, "/trace.htm")
check(b"&lt;b&gt;traced" not in body, "trace=Clear empties it")
st, _, body = curl(t.base, "/links.htm")
check(b'href="/capture.htm"' in body, "the links page names the capture page")
for path in ("/capture.htm", "/capture", "/capture.bmp"):
    st, _, _ = curl(t.base, path)
    check(" 404 " in st, path + " not found: " + st)

# Uploads (the first session was dropped by the six logins).
login(t.base, jar)
data1 = b"first\r\n--notTheBoundary\r\nstill data\r\n--"
data2 = os.urandom(3000)
f1 = os.path.join(tmp, "one.txt")
f2 = os.path.join(tmp, "report 2024.txt")
open(f1, "wb").write(data1)
open(f2, "wb").write(data2)
st, _, body = curl(t.base, tok("/filetrn.htm", jar), "-F", "StorageMedium=-1", "-F", "File[]=@%s" % f1, "-F",
                   "File[]=@%s" % f2, jar=jar)
check(re.search(rb"one\.txt +: %d Bytes" % len(data1), body) is not None and
      re.search(rb"report_2\.txt +: 3000 Bytes", body) is not None, "two files listed with their sizes")
st, _, got = curl(t.base, "/files/ramdisk/one.txt")
check(got == data1, "CR LF '--' inside the data kept")
st, _, got = curl(t.base, "/files/ramdisk/report_2.txt")
check(got == data2, "report 2024.txt stored as report_2.txt")
st, _, body = curl(t.base, "/filetrn.htm", "-F", "File[]=@%s;filename=nosession.txt" % f1)
st2, _, listing = curl(t.base, "/files/ramdisk")
check(" 403 " in st and b"nosession" not in listing, "without a session nothing is created")
for name, stored in (("..", None), (".", None), ("...", None), (".hidden", None), ("../", None), ("../x", b"x"),
                     ("a\\b", b"b"), ("a..b.txt", b"a..b.txt")):
    st, _, body = curl(t.base, tok("/filetrn.htm", jar), "-F", "File[]=@%s;filename=\"%s\"" % (f1, name), jar=jar)
    st2, _, listing = curl(t.base, "/files/ramdisk")
    if stored:
        check(b'href="/files/ramdisk/%s"' % stored in listing, "%r stored as %r" % (name, stored))
    else:
        check(" 400 " in st and b"Refused file name &quot;" in body and b'href="/files/">..</a>' in listing and
              listing.count(b'href="/files/"') == 1, "%r refused (%s), nothing stored" % (name, st))

st, _, got = curl(t.base, "/files/ramdisk/a..b.txt")
check(got == data1, "a name with two dots keeps its extension and is served by its listing's link")

# A slow sender: the delimiter split over two pieces.
cookie = [l for l in open(jar) if "vistrel_session" in l][0].split()[-1]
boundary = "----slowBoundary42"
payload = b"slow data\r\n-- not it\r\n"
body = ("--%s\r\nContent-Disposition: form-data; name=\"File[]\"; filename=\"slow.txt\"\r\n"
        "Content-Type: text/plain\r\n\r\n" % boundary).encode() + payload + ("\r\n--%s--\r\n" % boundary).encode()
head = ("POST %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nCookie: vistrel_session=%s\r\n"
        "Content-Type: multipart/form-data; boundary=%s\r\nContent-Length: %d\r\n\r\n"
        % (tok("/filetrn.htm", jar), t.port, cookie, boundary, len(body))).encode()
cut = body.index(("\r\n--%s--" % boundary).encode()) + 7
s = socket.create_connection(("127.0.0.1", t.port))
s.sendall(head)
time.sleep(0.3)
s.sendall(body[:cut])
time.sleep(0.3)
s.sendall(body[cut:])
answer = b""
s.settimeout(10)
while True:
    piece = s.recv(65536)
    if not piece:
        break
    answer += piece
s.close()
check(re.search(rb"slow\.txt +: %d Bytes" % len(payload), answer) is not None, "delimiter split over two pieces")
st, _, got = curl(t.base, "/files/ramdisk/slow.txt")
check(got == payload, "slow upload stored whole")

# A file of a name that needs escaping, and listings without a way out.
out = t.finish()
check("Level=0" in out, "anonymous dc changed nothing")

card = os.path.join(tmp, "card")
os.mkdir(card)
outside = os.path.join(tmp, "outside")
os.mkdir(outside)
open(os.path.join(outside, "secret.txt"), "w").write("TOPSECRET")
os.symlink(outside, os.path.join(card, "link"))
os.symlink(os.path.join(outside, "secret.txt"), os.path.join(card, "s.txt"))
open(os.path.join(card, "a&b.txt"), "w").write("x")
open(os.path.join(card, "a-rather-long-file-name.txt"), "w").write("long")
kinds = (("p.png", "image/png", False), ("q.JPG", "image/jpeg", False), ("t.wav", "audio/wav", False),
         ("m.mp3", "audio/mpeg", False), ("n.txt", "text/plain", False), ("h.htm", None, True),
         ("v.svg", None, True), ("j.js", None, True), ("x.xml", None, True), ("u.zzz", None, True))
for name, _, _ in kinds:
    open(os.path.join(card, name), "w").write("data")
# The password from a file (never in the process list).
password_file = os.path.join(tempfile.mkdtemp(), "password")
with open(password_file, "w") as f:
    f.write(PASSWORD + "\n")
t = Terminal("--drive", "memory_card=" + card, "--web-password-file", password_file, "--web-session-timeout", "5")
for path in ("/files/../", "/files/%2e%2e/", "/files/memory_card/%2e%2e/outside/secret.txt",
             "/files/memory_card/link/secret.txt", "/files/memory_card/s.txt", "/files/memory_card/link",
             "/files/%2fetc%2fpasswd"):
    st, _, body = curl(t.base, path)
    check(b"TOPSECRET" not in body and b"secret.txt</a>" not in body and b"root:" not in body,
          "%s refused (%s)" % (path, st))
st, _, body = curl(t.base, "/files/memory_card")
check(b'<a href="/files/memory_card/a%26b.txt">a&amp;b.txt</a>' in body, "listing of a&b.txt escaped")
check(b'<a href="/files/memory_card/a-rather-long-file-name.txt">a-rather-long-file-name.txt</a>' in body,
      "a long name listed whole, in its link too")
st, _, body = curl(t.base, "/files/memory_card/a-rather-long-file-name.txt")
check(body == b"long", "the link of a long name leads to the file")
# What a browser only shows or plays comes with its type; what it could run stays sandboxed; nosniff
# for all.
for name, kind, sandboxed in kinds:
    st, head, body = curl(t.base, "/files/memory_card/" + name)
    lines = head.lower().split("\r\n")
    check(" 200 " in st and body == b"data" and "x-content-type-options: nosniff" in lines and
          ("content-security-policy: sandbox" in lines) == sandboxed and
          (kind is None or "content-type: " + kind in lines),
          "%s: %s" % (name, [l for l in lines if l.startswith(("content-type", "content-security"))]))
st, _, body = curl(t.base, "/files/ramdisk")
check(b"Storage medium: RAMDISK" in body and b'value="Delete"' not in body, "no Delete button without login")
login(t.base, jar)
st, _, body = curl(t.base, "/files/ramdisk", jar=jar)
check(b'value="Delete"' in body, "Delete button after login")
time.sleep(6)   # the session stays unused for longer than its time-out
st, _, _ = curl(t.base, tok("/_remctrl.htm?df=1", jar), jar=jar)
check(" 403 " in st, "an expired session is refused: " + st)
t.finish()

# A page jump made by a web command is logged as a GOTO, whatever event or line the terminal's
# interpreter ran before.
# The password from the environment.
os.environ["VISTREL_WEB_PASSWORD"] = PASSWORD
t = Terminal(stopped=False)
del os.environ["VISTREL_WEB_PASSWORD"]
login(t.base, jar)


def web_jumps():
    body = curl(t.base, "/trace.htm", jar=jar)[2]
    return [l for l in body.decode("latin-1").splitlines() if "Switched from page" in l and "page -1" not in l]


# The application's start has run (its first page is shown) before the jumps; each jump is seen in
# the trace before the next one is asked for.
wait_until(lambda: b"Switched from page" in curl(t.base, "/trace.htm", jar=jar)[2], 30)
answers = []
for n, page in enumerate((1, 2, 0)):
    answers.append(curl(t.base, tok("/_remctrl.htm?dc=g%%20%d" % page, jar), jar=jar)[2])
    wait_until(lambda: len(web_jumps()) > n, 20)
check(answers == [b"dc: no error"] * 3, "a running terminal answers the jumps plainly: %r" % answers)
jumps = web_jumps()
check(len(jumps) == 3 and all(l.rstrip().endswith("reason: GOTO") for l in jumps), "web jumps logged as GOTO: %r" % jumps)
t.proc.kill()
t.finish()

# Text typed into the remote control goes into the terminal's character set and comes back in the
# pages' one: UTF-8 from the page's script (or Windows-1252 from a client that sends no UTF-8) in,
# Windows-1252 out; the terminal keeps one byte per letter.
app = os.path.join(tmp, "text.rxb")
open(app, "w").write('t display_type=16\nt display_width=320\nt display_height=240\nt nr_display_pages=1\n'
                     'v vn="Txt",ch=255,dt=9\n')
for typed, label in (("Gr%C3%BC%C3%9Fe%2025%C2%B0C", "UTF-8"), ("Gr%FC%DFe%2025%B0C", "Windows-1252")):
    t = Terminal("--web-password", PASSWORD, "--var", "Txt", stopped=False, app=app)
    login(t.base, jar)
    st, _, body = curl(t.base, tok("/_remctrl.htm?dc=Txt%3D%22" + typed + "%22", jar), jar=jar)
    st, _, watch = curl(t.base, tok("/_remctrl.htm?df=Txt", jar), jar=jar)
    st, _, dump = curl(t.base, "/var_dump.htm")
    out = t.finish().encode("latin-1")   # the run ends, and prints the variable
    check(watch == b'df: "Gr\xfc\xdfe 25\xb0C"', "%s in: Watch shows %r" % (label, watch))
    check(b"STRING &quot;Gr\xfc\xdfe 25\xb0C&quot;" in dump, "%s in: the variable dump shows it" % label)
    check(b"Txt=Gr\x81\xe1e 25\xf8C\n" in out, "%s in: the terminal keeps its own set" % label)


# The port posted on the server's own network setup page is served at once: the old one is closed,
# the pages name the new one, and its Host check follows. A port that cannot be opened (another
# program holds it) or port 0 leaves the server where it is and says why.
def answers(base, path="/index.htm"):
    return curl(base, path)[0]


t = Terminal("--web-password", PASSWORD, "--log")
login(t.base, jar)
held = socket.socket()
held.bind(("127.0.0.1", 0))
held.listen()
taken = held.getsockname()[1]
for value, says in ((taken, "Port %d not opened (it is in use): still on %d." % (taken, t.port)),
                    (0, "Illegal HTTP port number."), ("1e3", "Illegal HTTP port number."),
                    ("2e4", "Illegal HTTP port number.")):   # not port 1 or 2
    st, _, body = curl(t.base, tok("/nwsetup.htm", jar), "-H", "Content-Type: text/plain", "--data-binary",
                       "local_http_port=%s\r\n" % value, jar=jar)
    check(says.encode() in body and (b'name="local_http_port" value="%d"' % t.port) in body,
          "port %s posted: the page says %r and names the port served" % (value, says))
    check(" 200 " in answers(t.base), "after port %s the server still serves on its port" % value)
held.close()
new = free_port()
st, _, body = curl(t.base, tok("/nwsetup.htm", jar), "-H", "Content-Type: text/plain", "--data-binary",
                   "local_http_port=%d\r\n" % new, jar=jar)
check(" 200 " in st and (b'name="local_http_port" value="%d"' % new) in body and b"Port " not in body,
      "a free port posted: the answer names it (%s)" % st)
moved = "http://127.0.0.1:%d" % new
st, _, body = curl(moved, "/nwsetup.htm", jar=jar)
check(" 200 " in st and (b'name="local_http_port" value="%d"' % new) in body, "the new port serves its pages: " + st)
st, _, body = curl(moved, tok("/_remctrl.htm?df=1%2B1", jar), jar=jar)
check(body == b"df: 2", "the login goes on on the new port: %r" % body)
check(answers(t.base).startswith("HTTP") is False, "the old port is closed")
# A Host with another port is a forwarded port or a tunnel (ssh -L 9000:terminal:80): served. A form
# posted through it names that origin; a page of another port of the same host is refused.
check(" 200 " in curl(moved, "/index.htm", "-H", "Host: 127.0.0.1:%d" % t.port)[0], "the old port in Host is served")
check(" 200 " in curl(moved, "/index.htm", "-H", "Host: localhost:9000")[0], "a forwarded port in Host is served")
for origin, ok in (("http://localhost:9000", True), ("http://localhost:9001", False), ("http://localhost", False)):
    st = curl(moved, tok("/nwsetup.htm", jar), "-H", "Host: localhost:9000", "-H", "Origin: " + origin,
              "--data-binary", "periodic_update=0\r\n", jar=jar)[0]
    check((" 403 " not in st and " 421 " not in st) if ok else " 403 " in st,
          "POST through a forwarded port with Origin %s: %s" % (origin, st))
out = t.finish()
check("serving on port %d now" % new in out, "the move is logged")

# Served on every address ("*"): each address of the PC answers, under the address it was asked on,
# the PC's host name and another address of the PC; a name of another site is refused with a page
# naming the address to use.
t = Terminal(address="*")
for a in ("127.0.0.1", "127.0.0.2", "127.0.3.7", "localhost", socket.gethostname()):
    check(" 200 " in answers("http://%s:%d" % (a, t.port)), "* answers on %s" % a)
check(" 200 " in curl("http://127.0.0.2:%d" % t.port, "/index.htm", "-H", "Host: 127.0.0.3:%d" % t.port)[0],
      "* answers a Host of another address of the PC")
st, _, body = curl("http://127.0.0.2:%d" % t.port, "/index.htm", "-H", "Host: rebound.example:%d" % t.port)
check(" 421 " in st and (b'href="http://127.0.0.2:%d/"' % t.port) in body,
      "a foreign Host on * is refused, the page names the address asked on: %s %r" % (st, body[:200]))
st, _, _ = curl("http://127.0.0.2:%d" % t.port, "/index.htm", "-H", "Host: 127.0.0.2:%d" % (t.port + 1))
check(" 200 " in st, "a Host with another port (a forwarded one) is served: " + st)
st, _, _ = curl("http://127.0.0.2:%d" % t.port, "/index.htm", "-H", "Host: 127.0.0.2:1e3")
check(" 421 " in st, "a Host with a port that is none is refused: " + st)
t.finish()
t = Terminal(address="127.0.0.5")
check(" 200 " in answers("http://127.0.0.5:%d" % t.port), "served on 127.0.0.5: it answers there")
st, _, _ = curl("http://127.0.0.5:%d" % t.port, "/index.htm", "-H", "Host: 127.0.0.6:%d" % t.port)
check(" 421 " in st, "served on 127.0.0.5: a Host of another address is refused: " + st)
t.finish()

print("%d failed" % len(failures))
sys.exit(1 if failures else 0)
