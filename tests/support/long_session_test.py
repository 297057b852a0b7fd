#!/usr/bin/env python3
"""A long session of one user against one simulated terminal, on every medium, and the end of a
terminal that is stuck sending.

soak-MEDIUM: one tool process (tool_harness transfer soak) and one terminal (terminal_harness) go
through every command of the Transfer menu that talks to the terminal, the File Transfer Utility
(listing, send, fetch, delete) and the terminal's web page (login and a display command), round after
round. Every step of every round must end well, and the memory of both processes must stay flat: the
tool's live heap and both resident sizes after the last round against the first, within the margins
below. A command the Transfer menu declares and the soak does not take fails the row, unless it is one
of NOT_SOAKED with its reason.

sigterm-MEDIUM-STATE: the terminal is left sending to a peer that is gone; SIGTERM must end it within
SIGTERM_LIMIT_S.

usage: long_session_test.py CASE TOOL_HARNESS TERMINAL_HARNESS SOURCE_DIR WORK_DIR [--rounds N]
       long_session_test.py --list
A long run by hand: --rounds 50 (a Release build shows the resident sizes without the sanitizers').
"""
import os
import re
import signal
import socket
import sys
import time

import harness_rows
from harness_rows import PUSH_FROM_MENU, Process, fail, free_port, medium_settings

# The rounds CI runs: the first is the baseline, the others must not grow it.
CI_ROUNDS = 2
# Growth allowed from the first round to the last. The live heap of the tool is counted exactly
# (by the sanitizer where it runs), so its margin is small; resident sizes also move with the
# allocator's caches (and the sanitizer's quarantine, which holds freed blocks for a while).
HEAP_MARGIN_KB = 512
RSS_MARGIN_KB = 8 * 1024
RSS_MARGIN_PER_ROUND_KB = 2 * 1024
STEP_LIMIT_S = 120
SIGTERM_LIMIT_S = 5

# Commands of the Transfer menu the soak leaves out, and why.
NOT_SOAKED = {
    "Menu_UpdateFirmwareViaSerialPortClick": "replaces the terminal's firmware: the peer is a boot loader "
                                             "after it, no terminal to go on with",
}

MEDIA = ("udp", "can-udp", "serial")
# The terminal sending to a peer that went away: a Read whose tool is killed while the lines come, and
# over the serial port the terminal's own push ("Send prg to RS232 (MASTER)") with nobody listening.
# Over UDP the terminal then waits inside its pass for room to send (up to 10 s a line): the row waits
# for that state first. Over CAN and the serial port it sends again between its passes.
SIGTERM_STATES = {"sigterm-%s-%s" % s[:2]: s for s in [("udp", "read", True), ("can-udp", "read", False),
                                                       ("serial", "read", False), ("serial", "push", False)]}
CASES = ["soak-%s" % m for m in MEDIA] + list(SIGTERM_STATES)

if len(sys.argv) == 2 and sys.argv[1] == "--list":
    print("\n".join(CASES))
    sys.exit(0)
if len(sys.argv) < 6 or sys.argv[1] not in CASES:
    print(__doc__)
    sys.exit(2)
case, tool, terminal, source, work = sys.argv[1:6]
rounds = CI_ROUNDS
if "--rounds" in sys.argv:
    rounds = int(sys.argv[sys.argv.index("--rounds") + 1])
# A small application: the soak is about the many commands, not the size of one transfer.
app = os.path.join(source, "examples", "diagram_demo.rxb")
demo = os.path.join(source, "examples", "demo.rxb")
harness_rows.begin(work)
procs = Process.started


def menu_commands():
    """The Transfer menu's commands as its header declares them."""
    with open(os.path.join(source, "design", "project", "transfer_menu.h")) as f:
        text = f.read()
    block = text.split("// The commands;", 1)[1].split("\n\n", 1)[0]
    return re.findall(r"^int (\w+)\(\);", block, re.M)


def soak(medium):
    tool_ini, peer = medium_settings(medium)
    pc, audio = os.path.join(work, "pc"), os.path.join(work, "audio")
    os.makedirs(pc)
    os.makedirs(audio)
    with open(os.path.join(pc, "tone1.wav"), "wb") as f:
        f.write(os.urandom(3000))
    env = dict(os.environ, VISTREL_WEB_PASSWORD="soak-pw-1")
    web = free_port(socket.SOCK_STREAM)
    term = Process([terminal, app] + peer + ["--realtime", "--ticks", "100000000", "--http", str(web),
                                              "--drive", "audio_flash=" + audio], env=env)
    term.wait_for("harness: running", 120)
    run = Process([tool, "transfer", "soak", "--ini", tool_ini, app, "--rounds", str(rounds), "--web", str(web),
                   "--peer-pid", str(term.p.pid), "--keys", "F1,F2", "--local", pc, "--remote", "audio_flash/*.*",
                   "--send", "tone1.wav", "--receive", "tone1.wav", "--delete", "--mark", "tone1.wav",
                   "--seconds", str(STEP_LIMIT_S)], env=env)
    code = run.wait(rounds * 15 * STEP_LIMIT_S)
    out = run.output()
    if code != 0:
        fail("the soak did not end well (exit %s)" % code, out, term.output())
    steps = dict(re.findall(r"^soak step ([\w-]+): (\w*)", out, re.M))
    missing = [c for c in menu_commands() if c not in steps.values() and c not in NOT_SOAKED]
    if missing:
        fail("the soak leaves out the Transfer menu's %s" % ", ".join(missing), out)
    greyed = set(re.findall(r"^soak step ([\w-]+): \w* \(greyed on this medium\)", out, re.M))
    for r in range(1, rounds + 1):
        for step in steps:
            if step not in greyed and "soak round %d step %s:\n" % (r, step) not in out:
                fail("round %d did not run %s" % (r, step), out)
    if medium == "udp" and out.count("fetched as it was sent") != rounds:
        fail("a file fetched over UDP did not come back as it was sent", out)
    if out.count("web: dc 200: no error") != rounds:
        fail("the terminal's web page did not take the display command in every round", out)
    figures = [tuple(int(x) for x in m) for m in
               re.findall(r"^soak round \d+: tool heap (\d+) kB, tool rss (\d+) kB, terminal rss (\d+) kB", out, re.M)]
    if len(figures) != rounds:
        fail("the memory was not printed after every round", out)
    first, last = figures[0], figures[-1]
    rss_margin = RSS_MARGIN_KB + RSS_MARGIN_PER_ROUND_KB * (rounds - 1)
    print("%s: %d rounds; tool heap %d -> %d kB, tool rss %d -> %d kB, terminal rss %d -> %d kB" %
          (case, rounds, first[0], last[0], first[1], last[1], first[2], last[2]))
    if last[0] - first[0] > HEAP_MARGIN_KB:
        fail("the tool's heap grew by %d kB (margin %d kB)" % (last[0] - first[0], HEAP_MARGIN_KB), out)
    for what, i in (("tool", 1), ("terminal", 2)):
        if last[i] - first[i] > rss_margin:
            fail("the %s's resident size grew by %d kB (margin %d kB)" % (what, last[i] - first[i], rss_margin), out)
    # The terminal still answers once the soak is over, and ends when asked.
    term.p.send_signal(signal.SIGTERM)
    if term.wait(SIGTERM_LIMIT_S * 4) is None:
        fail("the terminal did not end after the soak", term.output())


def answers(port):
    """True when the terminal's web page answers within a second: its main task runs its passes."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
            s.settimeout(1)
            s.sendall(b"GET / HTTP/1.0\r\nHost: 127.0.0.1:%d\r\n\r\n" % port)
            return s.recv(16).startswith(b"HTTP/")
    except OSError:
        return False


def sigterm(medium, state, inside_pass):
    tool_ini, peer = medium_settings(medium)
    # The web page is served by the terminal's passes: while it does not answer, the terminal waits
    # inside a pass for its peer, the state SIGTERM must end.
    web = free_port(socket.SOCK_STREAM)
    peer = peer + ["--http", str(web)]
    if state == "push":
        # The system menu's "Send prg to RS232 (MASTER)", as the push rows of the Transfer menu
        # test choose it; nobody answers on the other end of the line.
        menu = PUSH_FROM_MENU + ["--log"]
        line = os.open(os.path.join(work, "a"), os.O_RDONLY | os.O_NOCTTY)
        term = Process([terminal, demo] + peer + ["--realtime", "--ticks", "100000"] + menu)
        term.wait_for("harness: running", 120)
        # Until the terminal asks for the line (3964R's STX) and waits for an answer that does not come.
        end = time.time() + 60
        while time.time() < end and b"\x02" not in os.read(line, 256):
            pass
        if time.time() >= end:
            fail("the terminal did not start its push", term.output())
    else:
        term = Process([terminal, demo] + peer + ["--realtime", "--ticks", "100000"])
        term.wait_for("harness: running", 120)
        reader = Process([tool, "transfer", "read", "--ini", tool_ini, demo, "--seconds", "60"])
        reader.wait_for("Received line #", 60)
        # The tool is gone at once; the terminal goes on sending into the void.
        reader.p.kill()
        reader.wait(30)
    end = time.time() + 60
    while inside_pass and time.time() < end and answers(web):
        time.sleep(0.1)
    if inside_pass and answers(web):
        fail("the terminal never waited for its gone peer inside a pass (%s, %s)" % (medium, state), term.output())
    start = time.time()
    term.p.send_signal(signal.SIGTERM)
    if term.wait(SIGTERM_LIMIT_S) is None:
        fail("SIGTERM did not end the terminal within %d s (%s, %s)" % (SIGTERM_LIMIT_S, medium, state), term.output())
    print("%s: ended %.2f s after SIGTERM" % (case, time.time() - start))


try:
    if case.startswith("soak-"):
        soak(case[5:])
    else:
        sigterm(*SIGTERM_STATES[case])
    print("passed: %s" % case)
finally:
    for p in reversed(procs):
        if p.p.poll() is None:
            p.p.kill()
            p.p.wait()
