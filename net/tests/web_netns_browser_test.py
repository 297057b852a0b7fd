#!/usr/bin/env python3
"""The web server on a network address that is not loopback, in headless Chromium: a network
namespace of the test's own holds the address 10.77.0.2 (on a veth pair) and every address of
10.77.0.0/16 for the crowds' clients. There a browser's requests carry no Sec-Fetch-Site header (the
site is plain http and not loopback), and the cookie's SameSite does not tell ports apart.
- Guessers from a thousand addresses: the browser's user, whose address has logged in before, logs in
  at once (a user of a new address may be told to try again, as the README says: the outcome is
  printed).
- Slow readers of one address hold a large file: the browser loads the pages.
- A page of another port of the same address, with the user logged in, tries a display command, the
  debugger's pause and a setting through images, a no-cors fetch and a form: every request is
  refused and nothing changes; the terminal's own pages still act.
Needs root (ip netns) and Chromium; skipped otherwise.
usage: web_netns_browser_test.py HARNESS"""
import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_crowd import Checks, Readers, exchange, free_port, wait_until  # noqa: E402
from web_devtools import DevTools  # noqa: E402

ADDRESS = "10.77.0.2"


def skip(why):
    print("skipped: " + why)
    sys.exit(77)


if not os.environ.get("WEB_NETNS"):
    # Outside: make the namespace, run this script inside it, and remove it again.
    if not (shutil.which("chromium") or shutil.which("chromium-browser")):
        skip("no Chromium")
    if os.geteuid() != 0 or not shutil.which("ip"):
        skip("making a network namespace needs root and ip")
    # A namespace left by a run that was killed goes first.
    for line in subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout.splitlines():
        name = line.split()[0] if line.split() else ""
        if name.startswith("vwebns") and name[6:].isdigit() and not os.path.exists("/proc/" + name[6:]):
            subprocess.run(["ip", "netns", "del", name], capture_output=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))   # a timeout still removes the namespace
    ns = "vwebns%d" % os.getpid()
    steps = [["ip", "netns", "add", ns], ["ip", "-n", ns, "link", "set", "lo", "up"],
             ["ip", "-n", ns, "link", "add", "va", "type", "veth", "peer", "name", "vb"],
             ["ip", "-n", ns, "addr", "add", ADDRESS + "/24", "dev", "va"],
             ["ip", "-n", ns, "link", "set", "va", "up"], ["ip", "-n", ns, "link", "set", "vb", "up"],
             ["ip", "-n", ns, "route", "add", "local", "10.77.0.0/16", "dev", "lo"]]
    try:
        for step in steps:
            if subprocess.run(step, capture_output=True).returncode != 0:
                skip("cannot make the network namespace (%s)" % " ".join(step))
        env = dict(os.environ, WEB_NETNS=ns)
        code = subprocess.run(["ip", "netns", "exec", ns, sys.executable] + sys.argv, env=env).returncode
    finally:
        subprocess.run(["ip", "netns", "del", ns], capture_output=True)
    sys.exit(code)

harness = sys.argv[1]
browser_path = shutil.which("chromium") or shutil.which("chromium-browser")
check = Checks()
tmp = tempfile.mkdtemp(prefix="web_netns_")


port, foreign_port = free_port(ADDRESS), free_port(ADDRESS)
base = "http://%s:%d" % (ADDRESS, port)
app = os.path.join(tmp, "netns.rxb")
open(app, "w").write('t display_type=16\nt display_width=320\nt display_height=240\nt nr_display_pages=1\n'
                     'v vn="Setting",ch=255,dt=4\np pn="One"\nd xp=8,yp=8,vn="Setting",fs="Setting ****"\n\n'
                     '\\___begin_script___\nvar\n  int n;\nendvar\n\nwhile 1\n  n := n + 1;\nendwhile\n'
                     '\\___end_script___\n')
card = os.path.join(tmp, "card")
os.mkdir(card)
with open(os.path.join(card, "big.bin"), "wb") as f:
    f.write(os.urandom(1 << 20) * 8)
terminal = subprocess.Popen([harness, app, "--http", "%s:%d" % (ADDRESS, port), "--serve", "600", "--web-password",
                             "pw", "--drive", "memory_card=" + card], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def up():
    try:
        socket.create_connection((ADDRESS, port), timeout=0.5).close()
        return True
    except OSError:
        return False


wait_until(up)

chrome = DevTools(browser_path, ["--disable-quic", "--no-first-run", "--disable-background-networking",
                                  "--disable-component-update", "--disable-sync"])
events = chrome.events
call = chrome.call


def evaluate(expression, wait=False):
    return chrome.evaluate(expression, sess, wait)


def navigate(url, limit=20.0):
    """Loads a page; the time until it is complete, or None."""
    start = time.time()
    return time.time() - start if chrome.navigate(url, sess, limit) else None


def browser_login(deadline):
    """Logs the browser's user in through the login form, trying again as the server tells, within
    the deadline: how long it took, and the last refusal ("" when none)."""
    start = time.time()
    refusal = ""
    while True:
        navigate(base + "/setup.htm")
        evaluate("document.Login.password1.value = 'pw'; document.Login.submit(); 1")
        text = chrome.wait_until(lambda: (lambda t: t if "(logged in)" in t or "try again in" in t or "Wrong" in t
                                          else None)(evaluate("document.readyState == 'complete' && "
                                                              "document.body.innerText") or ""), 20) or ""
        if "(logged in)" in text:
            return time.time() - start, refusal
        later = re.search(r"try again in (\d+) s", text)
        refusal = later.group(0) if later else text[:80]
        if not later or time.time() + int(later.group(1)) - start > deadline:
            return None, refusal
        time.sleep(int(later.group(1)))


def answer_of(path):
    """What the browser's own page reads at a path of the terminal."""
    return evaluate("fetch('%s').then(r => r.text().then(t => r.status + ' ' + t)).catch(e => 'failed')" % path, True)


def login_post(password, source):
    body = "password1=%s\r\n" % password
    return exchange((ADDRESS, port),
                    ("POST /setup.htm HTTP/1.1\r\nHost: %s:%d\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n%s"
                     % (ADDRESS, port, len(body), body)).encode(), source, 10)


foreign = None
stop = threading.Event()
try:
    target = call("Target.createTarget", {"url": "about:blank"})["targetId"]
    sess = call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
    call("Network.enable", session=sess)
    call("Page.enable", session=sess)

    # Guessers from a thousand addresses, each opening its next guess at once. Once every address of
    # the crowd has come twice, the browser's user (an address that has logged in before the crowd
    # came) logs in through the login form.
    took, refusal = browser_login(30)
    check(took is not None, "before the crowd the user logs in (%s)" % (refusal or "at once"))
    stop = threading.Event()
    pool = ["10.77.%d.%d" % (1 + i // 250, 1 + i % 250) for i in range(1000)]
    answered = [0] * len(pool)
    sessions = [0]

    def guesser(seed):
        rng = random.Random(seed)
        while not stop.is_set():
            i = rng.randrange(len(pool))
            try:
                sessions[0] += b"vistrel_session=" in login_post("guess%d" % rng.randrange(10 ** 6), pool[i])
                answered[i] += 1
            except OSError:
                pass
    threads = [threading.Thread(target=guesser, args=(k,), daemon=True) for k in range(16)]
    for th in threads:
        th.start()
    wait_until(lambda: min(answered) >= 2, 90)
    took, refusal = browser_login(30)
    # A user of a new address may be told to try again while the crowd comes (the README says so):
    # tried again as told within 30 s, and what came of it is printed.
    start = time.time()
    while True:
        answer = login_post("pw", "10.77.8.8")
        later = re.match(rb"HTTP/1.0 503 Service Unavailable\r\nRetry-After: (\d+)\r\n", answer)
        if not later or time.time() + int(later.group(1)) - start > 30:
            break
        time.sleep(int(later.group(1)))
    print("      a user of a new address beside the crowd: %s after %.1f s" %
          ("logged in" if b"vistrel_session=" in answer else "refused", time.time() - start))
    stop.set()
    for th in threads:
        th.join()
    check(took is not None and not refusal, "beside 16 guessers from 1,000 addresses the browser's user logs in at "
          "once (%s; %s)" % ("-" if took is None else "%.1f s" % took, "refused: " + refusal if refusal else "-"))
    check(sessions[0] == 0, "no guess gets a session (%d guesses)" % sum(answered))
    # What follows stands on a login of its own, made with the crowd gone.
    took, refusal = browser_login(30)
    check(took is not None, "without the crowd the user logs in (%s)" % (refusal or "at once"))

    # Slow readers of one address: 16 connections reading the file 64 bytes every half second through
    # a receive buffer of 1 KB, opened again when dropped. The browser loads pages beside them.
    crowd = Readers(16, (ADDRESS, port), "10.77.9.2", "/files/memory_card/big.bin")
    wait_until(lambda: crowd.reading >= 4, 30)   # the readers hold every record
    loads = [navigate(base + path, 15) for path in ("/index.htm", "/remctrl.htm", "/setup.htm", "/script.htm")]
    crowd.stop()
    check(all(t is not None and t < 5 for t in loads), "beside 16 slow readers the browser loads 4 of 4 pages (%s s)"
          % ", ".join("-" if t is None else "%.1f" % t for t in loads))

    # A page of another port of this address, with the user logged in.
    navigate(base + "/remctrl.htm")
    evaluate("send('dc=Setting%3D1'); 1")
    check(chrome.wait_until(lambda: answer_of("/_remctrl.htm?df=Setting&token=' + pageToken + '") == "200 df: 1"),
          "the terminal's own remote-control page sets a value")
    rate = re.search(r'name="can1_baud" value="(\d+)"', answer_of("/setup.htm")).group(1)
    site = tempfile.mkdtemp(dir=tmp)
    open(os.path.join(site, "act.html"), "w").write(
        '<html><body><img src="%s/_remctrl.htm?dc=Setting%%3D5000"><img src="%s/script/c?k=119">'
        '<img src="%s/_remctrl.htm?trace=Clear"><iframe name="sink"></iframe>'
        '<form id="f" method="POST" enctype="text/plain" target="sink" action="%s/setup.htm">'
        '<input name="can1_baud" value="%d"></form><script>'
        'fetch("%s/_remctrl.htm?dc=Setting%%3D5001", {mode: "no-cors", credentials: "include"});'
        'document.getElementById("f").submit();</script></body></html>'
        % (base, base, base, base, 1000 if rate != "1000" else 500, base))
    foreign = subprocess.Popen([sys.executable, "-m", "http.server", "--bind", ADDRESS, "--directory", site,
                                str(foreign_port)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_until(lambda: subprocess.run(["curl", "-s", "-o", "/dev/null", "http://%s:%d/act.html" % (ADDRESS, foreign_port)]
                                      ).returncode == 0, 20)
    del events[:]
    act = "http://%s:%d/act.html" % (ADDRESS, foreign_port)
    navigate(act)

    def from_act():
        """The other page's requests to the terminal: not those the remote-control page shown before
        it sent late (its form goes into a frame, whose document is the request's own address)."""
        return {e["params"]["requestId"]: e["params"]["request"]["url"] for e in events
                if e.get("method") == "Network.requestWillBeSent" and e["params"]["request"]["url"].startswith(base)
                and not e["params"].get("documentURL", "").startswith(base + "/remctrl.htm")}

    def answered_to_terminal():
        """Each of the other page's requests has its status off the network."""
        got = {e["params"]["requestId"] for e in events if e.get("method") == "Network.responseReceivedExtraInfo"}
        return len(from_act()) >= 5 and set(from_act()) <= got
    chrome.wait_until(answered_to_terminal)
    sent = from_act()
    # The status as it came off the network (also for an answer the browser then withholds).
    statuses = {e["params"]["requestId"]: e["params"]["statusCode"] for e in events
                if e.get("method") == "Network.responseReceivedExtraInfo" and e["params"]["requestId"] in sent}
    fetch_sites = {(e["params"]["headers"].get("Sec-Fetch-Site") or e["params"]["headers"].get("sec-fetch-site"))
                   for e in events if e.get("method") == "Network.requestWillBeSentExtraInfo" and
                   e["params"]["requestId"] in sent}
    refused = sum(1 for r in sent if statuses.get(r) == 403)
    print("      the other page's requests carried Sec-Fetch-Site %s" % sorted(str(s) for s in fetch_sites))
    check(len(sent) == 5 and refused == len(sent), "the other page's requests refused: %d of %d (%s)"
          % (refused, len(sent), sorted(statuses.values())))
    navigate(base + "/remctrl.htm")
    check(answer_of("/_remctrl.htm?df=Setting&token=' + pageToken + '") == "200 df: 1", "the value stays 1")
    poll = json.loads(answer_of("/script/poll.json").split(" ", 1)[1])
    check(poll["di"].startswith("Running"), "the script runs on: %s" % poll["di"].split(" line")[0])
    check(re.search(r'name="can1_baud" value="(\d+)"', answer_of("/setup.htm")).group(1) == rate,
          "the CAN bit rate stays %s" % rate)
    # Typing an address shows the page; the own pages still act.
    typed = navigate(base + "/_remctrl.htm?dc=Setting%3D7") is not None and evaluate("document.body.innerText")
    shown = navigate(base + "/setup.htm") is not None and evaluate("document.title")
    navigate(base + "/remctrl.htm")
    check("did not come from a page of this server" in (typed or "") and shown == "Device Setup via Web Server" and
          answer_of("/_remctrl.htm?df=Setting&token=' + pageToken + '") == "200 df: 1",
          "a typed address shows its page and changes nothing")
    navigate(base + "/script.htm")
    def debugger_state():
        return json.loads(answer_of("/script/poll.json").split(" ", 1)[1])["di"]
    evaluate("document.querySelector('#footer button').click(); 1")   # Pause (F8)
    paused = chrome.wait_until(lambda: (lambda d: d if d.startswith("Stopped") else None)(debugger_state())) or ""
    evaluate("SendCmdToDebugger('k', 120); 1")   # Run (F9)
    running = chrome.wait_until(lambda: (lambda d: d if d.startswith("Running") else None)(debugger_state())) or ""
    check(paused.startswith("Stopped by debugger") and running.startswith("Running"),
          "the inspector's own buttons pause and run: %s / %s" % (paused.split(" line")[0], running.split(" line")[0]))
finally:
    stop.set()
    if foreign:
        foreign.kill()
        foreign.wait()
    chrome.close()
    terminal.kill()
    terminal.wait()
check.finish()
