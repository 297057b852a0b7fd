#!/usr/bin/env python3
"""Every page of the simulated terminal in headless Chromium against the harness on 127.0.0.1: it loads
with its title and element ids and without console errors (its scripts run for a moment of virtual
time). usage: web_pages_browser_test.py HARNESS DEMO_APP"""
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

harness, demo = sys.argv[1], sys.argv[2]
browser = shutil.which("chromium") or shutil.which("chromium-browser")
if not browser:
    print("no headless Chromium: skipped")
    sys.exit(77)

s = socket.socket()
s.bind(("127.0.0.1", 0))
port = s.getsockname()[1]
s.close()
proc = subprocess.Popen([harness, demo, "--http", str(port), "--serve", "150", "--web-password", "pw"],
                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
for _ in range(100):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
        break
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
    out = subprocess.run([browser, "--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + profile,
                          "--enable-logging=stderr", "--v=0", "--virtual-time-budget=" + budget, "--dump-dom",
                          "http://127.0.0.1:%d/%s" % (port, path)], capture_output=True, timeout=90)
    dom = out.stdout.decode("latin-1")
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
proc.kill()
proc.wait()
print("%d failed" % len(failures))
sys.exit(1 if failures else 0)
