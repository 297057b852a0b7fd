#!/usr/bin/env python3
"""Every page of the simulated terminal in headless Chromium against the harness on 127.0.0.1: it loads
with its title and element ids and without console errors (its scripts run for a moment of virtual
time). usage: web_pages_browser_test.py HARNESS DEMO_APP"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_devtools import DevTools  # noqa: E402

harness, demo = sys.argv[1], sys.argv[2]
browser = shutil.which("chromium") or shutil.which("chromium-browser")
if not browser:
    print("no headless Chromium: skipped")
    sys.exit(77)

s = socket.socket()
s.bind(("127.0.0.1", 0))
port = s.getsockname()[1]
s.close()
# The harness serves until the test kills it below; its own limit only ends it if the test dies.
proc = subprocess.Popen([harness, demo, "--http", str(port), "--serve", "900", "--web-password", "pw"],
                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


def wait_for_port(p):
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", p), timeout=0.2).close()
            return
        except OSError:
            time.sleep(0.1)


wait_for_port(port)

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
call, drain, evaluate = chrome.call, chrome.drain, chrome.evaluate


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
    call("Page.navigate", {"url": base + "/setup.htm"}, sess)
    time.sleep(1)
    evaluate("document.Login.password1.value = 'pw'; document.Login.submit(); 1", sess)
    time.sleep(1)
    check(evaluate("document.body.innerText.indexOf('(logged in)') >= 0", sess), "logged in through the form")
    call("Page.navigate", {"url": base + "/remctrl.htm"}, sess)
    time.sleep(1.5)
    rect = json.loads(evaluate("JSON.stringify(document.getElementById('screen').getBoundingClientRect())", sess))
    x, y = rect["x"] + 40, rect["y"] + 30
    del events[:]
    call("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y}, sess)
    call("Input.dispatchMouseEvent", {"type": "mousePressed", "x": x, "y": y, "button": "left", "clickCount": 1}, sess)
    time.sleep(0.3)
    call("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x + 20, "y": y + 10, "button": "left"}, sess)
    time.sleep(0.3)
    call("Input.dispatchMouseEvent", {"type": "mouseReleased", "x": x + 20, "y": y + 10, "button": "left",
                                      "clickCount": 1}, sess)
    time.sleep(0.3)
    call("Input.dispatchKeyEvent", {"type": "rawKeyDown", "windowsVirtualKeyCode": 112, "key": "F1", "code": "F1"}, sess)
    call("Input.dispatchKeyEvent", {"type": "keyUp", "windowsVirtualKeyCode": 112, "key": "F1", "code": "F1"}, sess)
    time.sleep(1)
    urls = [e["params"]["request"]["url"] for e in events if e.get("method") == "Network.requestWillBeSent"]
    pointer = [u for u in urls if "_remctrl.htm?mx=" in u]
    token = evaluate("pageToken", sess)
    check(len(token) == 32 and any(u.endswith("mb=1&token=" + token) for u in pointer) and
          any(u.endswith("mb=0&token=" + token) for u in pointer),
          "pointer down and up sent with the page token: %s" % pointer[:4])
    check(any("_remctrl.htm?kd=112&token=" + token in u for u in urls), "F1 sent as kd=112")
    trace = subprocess.run(["curl", "-s", base + "/trace.htm"], capture_output=True).stdout.decode("latin-1")
    check("to page  1" in trace, "the demo application switched to its page 1")
    # The Watch field shows a string value as it is, markup included, and builds nothing of it.
    evaluate("document.RemCtrl.watch.value = '\"<img src=x>\"'; 1", sess)
    time.sleep(2.5)
    answer = evaluate("document.getElementById('answer').textContent", sess)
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
        call("Page.navigate", {"url": "http://127.0.0.1:%d/index.html" % foreign_port}, sess)
        time.sleep(1)
        got = evaluate(reads % base, sess, wait=True)
        check(got == ",".join(["blocked"] * 5), "a foreign page reads nothing: %s" % got)
        call("Page.navigate", {"url": base + "/index.htm"}, sess)
        time.sleep(1)
        got = evaluate(reads % "", sess, wait=True)
        check(got == ",".join(["read"] * 5), "the terminal's own page reads them: %s" % got)
        check(evaluate("fetch('/files/ramdisk/plain.txt').then(r => r.text())", sess, wait=True) == "hello",
              "the own page reads the file's text")
    finally:
        foreign.kill()
        foreign.wait()

    # A page of another port of this host, with the user logged in: its images and no-cors requests
    # run no display command, toggle no breakpoint, and it cannot frame the terminal's pages.
    def poll_hash():
        return json.loads(subprocess.run(["curl", "-s", base + "/script/poll.json"],
                                         capture_output=True).stdout.decode("latin-1"))["hash4lines"]
    open(os.path.join(foreign_dir, "act.html"), "w").write(
        '<html><body><img src="%s/_remctrl.htm?dc=xforeignx"><img src="%s/script/c?b=5">'
        '<iframe id="fr" src="%s/setup.htm"></iframe><script>fetch("%s/_remctrl.htm?dc=xnocorsx",'
        '{mode:"no-cors",credentials:"include"})</script></body></html>' % (base, base, base, base))
    foreign = subprocess.Popen([sys.executable, "-m", "http.server", "--bind", "127.0.0.1", "--directory", foreign_dir,
                                str(foreign_port)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for_port(foreign_port)
    try:
        hashed = poll_hash()
        call("Page.enable", session=sess)
        del events[:]
        call("Page.navigate", {"url": "http://127.0.0.1:%d/act.html" % foreign_port}, sess)
        drain(2)
        framed = {e["params"]["requestId"] for e in events if e.get("method") == "Network.requestWillBeSent" and
                  e["params"]["request"]["url"] == base + "/setup.htm"}
        refused = [e["params"]["errorText"] for e in events if e.get("method") == "Network.loadingFailed" and
                   e["params"]["requestId"] in framed]
        check(framed and refused == ["net::ERR_BLOCKED_BY_RESPONSE"], "another site cannot frame a page: %s" % refused)
        trace = subprocess.run(["curl", "-s", base + "/trace.htm"], capture_output=True).stdout.decode("latin-1")
        check("xforeignx" not in trace and "xnocorsx" not in trace, "no display command of the other page ran")
        check(poll_hash() == hashed, "no breakpoint of the other page toggled")
        call("Page.navigate", {"url": base + "/remctrl.htm"}, sess)
        time.sleep(1)
        evaluate("send('dc=xownx'); 1", sess)
        time.sleep(1)
        trace = subprocess.run(["curl", "-s", base + "/trace.htm"], capture_output=True).stdout.decode("latin-1")
        check("xownx" in trace, "the terminal's own page runs a display command")
    finally:
        foreign.kill()
        foreign.wait()

    # The setup page's own form: a changed bit rate with the date and time from the PC, and the form
    # as served, each submitted without an error and applied.
    for rate, from_pc in (("250", True), ("125", False)):
        call("Page.navigate", {"url": base + "/setup.htm"}, sess)
        time.sleep(1)
        evaluate("document.DisplaySetup.can1_baud.value = '%s'; document.getElementById('pc_time').checked = %s; 1"
                 % (rate, "true" if from_pc else "false"), sess)
        time.sleep(0.5)
        evaluate("document.querySelector('form[name=DisplaySetup] input[value=Submit]').click(); 1", sess)
        time.sleep(1.5)
        shown = evaluate("document.getElementById('error_message').textContent + '|' + "
                         "document.DisplaySetup.can1_baud.value", sess)
        check(shown == "|" + rate, "setup form submitted (date from the PC: %s): %r" % (from_pc, shown))

    # Breakpoints with the mouse in the inspector's source view: a click, a double-click and a drag
    # each toggle the breakpoint of the line they began on once, and the view shows it.
    call("Page.navigate", {"url": base + "/script/d"}, sess)
    time.sleep(1.5)

    def line_point(n):
        r = json.loads(evaluate("JSON.stringify(document.querySelector('#src a[name=\"%d\"]').getBoundingClientRect())"
                                % n, sess))
        return r["right"] + 40, r["top"] + r["height"] / 2

    def mouse(kind, x, y, clicks=1):
        call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left", "clickCount": clicks}, sess)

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
        drain(2)
        sent = [u.split("/script/")[1] for u in
                [e["params"]["request"]["url"] for e in events if e.get("method") == "Network.requestWillBeSent"]
                if "/script/c?" in u]
        shown = evaluate("document.getElementById('src').innerHTML", sess)
        has = re.search(r"[x*] <a name=\"%d\">" % line, shown) is not None
        token = evaluate("pageToken", sess)
        check(sent == ["c?b=%d&token=%s" % (line, token)] and has == marked,
              "a %s on line %d sends %s, the view %s its breakpoint" % (action, line, sent, "marks" if has else "clears"))

    # The footer's Pause button works on a page without the source view too.
    call("Page.navigate", {"url": base + "/script.htm"}, sess)
    time.sleep(1.5)
    del events[:]
    evaluate("document.querySelector('#footer button').click(); 1", sess)
    drain(1)
    sent = [e["params"]["request"]["url"].split("/script/")[1] for e in events
            if e.get("method") == "Network.requestWillBeSent" and "/script/c?" in e["params"]["request"]["url"]]
    check(sent == ["c?k=119&token=" + evaluate("pageToken", sess)], "Pause (F8) on script.htm sends %s" % sent)
    evaluate("SendCmdToDebugger('k', 120); 1", sess)   # runs again
    drain(0.5)

    # Delete on the listing asks first: dismissed, the files stay; accepted, the ramdisk is emptied.
    for accept in (False, True):
        call("Page.navigate", {"url": base + "/files/ramdisk"}, sess)
        time.sleep(1)
        del events[:]
        evaluate("setTimeout(function() { document.querySelector('input[value=Delete]').click(); }, 10); 1", sess)
        drain(1)
        asked = [e for e in events if e.get("method") == "Page.javascriptDialogOpening"]
        if asked:
            call("Page.handleJavaScriptDialog", {"accept": accept}, sess)
        time.sleep(1.5)
        listing = subprocess.run(["curl", "-s", base + "/files/ramdisk"], capture_output=True).stdout.decode("latin-1")
        check(len(asked) == 1 and asked[0]["params"]["message"] == "Delete every file of the RAMDISK?" and
              ("plain.txt" in listing) != accept,
              "Delete asks first (%s): %s" % ("accepted" if accept else "dismissed", [a["params"]["message"] for a in asked]))

    call("Page.navigate", {"url": base + "/script/a"}, sess)
    time.sleep(1)
    del events[:]
    drain(3)
    urls = [e["params"]["request"]["url"] for e in events if e.get("method") == "Network.requestWillBeSent"]
    polls = sum("poll.json" in u for u in urls)
    reloads = {name: sum(name in u for u in urls) for name in ("globals.htm", "resrc.htm", "stack.htm", "source.htm")}
    check(polls >= 5, "the inspector polls (%d polls in 3 s)" % polls)
    check(sum(reloads.values()) < polls, "sections reload only when changed: %s" % reloads)
finally:
    chrome.close()
    proc.kill()
    proc.wait()
print("%d failed" % len(failures))
sys.exit(1 if failures else 0)
