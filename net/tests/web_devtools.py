"""Headless Chromium for the web tests, driven over its debugging pipe (fds 3 and 4): calls, the
events it sends, and the page's own scripts. Each instance starts a browser of its own with an empty
profile; `events` collects what it reports until the test clears it."""
import json
import os
import select
import subprocess
import tempfile
import time


class DevTools:
    def __init__(self, browser, extra=()):
        to_r, self.to_w = os.pipe()
        self.from_r, from_w = os.pipe()

        def pipes():
            os.dup2(to_r, 3)
            os.dup2(from_w, 4)
        self.proc = subprocess.Popen([browser, "--headless", "--no-sandbox", "--disable-gpu", "--remote-debugging-pipe",
                                      "--user-data-dir=" + tempfile.mkdtemp(prefix="web_devtools_"), *extra,
                                      "about:blank"], pass_fds=(3, 4), preexec_fn=pipes, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(to_r)
        os.close(from_w)
        self.pending = b""
        self.events = []
        self.next_id = 0

    def call(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_w, json.dumps(message).encode() + b"\0")
        end = time.time() + 30
        while time.time() < end:
            while b"\0" in self.pending:
                raw, self.pending = self.pending.split(b"\0", 1)
                m = json.loads(raw)
                if m.get("id") == self.next_id:
                    return m.get("result", {})
                self.events.append(m)
            if select.select([self.from_r], [], [], 0.5)[0]:
                self.pending += os.read(self.from_r, 1 << 20)
        raise RuntimeError("the browser did not answer " + method)

    def drain(self, seconds):
        """Collects the browser's events for a while."""
        end = time.time() + seconds
        while time.time() < end:
            if select.select([self.from_r], [], [], 0.1)[0]:
                self.pending += os.read(self.from_r, 1 << 20)
            while b"\0" in self.pending:
                raw, self.pending = self.pending.split(b"\0", 1)
                self.events.append(json.loads(raw))

    def wait_until(self, condition, limit=20.0):
        """Collects the browser's events until `condition()` holds or the limit has passed (the limit
        only guards against hanging); the condition's last value."""
        end = time.time() + limit
        while True:
            value = condition()
            if value or time.time() > end:
                return value
            self.drain(0.05)

    def requests(self, part=""):
        """URLs of the requests the browser has sent since the events were last cleared."""
        return [e["params"]["request"]["url"] for e in self.events
                if e.get("method") == "Network.requestWillBeSent" and part in e["params"]["request"]["url"]]

    def navigate(self, url, session, limit=20.0):
        """Loads a page and waits until it is complete; True once it is. A navigation the page shown
        before cancelled (the main page reloads itself every 2 s) is asked for again."""
        end = time.time() + limit
        while True:
            try:
                self.call("Page.navigate", {"url": url}, session)
                if self.wait_until(lambda: self.evaluate("document.readyState == 'complete' && location.href",
                                                         session) == url, min(5.0, max(0.0, end - time.time()))):
                    return True
            except RuntimeError:   # the browser still waits for the server
                pass
            if time.time() >= end:
                return False

    def evaluate(self, expression, session, wait=False):
        return self.call("Runtime.evaluate", {"expression": expression, "awaitPromise": wait},
                         session).get("result", {}).get("value")

    def close(self):
        self.proc.kill()
        self.proc.wait()
