#!/usr/bin/env python3
"""Every page of the simulated terminal in headless Chromium against the harness on 127.0.0.1: it loads
with its title and element ids and without console errors (its scripts run for a moment of virtual
time). usage: web_pages_browser_test.py HARNESS DEMO_APP"""
import json
import math
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_crowd import Served  # noqa: E402
from web_devtools import DevTools  # noqa: E402

harness, demo = sys.argv[1], sys.argv[2]
browser = shutil.which("chromium") or shutil.which("chromium-browser")
if not browser:
    print("no headless Chromium: skipped")
    sys.exit(77)

# The harness serves until the test kills it below; its own limit only ends it if the test dies.
served = Served(lambda p: [harness, demo, "--http", str(p), "--serve", "900", "--web-password", "pw"])
port, proc = served.port, served.proc


def wait_for_port(p):
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", p), timeout=0.2).close()
            return
        except OSError:
            time.sleep(0.1)


pages = [
    ("index.htm", "Embedded Web Server - Main Page", ["menu", "screen"]),
    ("remctrl.htm", "Remote Control via Web Server", ["screen", "dc", "watch", "answer"]),
    ("setup.htm", "Device Setup via Web Server", ["error_message", "pc_time"]),
    ("nwsetup.htm", "Embedded Web Server - Network Setup", ["error_message"]),
    ("upload.htm", "Upload Files to web server", ["menu"]),
    ("filetrn.htm", "Embedded Web Server - Files Transferred", ["uploaded_files", "error_message"]),
    ("about.htm", "About the Web Server", ["menu"]),
    ("links.htm", "Web Server - Links", ["menu"]),
    ("var_dump.htm", "Embedded Web Server - Variable Dump", ["menu"]),
    ("script.htm", "Script Inspector", ["vars", "resrc", "PeriodicUpdate", "debug_info"]),
    ("script/a", "Script Inspector", ["vars", "resrc", "stack", "src", "debug_info"]),
    ("trace.htm", "Trace History Display", ["trcCAN1", "trcStopF"]),
    ("debug.htm", "Embedded Debug Utilities", ["menu"]),
    ("files/ramdisk", "Embedded File Directory", ["menu"]),
]
failures = []
profile = tempfile.mkdtemp(prefix="web_pages_browser_")
for path, title, ids in pages:
    budget = "1500" if path == "index.htm" else "2500"   # the main page reloads itself after 2 s
    # A browser that gives back no document at all (seen once on a loaded machine) is started again,
    # at most three times; the checks below are the same for every try.
    for attempt in range(3):
        out = subprocess.run([browser, "--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + profile,
                              "--enable-logging=stderr", "--v=0", "--virtual-time-budget=" + budget, "--dump-dom",
                              "http://127.0.0.1:%d/%s" % (port, path)], capture_output=True, timeout=90)
        dom = out.stdout.decode("latin-1")
        if re.search(r"<title>", dom, re.I):
            break
    # Console messages other than the browser's own form hints ("[DOM] ...").
    errors = [l for l in out.stderr.decode("latin-1").splitlines()
              if (":CONSOLE" in l and '"[DOM]' not in l) or "Uncaught" in l]
    found = re.search(r"<title>([^<]*)</title>", dom, re.I)
    missing = [i for i in ids if 'id="%s"' % i not in dom]
    ok = found and found.group(1) == title and not missing and not errors
    print(("ok    " if ok else "FAIL  ") + "%s: title %r, missing ids %s, console %s" %
          (path, found.group(1) if found else None, missing, errors[:2]))
    if not ok:
        failures.append(path)


# The remote-control page driven like a user: log in through the form, click into the picture, press F1
# (the demo application then switches to its page 1), watch a value; a page of another origin trying
# to read the terminal; and the inspector polling without reloading sections that did not change.
def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)


chrome = DevTools(browser)
events = chrome.events
call, evaluate, requests, wait_until = chrome.call, chrome.evaluate, chrome.requests, chrome.wait_until


def curl_text(path, *extra):
    return subprocess.run(["curl", "-s", "--max-time", "15", *extra, base + path],
                          capture_output=True).stdout.decode("latin-1")


base = "http://127.0.0.1:%d" % port
jar = os.path.join(tempfile.mkdtemp(prefix="web_pages_jar_"), "jar")
s = socket.socket()
s.bind(("127.0.0.1", 0))
foreign_port = s.getsockname()[1]
s.close()
try:
    target = call("Target.createTarget", {"url": "about:blank"})["targetId"]
    sess = call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
    call("Network.enable", session=sess)
    call("Page.enable", session=sess)

    def navigate(path):
        return chrome.navigate(base + path, sess)

    def page_text():
        return evaluate("document.readyState == 'complete' && document.body && document.body.innerText", sess) or ""

    # Through the login form; a login the server asks to try again later is tried again as told,
    # within a deadline.
    end = time.time() + 30
    while True:
        navigate("/setup.htm")
        evaluate("document.Login.password1.value = 'pw'; document.Login.submit(); 1", sess)
        wait_until(lambda: "(logged in)" in page_text() or "try again in" in page_text())
        later = re.search(r"try again in (\d+) s", page_text())
        if not later or time.time() + int(later.group(1)) > end:
            break
        time.sleep(int(later.group(1)))
    check("(logged in)" in page_text(), "logged in through the form")
    navigate("/remctrl.htm")
    wait_until(lambda: evaluate("document.getElementById('screen').complete", sess))
    rect = json.loads(evaluate("JSON.stringify(document.getElementById('screen').getBoundingClientRect())", sess))
    x, y = rect["x"] + 40, rect["y"] + 30
    del events[:]
    # Each step is seen on the wire before the next one is made (the page samples the pointer).
    call("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y}, sess)
    call("Input.dispatchMouseEvent", {"type": "mousePressed", "x": x, "y": y, "button": "left", "clickCount": 1}, sess)
    wait_until(lambda: any("mb=1&" in u for u in requests("_remctrl.htm?mx=")))
    call("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x + 20, "y": y + 10, "button": "left"}, sess)
    call("Input.dispatchMouseEvent", {"type": "mouseReleased", "x": x + 20, "y": y + 10, "button": "left",
                                      "clickCount": 1}, sess)
    wait_until(lambda: any("mb=0&" in u for u in requests("_remctrl.htm?mx=")))
    call("Input.dispatchKeyEvent", {"type": "rawKeyDown", "windowsVirtualKeyCode": 112, "key": "F1", "code": "F1"}, sess)
    call("Input.dispatchKeyEvent", {"type": "keyUp", "windowsVirtualKeyCode": 112, "key": "F1", "code": "F1"}, sess)
    wait_until(lambda: requests("_remctrl.htm?kd=112"))
    urls = requests()
    pointer = [u for u in urls if "_remctrl.htm?mx=" in u]
    token = evaluate("pageToken", sess)
    check(len(token) == 32 and any(u.endswith("mb=1&token=" + token) for u in pointer) and
          any(u.endswith("mb=0&token=" + token) for u in pointer),
          "pointer down and up sent with the page token: %s" % pointer[:4])
    check(any("_remctrl.htm?kd=112&token=" + token in u for u in urls), "F1 sent as kd=112")
    check(wait_until(lambda: "to page  1" in curl_text("/trace.htm")), "the demo application switched to its page 1")
    # The Watch field shows a string value as it is, markup included, and builds nothing of it.
    evaluate("document.RemCtrl.watch.value = '\"<img src=x>\"'; 1", sess)
    answer = wait_until(lambda: (lambda a: a if a.startswith("df:") else None)(
        evaluate("document.getElementById('answer').textContent", sess) or ""))
    check(answer == 'df: "<img src=x>"', "the Watch field shows the value escaped once: %r" % answer)
    check(evaluate("document.querySelectorAll('#answer img').length", sess) == 0, "no element made of the value")
    evaluate("document.RemCtrl.watch.value = ''; 1", sess)

    # A page of another origin (another port) cannot read the terminal's files, listings or state; the
    # terminal's own page reads them.
    logged = subprocess.run(["curl", "-s", "-c", jar, "-H", "Content-Type: text/plain", "--data-binary",
                             "password1=pw\r\n", base + "/setup.htm"], capture_output=True).stdout
    jar_token = re.search(rb"\?token=([0-9a-f]{32})", logged).group(1).decode()
    plain = os.path.join(tempfile.mkdtemp(prefix="web_pages_file_"), "plain.txt")
    open(plain, "w").write("hello")
    subprocess.run(["curl", "-s", "-o", "/dev/null", "-b", jar, "-F", "File[]=@" + plain,
                    base + "/filetrn.htm?token=" + jar_token])
    foreign_dir = tempfile.mkdtemp(prefix="web_pages_foreign_")
    open(os.path.join(foreign_dir, "index.html"), "w").write("<html><head><title>foreign</title></head></html>")
    foreign = subprocess.Popen([sys.executable, "-m", "http.server", "--bind", "127.0.0.1", "--directory", foreign_dir,
                                str(foreign_port)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for_port(foreign_port)
    reads = ("Promise.all(['/files/ramdisk/plain.txt', '/files/ramdisk', '/script/poll.json', '/var_dump.htm',"
             " '/screen1.bmp'].map(p => fetch('%s' + p).then(r => r.text())"
             ".then(t => 'read', e => 'blocked'))).then(a => a.join(','))")
    try:
        chrome.navigate("http://127.0.0.1:%d/index.html" % foreign_port, sess)
        got = evaluate(reads % base, sess, wait=True)
        check(got == ",".join(["blocked"] * 5), "a foreign page reads nothing: %s" % got)
        navigate("/index.htm")
        got = evaluate(reads % "", sess, wait=True)
        check(got == ",".join(["read"] * 5), "the terminal's own page reads them: %s" % got)
        check(evaluate("fetch('/files/ramdisk/plain.txt').then(r => r.text())", sess, wait=True) == "hello",
              "the own page reads the file's text")
    finally:
        foreign.kill()
        foreign.wait()

    # A page stored on a drive is no page of the terminal: opened in the logged-in browser, it runs no
    # script (it would read the remote-control page for its token and run a display command), and it
    # is shown as a page of an origin of its own.
    stored = os.path.join(tempfile.mkdtemp(prefix="web_pages_stored_"), "evil.htm")
    open(stored, "w").write(
        "<html><head><title>stored</title></head><body><script>document.title = 'ran';"
        "fetch('/remctrl.htm').then(r => r.text()).then(t => {"
        " var m = t.match(/pageToken = '([0-9a-f]{32})'/); window.stolen = m ? m[1] : 'none';"
        " return fetch('/_remctrl.htm?dc=xstoredx&token=' + window.stolen); });</script></body></html>")
    subprocess.run(["curl", "-s", "-o", "/dev/null", "-b", jar, "-F", "File[]=@" + stored,
                    base + "/filetrn.htm?token=" + jar_token])
    del events[:]
    loaded = navigate("/files/ramdisk/evil.htm") and wait_until(
        lambda: evaluate("document.readyState == 'complete' && document.documentElement.outerHTML.indexOf("
                         "'window.stolen') >= 0", sess))
    chrome.drain(0.5)   # a script of the page would have asked at once
    heads = [e["params"]["response"]["headers"] for e in events if e.get("method") == "Network.responseReceived" and
             e["params"]["response"]["url"].endswith("/files/ramdisk/evil.htm")]
    policy = heads and {k.lower(): v for k, v in heads[0].items()}.get("content-security-policy")
    asked = [u for u in requests() if "remctrl.htm" in u]
    check(loaded and policy == "sandbox" and evaluate("window.origin", sess) == "null" and
          evaluate("document.title", sess) == "stored" and evaluate("window.stolen", sess) is None and not asked and
          "xstoredx" not in curl_text("/trace.htm"),
          "a stored page runs sandboxed: loaded %s, policy %r, origin %r, title %r, its requests %s, page %r" %
          (loaded, policy, evaluate("window.origin", sess), evaluate("document.title", sess), asked,
           (evaluate("document.documentElement.outerHTML", sess) or "")[:60]))

    # Pictures and sound stored on a drive are shown and played (a sandboxed document cannot play
    # them), under their own type and nosniff; only what a browser would run stays sandboxed.
    media = tempfile.mkdtemp(prefix="web_pages_media_")
    samples = bytes(128 + int(100 * math.sin(i * 2 * math.pi * 440 / 8000)) for i in range(4000))
    open(os.path.join(media, "tone.wav"), "wb").write(
        b"RIFF" + struct.pack("<I", 36 + len(samples)) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, 8000, 8000, 1, 8) +
        b"data" + struct.pack("<I", len(samples)) + samples)

    def png_chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    open(os.path.join(media, "red.png"), "wb").write(
        b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 7, 5, 8, 2, 0, 0, 0)) +
        png_chunk(b"IDAT", zlib.compress(b"".join(b"\0" + b"\xff\0\0" * 7 for _ in range(5)))) + png_chunk(b"IEND", b""))
    for name in ("tone.wav", "red.png"):
        subprocess.run(["curl", "-s", "-o", "/dev/null", "-b", jar, "-F", "File[]=@" + os.path.join(media, name),
                        base + "/filetrn.htm?token=" + jar_token])
    del events[:]
    navigate("/files/ramdisk/red.png")
    shown = evaluate("(function(){var i = document.querySelector('img');"
                     " return i ? i.naturalWidth + 'x' + i.naturalHeight : 'no picture'})()", sess)
    navigate("/files/ramdisk/tone.wav")
    played = wait_until(lambda: evaluate("(function(){var v = document.querySelector('video,audio');"
                                         " if (!v) return 'no player'; if (v.error) return 'error ' + v.error.code;"
                                         " return v.readyState >= 1 && v.duration > 0 ? v.duration.toFixed(1) : ''})()",
                                         sess))
    heads = {e["params"]["response"]["url"].rsplit("/", 1)[-1]: {k.lower(): v for k, v in
                                                                 e["params"]["response"]["headers"].items()}
             for e in events if e.get("method") == "Network.responseReceived" and "/files/ramdisk/" in
             e["params"]["response"]["url"]}
    check(shown == "7x5" and played == "0.5" and
          all(heads.get(n, {}).get("x-content-type-options") == "nosniff" and
              "content-security-policy" not in heads.get(n, {}) for n in ("red.png", "tone.wav")),
          "a stored picture is shown (%s) and a sound played (%s), each with its type and nosniff: %s" %
          (shown, played, {n: heads.get(n, {}).get("content-type") for n in ("red.png", "tone.wav")}))

    # A page of another port of this host, with the user logged in: its images and no-cors requests
    # run no display command, toggle no breakpoint, and it cannot frame the terminal's pages.
    def poll_hash():
        return json.loads(curl_text("/script/poll.json"))["hash4lines"]

    def settled(ids):
        """The requests of these ids have all ended (loaded or failed)."""
        ended = {e["params"]["requestId"] for e in events
                 if e.get("method") in ("Network.loadingFinished", "Network.loadingFailed")}
        return ids and ids <= ended
    open(os.path.join(foreign_dir, "act.html"), "w").write(
        '<html><body><img src="%s/_remctrl.htm?dc=xforeignx"><img src="%s/script/c?b=5">'
        '<iframe id="fr" src="%s/setup.htm"></iframe><script>fetch("%s/_remctrl.htm?dc=xnocorsx",'
        '{mode:"no-cors",credentials:"include"})</script></body></html>' % (base, base, base, base))
    foreign = subprocess.Popen([sys.executable, "-m", "http.server", "--bind", "127.0.0.1", "--directory", foreign_dir,
                                str(foreign_port)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for_port(foreign_port)
    try:
        hashed = poll_hash()
        del events[:]
        chrome.navigate("http://127.0.0.1:%d/act.html" % foreign_port, sess)

        def to_terminal():
            return {e["params"]["requestId"] for e in events if e.get("method") == "Network.requestWillBeSent" and
                    e["params"]["request"]["url"].startswith(base)}
        wait_until(lambda: len(to_terminal()) >= 4 and settled(to_terminal()))
        framed = {e["params"]["requestId"] for e in events if e.get("method") == "Network.requestWillBeSent" and
                  e["params"]["request"]["url"] == base + "/setup.htm"}
        refused = [e["params"]["errorText"] for e in events if e.get("method") == "Network.loadingFailed" and
                   e["params"]["requestId"] in framed]
        check(framed and refused == ["net::ERR_BLOCKED_BY_RESPONSE"], "another site cannot frame a page: %s" % refused)
        trace = curl_text("/trace.htm")
        check("xforeignx" not in trace and "xnocorsx" not in trace, "no display command of the other page ran")
        check(poll_hash() == hashed, "no breakpoint of the other page toggled")
        navigate("/remctrl.htm")
        evaluate("send('dc=xownx'); 1", sess)
        check(wait_until(lambda: "xownx" in curl_text("/trace.htm")), "the terminal's own page runs a display command")
    finally:
        foreign.kill()
        foreign.wait()

    # The setup page's own form: a changed bit rate with the date and time from the PC, and the form
    # as served, each submitted without an error and applied.
    for rate, from_pc in (("250", True), ("125", False)):
        navigate("/setup.htm")
        evaluate("document.DisplaySetup.can1_baud.value = '%s'; document.getElementById('pc_time').checked = %s; 1"
                 % (rate, "true" if from_pc else "false"), sess)
        if from_pc:   # the page's clock has written the PC's date into the form
            evaluate("document.DisplaySetup.rtc_date.value = ''; 1", sess)
            wait_until(lambda: evaluate("document.DisplaySetup.rtc_date.value", sess))
        evaluate("window.submitted = 1; document.querySelector('form[name=DisplaySetup] input[value=Submit]').click(); 1",
                 sess)
        shown = wait_until(lambda: (lambda v: v if v and v.startswith("|") else None)(evaluate(
            "!window.submitted && document.readyState == 'complete' && "
            "document.getElementById('error_message').textContent + '|' + document.DisplaySetup.can1_baud.value", sess)))
        check(shown == "|" + rate, "setup form submitted (date from the PC: %s): %r" % (from_pc, shown))

    # Breakpoints with the mouse in the inspector's source view: a click, a double-click and a drag
    # each toggle the breakpoint of the line they began on once, and the view shows it.
    navigate("/script/d")
    wait_until(lambda: evaluate("!!document.querySelector('#src a[name=\"6\"]')", sess))

    def line_point(n):
        r = json.loads(evaluate("JSON.stringify(document.querySelector('#src a[name=\"%d\"]').getBoundingClientRect())"
                                % n, sess))
        return r["right"] + 40, r["top"] + r["height"] / 2

    def mouse(kind, x, y, clicks=1):
        call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left", "clickCount": clicks}, sess)

    def marked_in_view(n):
        return re.search(r"[x*] <a name=\"%d\">" % n, evaluate("document.getElementById('src').innerHTML", sess))

    line = 6   # a line of code: the view marks its breakpoint
    for action, marked in (("click", True), ("click", False), ("double-click", True), ("drag", False)):
        x, y = line_point(line)
        del events[:]
        mouse("mouseMoved", x, y)
        mouse("mousePressed", x, y)
        if action == "drag":
            x2, y2 = line_point(line + 2)
            mouse("mouseMoved", x2, y2)
            mouse("mouseReleased", x2, y2)
        else:
            mouse("mouseReleased", x, y)
        if action == "double-click":
            mouse("mousePressed", x, y, 2)
            mouse("mouseReleased", x, y, 2)
        # The request has gone and the view shows its result; a second request would follow at once.
        wait_until(lambda: requests("/script/c?") and (marked_in_view(line) is not None) == marked)
        chrome.drain(0.5)
        sent = [u.split("/script/")[1] for u in requests("/script/c?")]
        has = marked_in_view(line) is not None
        token = evaluate("pageToken", sess)
        check(sent == ["c?b=%d&token=%s" % (line, token)] and has == marked,
              "a %s on line %d sends %s, the view %s its breakpoint" % (action, line, sent, "marks" if has else "clears"))

    # The footer's Pause button works on a page without the source view too.
    navigate("/script.htm")
    del events[:]
    evaluate("document.querySelector('#footer button').click(); 1", sess)
    wait_until(lambda: requests("/script/c?"))
    sent = [u.split("/script/")[1] for u in requests("/script/c?")]
    check(sent == ["c?k=119&token=" + evaluate("pageToken", sess)], "Pause (F8) on script.htm sends %s" % sent)
    del events[:]
    evaluate("SendCmdToDebugger('k', 120); 1", sess)   # runs again
    wait_until(lambda: requests("/script/c?k=120"))

    # Delete on the listing asks first: dismissed, the files stay; accepted, the ramdisk is emptied.
    for accept in (False, True):
        navigate("/files/ramdisk")
        del events[:]
        evaluate("setTimeout(function() { document.querySelector('input[value=Delete]').click(); }, 10); 1", sess)
        asked = wait_until(lambda: [e for e in events if e.get("method") == "Page.javascriptDialogOpening"])
        if asked:
            call("Page.handleJavaScriptDialog", {"accept": accept}, sess)
        if accept:   # the form goes to the server, and its answer is shown
            wait_until(lambda: requests("/files/ramdisk") and evaluate("document.readyState", sess) == "complete")
        listing = wait_until(lambda: (lambda t: t if ("plain.txt" in t) != accept else None)(curl_text("/files/ramdisk")),
                             10 if accept else 0) or curl_text("/files/ramdisk")
        check(len(asked) == 1 and asked[0]["params"]["message"] == "Delete every file of the RAMDISK?" and
              ("plain.txt" in listing) != accept,
              "Delete asks first (%s): %s" % ("accepted" if accept else "dismissed", [a["params"]["message"] for a in asked]))

    # The inspector polls, and reloads a section only when it changed.
    navigate("/script/a")
    del events[:]
    wait_until(lambda: sum("poll.json" in u for u in requests()) >= 5)
    urls = requests()
    polls = sum("poll.json" in u for u in urls)
    reloads = {name: sum(name in u for u in urls) for name in ("globals.htm", "resrc.htm", "stack.htm", "source.htm")}
    check(polls >= 5, "the inspector polls (%d polls)" % polls)
    check(sum(reloads.values()) < polls, "sections reload only when changed: %s" % reloads)
finally:
    chrome.close()
    proc.kill()
    proc.wait()
print("%d failed" % len(failures))
sys.exit(1 if failures else 0)
