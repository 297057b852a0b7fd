#!/usr/bin/python3
"""The Transfer menu's commands whole, as the menu runs them (tool_harness transfer: the medium and
the port come from the tool's settings file), against a simulated terminal in another process on the
far end of a socat pty pair (3964R), of a UDP socket pair on 127.0.0.1, or of the CAN-via-UDP link;
the firmware goes to a boot loader peer on the pty.

Tables, one row per CASE:
- COMMANDS: every command x every medium: the request the tool put on the wire, what the terminal
  holds afterwards (the application sent, or its own where the command sends none), its run mode.
- FAILURES: no peer, a wrong port, the peer gone or Stop pressed at a point of the transfer and then
  the same command again in the same tool, a CAN-via-UDP server restarted between two sends: each
  ends with the abort report (or the Stop) within its limit, and the next transfer works. A
  CAN-via-UDP server that goes away without a word between two sends: the Transfer menu, opened
  meanwhile, says by itself within the bound that the peer does not answer and greys the commands,
  offers them again once a server is back, and the next send arrives whole.
  The failure rows run the tool's transfer seconds at 100 ms (--second-ms): the same waits and
  retries, ten times shorter. One row (serial-no-peer-real) runs the real seconds.
- LINK_UP: a CAN-via-UDP server that comes while the tool waits for the answer to its first query
  (started after it, or started anew in place of the one before): the query goes again once the
  link is up, not after its time-out.
- SWITCHED: CAN-via-UDP chosen as the PC's CAN interface on the Settings tab of the running tool
  (started without one): the send works as from a start with it.
- BUSY: the same command chosen again while the transfer runs: the menu greys the commands that
  would start a transfer, the choice starts nothing and the status line says why; the first transfer
  ends well.
- REMOTE: "Connect remote device", the screenshot during it (the terminal's screen within the bits
  a 5-6-5 pixel carries; the remote control goes on after it), and the connection without a peer
  (not connected; the log and the progress window say why); after Disconnect the remote link is off.
  The menu rows type keys into the terminal view: F12 brings the terminal's system menu into it,
  ENTER on "EXIT !" closes it, and Disconnect with the menu open ends in time with the transfer
  thread; then the same session once more in the same tool. Ordinary keys reach the application's
  own key handler; over the serial port (3964R) the menu greys the commands and says why.
- FTU: the File Transfer Utility as the menu opens it, on every medium: listing, send, receive (or
  the window's reason where the medium has none), the delete of the preset pattern with a mark; a
  send after the window stood open longer than the terminal keeps an idle session; the snapshot
  after the File Transfer Utility in the same tool.
- ANSWERS: the user's answers to every question a transfer asks (the list is taken from the code
  that asks them: the Transfer menu's boxes with a choice, the CAN command port's dialog, what the
  window asks for the menu (an access level's authorisation), the tool host's questions (a CAN adapter
  that reports bus-off: the tests' stand-in adapter library, nobody on its bus), the save question and
  what its save asks, wherever a transfer or a program pushed into the tool asks it, the transfer
  thread's kinds of question, the File Transfer Utility's), on every medium it is asked on: No,
  Cancel and a Cancel given late; the push question also with the tool's serial port running each
  protocol an application may choose for it. A declined question leaves the transfer not done and told so
  (never "finished"), the tool's application and the user's file as they were, and the terminal
  running on untouched or taking the next transfer; No to a save goes on without writing the file.
- udp-push-without-run: a push refused before it was sent whose pusher sends no "!run!": the tool
  leaves transfer mode after its 10 s and runs the application it kept.
- serial-push-unacknowledged-run: a terminal's push from its menu refused by a peer that then leaves
  the line: the pusher's "!run!" goes unacknowledged, and the pusher leaves transfer mode after that
  telegram's time, saying why.

usage: menu_transfer_test.py CASE TOOL_HARNESS TERMINAL_HARNESS SOURCE_DIR WORK_DIR
       menu_transfer_test.py --list TOOL_HARNESS TERMINAL_HARNESS SOURCE_DIR WORK_DIR
--list prints every row of the tables, one a line, long ones first: the build makes its tests of them.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import time

import harness_rows
from harness_rows import PUSH_FROM_MENU, Process, fail, free_port, medium_settings, write

case, tool, terminal, source, work = sys.argv[1:6]
harness_rows.begin(work)


def with_signals(example, signals):
    """A copy of an example application that carries CAN database signal records ("ms" lines), as
    most do: a transfer brings the sender's records over once, in place of those the receiver held."""
    lines = ['ms vn="",sn="%s",mn="M%X",nn="ECU",bn=1,ty=U,un="",fa=1,of=0,mi=0,ma=255,sb=%d,nb=8,bo=I,ex=0,id=%d'
             % (name, can_id, 8 * i, can_id) for i, (name, can_id) in enumerate(signals)]
    with open(os.path.join(source, "examples", example), encoding="latin-1") as f:
        text = f.read()
    path = os.path.join(work, "with_signals_" + example)
    with open(path, "w", encoding="latin-1") as f:
        f.write(text + "\n" + "\n".join(lines) + "\n")
    return path


demo = with_signals("demo.rxb", [("Speed", 0x100), ("Temp", 0x100)])
own_app = with_signals("diagram_demo.rxb", [("Level", 0x300)])   # the terminal's own application
# Every run leaves a limit: the transfers here take seconds; a hang must not hold CI up.
LIMIT = 240

# command: what the tool must send to start it, what it must not send, what the terminal holds after
# it ("sent": the tool's application; "own": its own, untouched), and what the tool holds.
WIRE = {
    "send": ("!receive_program!", None, "sent"),
    "send-noflash": ("!receive_program! NoFlash", None, "sent"),
    "read": ("!send_program!", "!receive_", "own"),
    "fonts": ("!receive_fonts!", "!receive_program!", "own"),
}
COMMANDS = {"%s-%s" % (medium, command): (medium, command)
            for medium in ("serial", "udp", "can-udp") for command in WIRE}

# row: medium, command, what happens, the longest the first run may take (s), and whether the same
# command runs again afterwards (against a fresh terminal where the first one was killed).
FAILURES = {
    "serial-no-peer": ("serial", "send", "no-peer", 30, False),
    "serial-no-peer-real": ("serial", "send", "no-peer-real", 140, False),
    "udp-no-peer": ("udp", "send", "no-peer", 30, False),
    "can-udp-no-peer": ("can-udp", "send", "no-peer", 30, False),
    "udp-wrong-port": ("udp", "fonts", "wrong-port", 30, False),
    "serial-no-port": ("serial", "send", "no-port", 30, False),
    "serial-gone-query": ("serial", "send", "kill:query", 40, True),
    "serial-gone-data": ("serial", "send", "kill:data", 40, True),
    "udp-gone-query": ("udp", "send", "kill:query", 40, True),
    "udp-gone-command": ("udp", "send", "kill:command", 40, True),
    "udp-gone-data": ("udp", "read", "kill:data", 40, True),
    "can-udp-gone-command": ("can-udp", "send", "kill:command", 40, True),
    "can-udp-gone-data": ("can-udp", "send", "kill:data", 40, True),
    "can-udp-gone-finish": ("can-udp", "fonts", "kill:finish", 40, True),
    "serial-stop-data": ("serial", "send", "stop:data", 30, True),
    "udp-stop-query": ("udp", "send", "stop:query", 30, True),
    "udp-stop-command": ("udp", "fonts", "stop:command", 30, True),
    "can-udp-stop-data": ("can-udp", "read", "stop:data", 30, True),
    "can-udp-server-restarted": ("can-udp", "send", "restart", 60, True),
    "can-udp-server-gone": ("can-udp", "send", "vanish", 60, True),
}
# A CAN-via-UDP client notices a server that went silent within 15 s (its link's own watch); the
# menu shows it on the next pass. The bounds leave room for a loaded machine.
GONE_NOTICED_S = 20
# A client calls its server every 5 s; the new server answers the next call.
BACK_NOTICED_S = 10
NOT_AVAILABLE = "(CAN CURRENTLY NOT AVAILABLE: no answer from the CAN-via-UDP peer)"
ALL_GREYED = "Send greyed, Read greyed, Fonts greyed, Snapshot greyed"

# A CAN-via-UDP server that comes while the tool already waits for the answer to its first query:
# first a server started after the query went out (the link was never up), then, for the same
# command again, a new server in place of the one that answered the first time (the link was up to
# a server that has gone). The query went nowhere either time; it goes again once the link is up (the
# log says why), not after the query's time-out (10 s). Real seconds.
LINK_UP = {"can-udp-new-server": ("can-udp", "send")}
# How long after the link came up the tool sends an unanswered line again (its rule's wait, 1.5 s).
LINK_UP_RESEND_S = 1.5
# The tool started without a CAN interface, CAN-via-UDP chosen on the Settings tab while it runs:
# the send goes as from a start with it (the terminal's buses are opened on the new interface).
SWITCHED = {"can-udp-interface-switched": ("can-udp", "send")}

# row: medium, command, the point of the transfer at which the user opens the Transfer menu and
# chooses the same command again.
BUSY = {
    "can-udp-send-twice": ("can-udp", "send", "data"),
    "udp-read-twice": ("udp", "read", "query"),
}

# row: medium, command (remote or snapshot), whether a terminal answers, keys typed into the terminal
# view (then the whole session runs twice in the same tool: the Disconnect left nothing behind).
REMOTE = {
    "udp-remote": ("udp", "remote", True, None),
    "udp-remote-nobody": ("udp", "remote", False, None),
    "can-udp-snapshot": ("can-udp", "snapshot", True, None),
    "udp-snapshot": ("udp", "snapshot", True, None),
    "udp-remote-menu": ("udp", "remote", True, "F12,ENTER,F12"),
    "can-udp-remote-menu": ("can-udp", "remote", True, "F12,ENTER,F12"),
    "serial-remote": ("serial", "remote", "greyed", None),
    "serial-snapshot": ("serial", "snapshot", "greyed", None),
    "udp-remote-keys": ("udp", "remote", True, "F2,F1"),
    "can-udp-remote-keys": ("can-udp", "remote", True, "F2,F1"),
}
# Ordinary keys typed into the view reach the application as its own keys would: its script's key
# handler sees each one (it keeps the codes as decimal digits: F2 60, F1 59) and its events switch
# the pages.
KEY_APP_SCRIPT = ("func OnKeyDown(int key)\n  display.KeyDown = display.KeyDown * 100 + key;\n  return 0;\nendfunc\n\n"
                  "while 1\n  wait_ms(50);\nendwhile;\n")


def key_app():
    path = os.path.join(work, "keys.rxb")
    with open(demo, encoding="latin-1") as f:
        text = f.read()
    text = text.replace('v vn="Level",un="%",ch=255,ut=1,dt=7,mi=0,ma=100\n',
                        'v vn="Level",un="%",ch=255,ut=1,dt=7,mi=0,ma=100\n'
                        'v vn="KeyDown",ch=255,ut=1,dt=7,mi=0,ma=99999999\n')
    begin, end = text.index("\\___begin_script___"), text.index("\\___end_script___")
    text = text[:begin] + "\\___begin_script___\n" + KEY_APP_SCRIPT + text[end:]
    with open(path, "w", encoding="latin-1") as f:
        f.write(text)
    return path
# Disconnect: the transfer thread's stop (1.1 s) and the end sequence's five link steps of 50 ms.
DISCONNECT_MS = 2000


def application(path):
    """The application file without its save-time line."""
    with open(path, encoding="latin-1") as f:
        return [l for l in f.read().splitlines() if not l.startswith("; Saved:")]


class Medium:
    """The tool's settings and the terminal's arguments for one medium."""

    def __init__(self, name):
        # The terminal's serial port runs 3964R; the tool's application leaves its port off.
        self.name, self.socat, self.tool_extra = name, None, []
        if name == "can-adapter":
            # A CAN adapter library of the tests (a stand-in, built beside the tool) with nobody on
            # its bus, whose controller reports bus-off.
            build = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(tool))))
            self.tool = write("tool.ini", "[ToolSettings]\nTransferMedium=1\n[CanInterface]\nCanInterfaceType=7\n"
                                          "AdapterFolder=%s\n" % os.path.join(build, "can", "tests", "standins"))
            self.peer, self.tool_extra = [], ["--adapter-status", "2"]
            return
        self.tool, self.peer = medium_settings(name)
        self.socat = harness_rows.serial_line if name == "serial" else None

    def terminal(self, save, until=True, extra=()):
        args = [terminal, own_app] + self.peer + ["--realtime", "--ticks", "6000", "--save", save,
                                                  "--save-fonts", save + ".fonts"] + list(extra)
        return Process(args + (["--until-transferred"] if until else []), wait_running=True)

    def close(self):
        if self.socat:
            self.socat.end()


def font(first, last, width, height, seed):
    """A user font's data: the header (character range, width, height) and a pattern per character."""
    count = (last - first + 1) * ((width + 7) // 8) * height
    return bytes([0, 0, 0, 0, first, last, width, height]) + bytes((i * seed + 7) % 256 for i in range(count))


# The tool's application for "Update user-defined Fonts": the demo with two user fonts in slots 0 and
# 2, the second one over several data lines.
FONTS = {0: ("DIGITS", font(0x30, 0x39, 8, 8, 5)), 2: ("BIG", font(0x30, 0x39, 16, 16, 11))}


def fonts_app():
    path = os.path.join(work, "fonts.rxb")
    if not os.path.exists(path):
        lines = ["; ------- User Defined Fonts (DATA) -------"]
        for slot, (name, data) in sorted(FONTS.items()):
            lines.append('F ufont%d="%s" size=%d' % (slot, name, len(data)))
            lines += [" $" + data[i:i + 160].hex().upper() for i in range(0, len(data), 160)]
        with open(demo, encoding="latin-1") as f:
            text = f.read()
        with open(path, "w", encoding="latin-1") as f:
            f.write(text + "\n" + "\n".join(lines) + "\n")
    return path


def font_data(path):
    """slot: (name, bytes) of the font section an application file holds."""
    fonts, slot = {}, None
    with open(path, encoding="latin-1") as f:
        for line in f.read().splitlines():
            if line.startswith("F ufont"):
                slot = int(line[7])
                name = line.split('"')[1]
                if name:
                    fonts[slot] = (name, b"")
                else:
                    slot = None
            elif line.startswith(" $") and slot is not None:
                fonts[slot] = (fonts[slot][0], fonts[slot][1] + bytes.fromhex(line[2:]))
            elif not line.startswith(" "):
                slot = None
    return fonts


def tool_args(medium, command, save, *extra):
    args = [tool, "transfer", command, "--ini", medium.tool, "--seconds", str(LIMIT - 30), "--log"]
    if command == "fonts":
        args.append(fonts_app())
    else:
        args.append(demo)   # a read replaces the application the tool holds, its signals too
    return args + (["--save", save] if save else []) + list(extra)


def run_tool(medium, command, save, *extra):
    p = subprocess.run(tool_args(medium, command, save, *extra), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       text=True, errors="replace", timeout=LIMIT)
    return p.returncode, p.stdout


def ended_well(out):
    """The last run's end: 'ended', with the time it took."""
    ends = [l for l in out.splitlines() if l.startswith("transfer: ")]
    return ends and ends[-1].startswith("transfer: ended after")


def first_end(out):
    for l in out.splitlines():
        if l.startswith("transfer: "):
            words = l.split()
            if len(words) < 5:
                return words[1], 0.0   # not started
            return words[1], int(words[3]) / (1000.0 if words[4] == "ms" else 1.0)
    return None, None


def check_wire(out, command):
    want, must_not, _ = WIRE[command]
    sent = [l for l in out.splitlines() if "!receive_" in l or "!send_program!" in l or "!send_fonts!" in l]
    if not any(want + "\\r\\n" in l or l.rstrip().endswith(want) for l in sent):
        fail("the tool did not send %s" % want, out)
    if command == "send" and any("NoFlash" in l for l in sent):
        fail("a send with flashing went without it", out)
    if must_not and any(must_not in l for l in sent):
        fail("the tool sent %s for %s" % (must_not, command), out)


def own_application():
    path = os.path.join(work, "own.rxb")
    if not os.path.exists(path):
        subprocess.run([terminal, own_app, "--ticks", "2", "--save", path], stdout=subprocess.DEVNULL, check=True)
    return application(path)


def check_terminal(term, held, command, sent, out):
    status = term.wait(60)
    if status != 0:
        fail("the terminal did not end well (%s)" % status, term.output(), out)
    want = application(sent) if WIRE[command][2] == "sent" else own_application()
    got = application(held)
    if command == "fonts":
        # Its own application, but for the names of its user fonts: the fonts sent, whole.
        fonts = font_data(held + ".fonts")
        if fonts != FONTS:
            fail("the terminal holds the fonts %s, not the %s sent" %
                 (sorted((k, v[0], len(v[1])) for k, v in fonts.items()),
                  sorted((k, v[0], len(v[1])) for k, v in FONTS.items())), out, term.output())
        for slot in range(6):
            ref = 'f ufont%d = "%s"' % (slot, FONTS[slot][0] if slot in FONTS else "")
            if ref not in got:
                fail("the terminal's application does not name its font: %s" % ref, out)
        want = [l for l in want if not l.startswith("f ufont")]
        got = [l for l in got if not l.startswith("f ufont")]
    if got != want:
        fail("the terminal holds %s application than it should after %s" %
             ("another" if WIRE[command][2] == "sent" else "not its own", command), out, term.output())
    # It runs what it holds: it left transfer mode for the application's run.
    if "run mode 1" not in term.output().splitlines():
        fail("the terminal does not run its application", term.output())


def command_row(medium_name, command):
    medium = Medium(medium_name)
    try:
        held, tool_holds = os.path.join(work, "held.rxb"), os.path.join(work, "tool.rxb")
        term = medium.terminal(held)
        code, out = run_tool(medium, command, tool_holds)
        if code != 0 or not ended_well(out):
            fail("the transfer did not end well (exit %d)" % code, out, term.output())
        check_wire(out, command)
        if medium_name == "serial" and command == "send" and \
                "window: Starting transfer: Sending program  via RS-232/3964R, %s, " % os.path.join(work, "a") not in out:
            fail("the progress window does not name the port as chosen", out)
        check_terminal(term, held, command, tool_holds, out)
        if command == "read" and application(tool_holds) != own_application():
            fail("the tool holds another application than the terminal's", out)
    finally:
        term.end()
        medium.close()


def menu_lines(proc):
    return [l for l in proc.output().splitlines() if l.startswith("menu after ")]


def wait_menu(proc, after, want, seconds):
    """The first menu line past the first `after` ones for which want(line) holds, and when it came."""
    end = time.time() + seconds
    while True:
        for l in menu_lines(proc)[after:]:
            if want(l):
                return l, time.time()
        if time.time() > end or proc.p.poll() is not None:
            fail("the Transfer menu did not show what it should within %d s" % seconds, proc.output())
        time.sleep(0.05)


def vanish_between_runs(tool_run, terms, medium, held, ready):
    """The server goes away silently after the first send; the menu tells by itself, and offers the
    commands again once a new server is there."""
    first, _ = wait_menu(tool_run, 0, lambda l: True, 30)
    if NOT_AVAILABLE in first or "Send enabled" not in first:
        fail("with the server there the menu does not offer Send", tool_run.output())
    seen = len(menu_lines(tool_run))
    terms[0].p.kill()   # no last word: the server is just gone
    terms[0].p.wait()
    killed = time.time()
    gone, at = wait_menu(tool_run, 0, lambda l: NOT_AVAILABLE in l, GONE_NOTICED_S + 10)
    if gone in menu_lines(tool_run)[:seen]:
        fail("the menu said the peer does not answer while the server was there", tool_run.output())
    print("%s: the menu said the peer does not answer %.1f s after the server went (bound %d s)" %
          (case, at - killed, GONE_NOTICED_S))
    if at - killed > GONE_NOTICED_S:
        fail("the menu took %.1f s to notice the server had gone" % (at - killed), tool_run.output())
    if ALL_GREYED not in gone:
        fail("the menu offers commands while the peer does not answer: " + gone, tool_run.output())
    seen = len(menu_lines(tool_run))
    terms.append(medium.terminal(held))
    open(ready, "w").close()
    started = time.time()
    back, at = wait_menu(tool_run, seen, lambda l: "NOT AVAILABLE" not in l, BACK_NOTICED_S + 10)
    print("%s: the menu offered the commands again %.1f s after the new server was there (bound %d s)" %
          (case, at - started, BACK_NOTICED_S))
    if at - started > BACK_NOTICED_S or "Send enabled" not in back:
        fail("the menu did not offer Send again in time: " + back, tool_run.output())


def failure_row(medium_name, command, what, limit, again):
    medium = Medium(medium_name)
    terms = []
    try:
        held, tool_holds = os.path.join(work, "held.rxb"), os.path.join(work, "tool.rxb")
        ready = os.path.join(work, "peer-ready")
        # The rows that wait out the tool's limits count seconds of 100 ms; a Stop waits out none (its
        # row runs the real seconds, in which a loaded machine still answers each query in time).
        extra = [] if what == "no-peer-real" or what.startswith("stop:") else ["--second-ms", "100"]
        if again:
            extra += ["--again", "--peer-ready", ready]
        if what == "vanish":
            extra.append("--watch-menu")
        kind, _, point = what.partition(":")
        if kind == "no-port":
            medium.tool = write("tool.ini", "[ToolSettings]\nSerialIntfNr=1\nSerialDevice=%s\nTransferMedium=2\n"
                                % os.path.join(work, "no-such-port"))
        if kind == "wrong-port":
            terms.append(medium.terminal(held, until=False))
            medium.tool = write("tool.ini", "[ToolSettings]\nTransferMedium=7\nRemoteIP=127.0.0.1:%d\nLocalIP=\n"
                                % free_port())
        if kind in ("kill", "stop", "restart", "vanish"):
            # A terminal that ends by itself after a transfer; one that is killed does not.
            terms.append(medium.terminal(held, until=kind not in ("kill", "vanish")))
        if kind == "kill":
            extra += ["--kill-peer-at", point, "--peer-pid", str(terms[0].p.pid)]
        if kind == "stop":
            extra += ["--stop-at", point]
        start = time.time()
        tool_run = Process(tool_args(medium, command, tool_holds, *extra))
        if again:
            tool_run.wait_for("\ntransfer: ", limit)
            if kind == "vanish":
                vanish_between_runs(tool_run, terms, medium, held, ready)
            elif kind in ("kill", "restart"):
                # The next terminal takes the same place (port, line) as the one that went.
                terms[0].wait(60)
                terms.append(medium.terminal(held))
            if kind != "vanish":
                open(ready, "w").close()
        if tool_run.wait() is None:
            fail("the tool did not end", tool_run.output())
        out = tool_run.output()
        result, seconds = first_end(out)
        print("%s: first run %s after %.1f s (limit %d s), whole row %.1f s" %
              (case, result, seconds if seconds is not None else -1, limit, time.time() - start))
        if kind == "no-port":
            if "transfer: not started" not in out or "serial port (\"%s\") could not be opened" % \
                    os.path.join(work, "no-such-port") not in out:
                fail("a port that does not exist is not told", out)
            return
        if kind in ("restart", "vanish"):
            if result != "ended":
                fail("the first send did not end well", out)
            told = [l for l in out.splitlines() if "CvUDP Client: no answer from server 127.0.0.1:" in l]
            if len(told) != (kind == "vanish") or (told and "for 15 s" not in told[0]):
                fail("the log does not tell once that the silent server gave no answer for 15 s", out)
        elif kind == "stop":
            if result != "stopped" or "stop: pressed" not in out:
                fail("the Stop did not end the transfer", out)
            if "The transfer was stopped before its end (Stop pressed): it is incomplete." not in out:
                fail("the log does not say that the stopped transfer is incomplete", out)
        else:
            if result != "aborted" or "box: Error during transfer: Transfer aborted; please read the notes" not in out:
                fail("the transfer did not end with the abort report and its box", out)
            if "The transfer has been aborted without success ." not in out:
                fail("no abort report in the log", out)
        if seconds is None or seconds > limit:
            fail("the first run took %s s, more than %d s" % (seconds, limit), out)
        # What the user reads fits the medium: no CAN wiring over UDP or the serial port, no serial
        # number to enter over UDP (the terminal is reached by its address).
        first_run = out.split("again:")[0]
        if medium_name != "can-udp" and ("CAN-Baudrate" in first_run or "CAN-bus-wiring" in first_run):
            fail("a transfer over %s asks about the CAN bus" % medium_name, out)
        if medium_name == "udp" and "SERIAL NUMBER" in first_run:
            fail("a transfer over UDP asks for the serial number", out)
        if again:
            if "again:" not in out or not ended_well(out):
                fail("the same command again did not end well", out, terms[-1].output())
            check_terminal(terms[-1], held, command, tool_holds, out.split("again:")[1])
            check_wire(out.split("again:")[1], command)
    finally:
        for t in terms:
            t.end()
        medium.close()


def log_seconds(line):
    """The time stamp of a log line the tool printed ("0009.490 TEXT"), in seconds."""
    return float(line.split(" ", 1)[0])


def link_up_row(medium_name, command):
    medium = Medium(medium_name)
    terms = []
    try:
        held, tool_holds = os.path.join(work, "held.rxb"), os.path.join(work, "tool.rxb")
        ready = os.path.join(work, "peer-ready")
        tool_run = Process(tool_args(medium, command, tool_holds, "--again", "--peer-ready", ready))
        tool_run.wait_for("!comp_date!\\r\\n", 60)   # the first query went out, to nobody
        terms.append(medium.terminal(held))
        tool_run.wait_for("\ntransfer: ", LIMIT)
        terms[0].wait(60)   # it ends after the transfer; the next one takes its place
        terms.append(medium.terminal(held))
        open(ready, "w").close()
        if tool_run.wait() is None:
            fail("the tool did not end", tool_run.output())
        out = tool_run.output()
        runs = out.split("again:")
        if len(runs) != 2 or not all(ended_well(r) for r in runs):
            fail("the sends did not both end well", out, terms[-1].output())
        for run, what in zip(runs, ("a server started after the query", "a server started anew")):
            lines = run.splitlines()
            answer = next((i for i, l in enumerate(lines) if "!comp_date!=" in l), None)
            up = [i for i, l in enumerate(lines[:answer or 0]) if "CvUDP Server reports t=" in l]
            if answer is None or not up:
                fail("%s: no link up before the first answer" % what, run)
            # The first query again after the link came up goes by the link's coming up (the log says
            # so), not by the query's time-out; one that was sent first after it needs none. What the
            # query's time-out would have sent (a repeat without that line) shows the fault, however
            # long a loaded machine took.
            queries = [i for i, l in enumerate(lines[:answer]) if l.endswith("!comp_date!\\r\\n")]
            again = [i for i in queries if i > up[-1] and any(q < i for q in queries)]
            before = max(q for q in queries if q < again[0]) if again else 0
            # A link that came up shortly before the query's own time-out: the time-out sent it again
            # as soon as the link's rule would have (its wait after the link came up).
            soon = again and log_seconds(lines[again[0]]) - log_seconds(lines[up[-1]]) <= LINK_UP_RESEND_S
            if again and not soon and not any("the last command goes again" in l for l in lines[before:again[0]]):
                fail("%s: the query went again after the link came up, but not because it came up" % what, run)
            took = log_seconds(lines[answer]) - log_seconds(lines[up[-1]])
            print("%s: %s: the first answer %.1f s after the link came up, the query %s" %
                  (case, what, took, "sent again as it came up" if again else "answered as sent"))
        check_terminal(terms[-1], held, command, tool_holds, runs[1])
    finally:
        for t in terms:
            t.end()
        medium.close()


def switched_row(medium_name, command):
    medium = Medium(medium_name)
    term = None
    try:
        held, tool_holds = os.path.join(work, "held.rxb"), os.path.join(work, "tool.rxb")
        term = medium.terminal(held)
        code, out = run_tool(medium, command, tool_holds, "--switch-can-interface")
        if "box: Vistrel: The new CAN interface settings are in effect." not in out:
            fail("the Settings tab did not take the CAN interface", out)
        if code != 0 or not ended_well(out):
            fail("the transfer after the switch did not end well (exit %d)" % code, out, term.output())
        check_wire(out, command)
        check_terminal(term, held, command, tool_holds, out)
    finally:
        if term:
            term.end()
        medium.close()


def busy_row(medium_name, command, point):
    medium = Medium(medium_name)
    term = None
    try:
        held, tool_holds = os.path.join(work, "held.rxb"), os.path.join(work, "tool.rxb")
        term = medium.terminal(held)
        code, out = run_tool(medium, command, tool_holds, "--choose-again-at", point)
        if "menu while the transfer runs: Send greyed, Send without flashing greyed, Read greyed, Fonts greyed, " \
                "Firmware greyed" not in out:
            fail("the Transfer menu offers to start another transfer while one runs", out)
        if "chosen again: not started" not in out:
            fail("the command chosen again started a transfer", out)
        if not any(l.startswith("status: ") and "not started: a transfer is running" in l for l in out.splitlines()):
            fail("the status line does not say why the command chosen again did nothing", out)
        if code != 0 or not ended_well(out) or out.count("\ntransfer: ") != 1:
            fail("the first transfer did not end well, alone (exit %d)" % code, out, term.output())
        check_wire(out, command)
        check_terminal(term, held, command, tool_holds, out)
    finally:
        if term:
            term.end()
        medium.close()


def check_menu_session(out, session):
    """F12 shows the terminal's system menu in the view, ENTER on its "EXIT !" closes it (the view is
    emptied), F12 opens it again; Disconnect then ends in time, the transfer thread with it."""
    views, rows = {}, None   # key: what the view showed after each time it was typed
    for l in out.splitlines():
        if l.startswith("key ") and l.endswith(":"):
            rows = views.setdefault(l[4:-1], [])
            rows.append("")
        elif l.startswith("view: ") and rows is not None:
            rows[-1] += l[6:] + "\n"
        else:
            rows = None
    if len(views.get("F12", [])) != 2 or len(views.get("ENTER", [])) != 1:
        fail("%s: the keys were not all typed" % session, out)
    for shown in views["F12"]:
        if "Main system menu" not in shown or "EXIT !" not in shown:
            fail("%s: F12 did not bring the terminal's system menu into the view" % session, out)
    if views["ENTER"][0].strip():
        fail("%s: ENTER on \"EXIT !\" did not close the system menu" % session, out)
    m = re.search(r"Disconnect: (\d+) ms, transfer thread (\w+)", out)
    if not m or m.group(2) != "ended":
        fail("%s: the transfer thread did not end with Disconnect" % session, out)
    if int(m.group(1)) > DISCONNECT_MS:
        fail("%s: Disconnect took %s ms, more than %d" % (session, m.group(1), DISCONNECT_MS), out)


def remote_row(medium_name, command, answering, keys):
    medium = Medium(medium_name)
    term = None
    try:
        if answering == "greyed":
            # The 3964R line protocol carries no raw bytes: the menu greys the command and says why.
            code, out = run_tool(medium, command, None, "--seconds", "15")
            if code == 0 or "transfer: not offered" not in out or "box: " in out:
                fail("the menu offered %s over the serial port (exit %d)" % (command, code), out)
            if "menu: Connect remote device greyed, Snapshot greyed: Remote control and screenshots need CAN or " \
                    "UDP/IP (the serial port's 3964R protocol carries no raw bytes)" not in out:
                fail("the greyed commands do not say why", out)
            return
        if not answering:
            # Nobody at the remote address: the connection does not come up and the tool says why.
            code, out = run_tool(medium, command, None, "--seconds", "15")
            if code == 0 or "remote: not connected after 15 s" not in out:
                fail("a remote connection without a peer was reported as up (exit %d)" % code, out)
            if "Remote Control Setup: No response from UDP ! Trying again." not in out:
                fail("the log does not say that the terminal gave no answer", out)
            if "window: Starting transfer: No response from UDP !" not in out:
                fail("the progress window does not say that the terminal gave no answer", out)
            if "remote link after Disconnect: off" not in out:
                fail("the remote link stays on after Disconnect", out)
            return
        # The terminal shows its application, stopped so that the screen holds still (its values
        # would move on between the screenshot and the end); --png writes what it shows at its end.
        screen, picture = os.path.join(work, "terminal.png"), os.path.join(work, "snapshot.png")
        if keys and "F12" not in keys:
            term = Process([terminal, key_app()] + medium.peer + ["--realtime", "--ticks", "12000", "--var", "KeyDown",
                                                                  "--log"], wait_running=True)
            code, out = run_tool(medium, command, None, "--keys", keys, "--seconds", "60")
            if code != 0 or "remote: connected after" not in out:
                fail("remote control did not come up (exit %d)" % code, out, term.output())
            term.end()
            want = "".join({"F1": "59", "F2": "60"}[k] for k in keys.split(","))
            if "KeyDown=%s" % want not in term.output().splitlines():
                fail("the application's key handler did not see the keys %s (KeyDown=%s wanted)" % (keys, want),
                     out, term.output())
            pages = re.findall(r"Switched from page +\d+ +to page +(\d+)", term.output())
            if pages[-2:] != ["3", "0"]:
                fail("the keys did not switch the pages as the application's events say", term.output())
            return
        term = Process([terminal, demo] + medium.peer + ["--realtime", "--stopped", "--ticks", "12000", "--png", screen],
                       wait_running=True)
        if keys:
            code, out = run_tool(medium, command, None, "--keys", keys, "--again", "--seconds", "60")
            if code != 0 or out.count("remote: connected after") != 2:
                fail("remote control did not come up twice (exit %d)" % code, out, term.output())
            first, second = out.split("again:\n", 1)
            check_menu_session(first, "the first session")
            check_menu_session(second, "the session after Disconnect")
        else:
            code, out = run_tool(medium, command, None, "--png", picture, "--seconds", "60")
        if code != 0 or "remote: connected after" not in out:
            fail("remote control did not come up (exit %d)" % code, out, term.output())
        if "remote link after Disconnect: off" not in out:
            fail("the remote link stays on after Disconnect", out)
        if command == "snapshot":
            if "remote control after the screenshot: goes on" not in out:
                fail("the screenshot ended the remote control", out)
            term.end()
            # The picture is the terminal's screen, but for the bits a 5-6-5 pixel does not carry.
            raw = []
            for png in (screen, picture):
                p = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], stdout=subprocess.PIPE, check=True)
                raw.append(p.stdout)
            if len(raw[0]) != len(raw[1]) or not raw[0]:
                fail("the picture has another size than the terminal's screen (%d, %d bytes)" % (len(raw[1]), len(raw[0])),
                     out)
            differing = sum(1 for a, b in zip(raw[0], raw[1]) if abs(a - b) > 7)
            if differing:
                fail("%d colour values of the picture differ from the terminal's screen" % differing, out)
            if len(set(raw[1])) < 2:
                fail("the picture is of one colour only", out)
    finally:
        if term:
            term.end()
        medium.close()


# The File Transfer Utility as the Transfer menu opens it ("Send audio files ...": the audio drive's
# pattern), on every medium: the listing, a file sent, a file fetched, and the delete of the pattern
# with one of three files marked, which asks first and then takes all three. Each step ends within
# the bound the harness gives it (the window's status says how it ended).
# The -late rows leave the window open longer than the terminal keeps an idle YMODEM session (30 s)
# before the send: the client finds the terminal again and the file arrives, within the step's bound.
FTU = {"%s-ftu" % m: (m, 0) for m in ("serial", "udp", "can-udp")}
FTU.update({"%s-ftu-late" % m: (m, 35) for m in ("serial", "can-udp")})
FTU_STEP_S = 60


def ftu_row(medium_name, idle):
    medium = Medium(medium_name)
    term = None
    try:
        pc, audio = os.path.join(work, "pc"), os.path.join(work, "audio")
        os.makedirs(pc)
        os.makedirs(audio)
        files = {"tone1.wav": os.urandom(3000), "tone2.wav": os.urandom(2000), "tone3.wav": b"three"}
        for name, where in (("tone1.wav", pc), ("tone2.wav", audio), ("tone3.wav", audio)):
            with open(os.path.join(where, name), "wb") as f:
                f.write(files[name])
        term = Process([terminal, demo] + medium.peer + ["--realtime", "--ticks", "12000", "--drive", "audio_flash=" + audio],
                       wait_running=True)
        code, out = run_tool(medium, "ftu", None, "--local", pc, "--remote", "audio_flash/*.*", "--send", "tone1.wav",
                             "--receive", "tone2.wav", "--delete", "--mark", "tone3.wav", "--seconds", str(FTU_STEP_S),
                             *(["--idle", str(idle)] if idle else []))
        listings = [set(l.split(": ", 1)[1].split()) for l in out.splitlines() if l.startswith("ftu remote files:")]
        # Files come from the terminal over UDP only (its FILE_TR); over YMODEM (the serial port, the
        # CAN command port) the client sends only, and the window says so when Receive is pressed.
        fetches = medium_name == "udp"
        want = [{"tone2.wav", "tone3.wav"}, {"tone1.wav", "tone2.wav", "tone3.wav"}] + \
               ([{"tone1.wav", "tone2.wav", "tone3.wav"}] if fetches else []) + [set()]
        if code != 0 or listings != want:
            fail("the remote listings were %s, not %s (exit %d)" % (listings, want, code), out, term.output())
        if fetches:
            with open(os.path.join(pc, "tone2.wav"), "rb") as f:
                if f.read() != files["tone2.wav"]:
                    fail("the fetched file is not the terminal's", out)
        elif "box: File Transfer Utility: Could not start receiving files .   (not supported)" not in out:
            fail("a receive over YMODEM does not say that it is not supported", out)
        if 'box: File Transfer Utility: Delete 3 files matching "audio_flash/*.*" in the remote directory ? ' \
                '(1 of them marked; the delete takes every file of the pattern.)' not in out:
            fail("the delete of more files than were marked did not ask first", out)
        if os.listdir(audio):
            fail("the delete left %s on the terminal" % os.listdir(audio), out)
        for l in out.splitlines():
            if l.startswith("ftu: ") and " ended after " in l:
                print("%s: %s" % (case, l))
    finally:
        if term:
            term.end()
        medium.close()


def ftu_then_snapshot_row():
    """The File Transfer Utility over the CAN command port, then the screen snapshot in the same tool:
    the picture is the terminal's screen, and once the window has closed (its "quit") the terminal
    invites no sender any more: before, its YMODEM session, armed by the listing, sent 'C' every 10 s
    on the command port for as long as it ran (the tool acknowledged each, and the terminal logged a
    wrong acknowledge)."""
    medium = Medium("can-udp")
    term = None
    try:
        pc, audio = os.path.join(work, "pc"), os.path.join(work, "audio")
        os.makedirs(pc)
        os.makedirs(audio)
        with open(os.path.join(pc, "tone1.wav"), "wb") as f:
            f.write(os.urandom(3000))
        screen, picture = os.path.join(work, "terminal.png"), os.path.join(work, "snapshot.png")
        ticks = 900   # 45 s at 50 ms
        term = Process([terminal, demo] + medium.peer + ["--realtime", "--stopped", "--ticks", str(ticks), "--frames",
                                                          "--log", "--drive", "audio_flash=" + audio, "--png", screen],
                       wait_running=True)
        started = time.time()
        code, out = run_tool(medium, "snapshot", None, "--local", pc, "--remote", "audio_flash/*.*", "--send", "tone1.wav",
                             "--png", picture, "--seconds", "60")
        tool_end_tick = int((time.time() - started) * 20) + 20
        if code != 0 or "ftu: send: ended after" not in out or "screenshot: 320 * 240 pixels after" not in out:
            fail("the File Transfer Utility and the snapshot did not both end well (exit %d)" % code, out)
        if term.wait(120) != 0:
            fail("the terminal did not end well", term.output())
        raw = [subprocess.run(["convert", png, "-depth", "8", "rgb:-"], stdout=subprocess.PIPE, check=True).stdout
               for png in (screen, picture)]
        if not raw[0] or len(raw[0]) != len(raw[1]) or sum(1 for a, b in zip(raw[0], raw[1]) if abs(a - b) > 7):
            fail("the picture is not the terminal's screen", out)
        late = [l for l in term.output().splitlines()
                if re.match(r"^\d+ 7F1#43$", l) and int(l.split()[0]) > tool_end_tick]
        if late:
            fail("the terminal still invited a sender after the window closed: %s" % late, out, term.output())
        if "wrong ack" in term.output():
            fail("the terminal logged a wrong acknowledge", term.output())
    finally:
        if term:
            term.end()
        medium.close()



# ---- the user's answers ------------------------------------------------------------------------
# Every question a transfer asks the user, found where the code asks it: a box with a choice in the
# Transfer menu's commands, the CAN command port's dialog, the window's questions for the menu, the
# tool host's questions the menu's commands ask, the save question (and the questions of the save it
# leads to) wherever a transfer asks it, the transfer thread's kinds of question, the File Transfer
# Utility's questions. A question added there gets its rows here; one that has no way
# to be asked below fails its row, so that nobody forgets to give it one.
QUESTION_FLAGS = re.compile(r"MB_(YESNO|OKCANCEL|YESNOCANCEL|RETRYCANCEL|ABORTRETRYIGNORE|CANCELTRYCONTINUE)\b")
FUNCTION = re.compile(r"^(?:static |inline )?[A-Za-z_][\w:<>]*[ *&]+([A-Za-z_]\w*)\([^;{]*\)\s*(?:const\s*)?\{", re.M)


def code_text(path):
    with open(os.path.join(source, path), encoding="utf-8") as f:
        return f.read()


def functions(text):
    """name: body of every function defined at the left margin of a C++ file."""
    heads = list(FUNCTION.finditer(text))
    bodies = {}
    for i, m in enumerate(heads):
        end = heads[i + 1].start() if i + 1 < len(heads) else len(text)
        bodies[m.group(1)] = text[m.end():end]
    return bodies


def call_args(text, at):
    """The argument text of the call whose '(' is at `at`."""
    depth = 0
    for i in range(at, len(text)):
        if text[i] == "(":
            depth += 1
        elif text[i] == ")":
            depth -= 1
            if depth == 0:
                return text[at + 1:i]
    return text[at + 1:]


def boxes_asked(body, call):
    """How many calls of `call` in a function's body offer a choice (more than one button)."""
    return sum(1 for m in re.finditer(r"(?<![\w.>])" + re.escape(call) + r"\(", body)
               if QUESTION_FLAGS.search(call_args(body, m.end() - 1)))


def questions_in_code():
    keys = []
    menu = functions(code_text("design/project/transfer_menu.cpp"))
    # The tool's host asks some questions itself (the CAN adapter's state before a command): the
    # functions of the transfer host that ask through the host's services.
    host_questions = [name for name, body in functions(code_text("link/transfer_host.cpp")).items()
                      if re.search(r"\bSimHostService\.ask\w*\(", body)]
    files = functions(code_text("design/project/file_menu.cpp"))
    # The save question and what its save may ask, followed through the file menu's own functions.
    chain, todo = [], ["AskSaveIfModified"]
    while todo:
        name = todo.pop(0)
        if name in chain or name not in files:
            continue
        chain.append(name)
        todo += [c for c in re.findall(r"\b([A-Z]\w+)\(", files[name]) if c in files]
    save_questions = ["%s#%d" % (name, i + 1) for name in chain
                      for i in range(boxes_asked(files[name], "Dialogs().MessageBox"))]
    for name, body in menu.items():
        keys += ["%s#%d" % (name, i + 1) for i in range(boxes_asked(body, "Box"))]
        if "view->CanCmdPortDialog(" in body:
            keys.append("%s:CanCmdPortDialog" % name)
        # What the window asks for the menu (an access level's password), and the host's questions.
        keys += ["%s:%s" % (name, q) for q in re.findall(r"view->(Ask\w+)\(", body)]
        keys += ["%s:%s" % (name, q) for q in host_questions if re.search(r"(?<![\w.>])" + q + r"\(", body)]
        if "AskSaveIfModified()" in body:
            keys += ["%s:%s" % (name, q) for q in save_questions]
    # A program a terminal pushes into the tool: the same save question, asked by the push.
    for name, body in files.items():
        if "AskSaveIfModified()" in body and name not in chain and "arriv" in name.lower():
            keys += ["%s:%s" % (name, q) for q in save_questions]
    kinds = re.search(r"^constexpr int (TQ_\w+ = \d+(?:, TQ_\w+ = \d+)*);.*$", code_text("link/transfer_host.h"), re.M)
    keys += ["transfer thread:" + k.split(" = ")[0] for k in kinds.group(1).split(", ")]
    keys += ["File Transfer Utility:" + n for n in functions(code_text("link/file_transfer_client.cpp"))
             if n.endswith("Question")]
    return keys


# How each question is asked here: a short name for the rows, the words of its box that pick it out
# (--answer-to), the media, the answers (a late one is Cancel given once the peer's time-outs have
# passed), the command, the peer and what a No means: "declined" (the transfer is not done, the
# application and the user's file are kept, the terminal takes the next transfer) or "goes on" (No to
# a save: the transfer is done without saving, the user's file is as it was).
ALL_MEDIA = ("serial", "udp", "can-udp")
NETWORK = ("udp", "can-udp")
SAVE = "Program may have been modified."
OVERWRITE = "Do you want to overwrite it ?"
ASKED = {
    "PrepareMedium#1": dict(name="serial-prompt", text="Serial Interface Settings:", media=("serial",),
                            answers=("cancel",), command="send", peer="terminal"),
    "MI_ConnectRemoteDeviceClick#1": dict(name="remote", text="Do you really want to continue ?", media=NETWORK,
                                          answers=("no", "cancel"), command="remote", peer="terminal"),
    "Menu_UpdateFirmwareViaSerialPortClick#1": dict(name="firmware-note", text="Important note for device firmware",
                                                    media=("serial",), answers=("no", "cancel"), command="firmware",
                                                    peer="boot loader", image="good.BI2"),
    "Menu_UpdateFirmwareViaSerialPortClick#2": dict(name="firmware-info", text="compatible with your hardware ?",
                                                    media=("serial",), answers=("no", "cancel"), command="firmware",
                                                    peer="boot loader", image="good.BI2"),
    "Menu_UpdateFirmwareViaSerialPortClick#3": dict(name="firmware-no-id", text="Didn't find the Software-Identification",
                                                    media=("serial",), answers=("cancel",), command="firmware",
                                                    peer="boot loader", image="seg.hex"),
    "Menu_UpdateFirmwareViaSerialPortClick#4": dict(name="firmware-prompt", text="call the bootloader", media=("serial",),
                                                    answers=("cancel",), command="firmware", peer="boot loader",
                                                    image="good.BI2"),
    "AskCanCommandPort:CanCmdPortDialog": dict(name="can-command-port", text="CAN command port:", media=("can-udp",),
                                               answers=("cancel",), command="send", peer="terminal"),
    "Menu_ReadFromTerminalClick:AskSaveIfModified#1": dict(name="read-save", text=SAVE, media=ALL_MEDIA,
                                                           answers=("no", "cancel"), command="read", peer="terminal",
                                                           no="goes on"),
    "Menu_ReadFromTerminalClick:SaveProgramAs#1": dict(name="read-overwrite", text=OVERWRITE, media=ALL_MEDIA,
                                                       answers=("no", "cancel"), command="read", peer="terminal"),
    "ServeArrivingProgram:AskSaveIfModified#1": dict(name="push", text=SAVE, media=ALL_MEDIA,
                                                     answers=("no", "cancel", "late"), command="receive", peer="pusher",
                                                     no="goes on"),
    "ServeArrivingProgram:SaveProgramAs#1": dict(name="push-overwrite", text=OVERWRITE, media=ALL_MEDIA,
                                                 answers=("no", "cancel", "late"), command="receive", peer="pusher"),
    "transfer thread:TQ_NO_REACTION": dict(name="no-reaction", text="did not respond to query", media=ALL_MEDIA,
                                           answers=("no", "cancel", "late"), command="fonts", peer="gone at query"),
    # A terminal that reports a boot loader's software name to a program's send; over the serial port
    # a boot loader's own script, elsewhere the simulated terminal told to answer with that name.
    "transfer thread:TQ_COMPATIBILITY": dict(name="compatibility", text="There may be a compatibility problem",
                                             media=ALL_MEDIA, answers=("no", "cancel", "late"), command="send",
                                             peer="terminal", serial_peer="boot loader",
                                             terminal=["--software-name", "BOOTLOADER"]),
    "FaultyPagesQuestion#1": dict(name="faulty-pages", text="faulty display page", media=ALL_MEDIA,
                                  answers=("no", "cancel"), command="send", peer="terminal", app="faulty"),
    "PrepareSerialTransfer#1": dict(name="serial-rate", text="Switch back to the original baudrate now ?",
                                    media=("serial",), answers=("cancel",), command="send", peer="terminal",
                                    before=["ser.baud=9600"]),
    "Menu_ReadFromTerminalClick:ConfirmLimitLosses#1": dict(name="read-limit", text="Save without these parts ?",
                                                            media=ALL_MEDIA, answers=("no",), command="read",
                                                            peer="terminal", app="limit"),
    "ServeArrivingProgram:ConfirmLimitLosses#1": dict(name="push-limit", text="Save without these parts ?",
                                                      media=ALL_MEDIA, answers=("no", "late"), command="receive",
                                                      peer="pusher", app="limit"),
    # The program sent names a user font that the terminal's font drive (an empty folder) does not
    # hold: the terminal says so at the end; over the serial port a terminal's script that says so.
    "transfer thread:TQ_FONTS_MISSING": dict(name="fonts-missing", text="MISSING USER-DEFINED FONTS",
                                             media=ALL_MEDIA, answers=("no", "cancel", "late"), command="send",
                                             peer="terminal", serial_peer="fonts missing", app="font-ref",
                                             terminal=["--drive", "font_flash=fonts-none"], after="done"),
    # Late: after the terminal has ended the session the listing opened (it keeps an idle one 30 s).
    "File Transfer Utility:FTU_DeleteQuestion": dict(name="delete", text="in the remote directory ?", media=ALL_MEDIA,
                                                     answers=("no", "late"), command="ftu", peer="terminal",
                                                     late_s=35),
    # A user below the firmware update's access level is asked for the authorisation first.
    "Menu_UpdateFirmwareViaSerialPortClick:AskForAccessAuthorisation": dict(
        name="firmware-access", text="Access Authorisation", media=("serial",), answers=("cancel",),
        command="firmware", peer="boot loader", image="good.BI2", access_level=0),
    # A CAN adapter whose controller reports bus-off (the tests' stand-in adapter library, nobody on
    # its bus): No goes on without a reset (the first query goes out), Cancel stops the command before
    # anything is sent. A read asks again once the save question is past (its second question).
    "PrepareMedium:AskResetCanOnBusOff": dict(name="bus-off", text="BUS-OFF", media=("can-adapter",),
                                              answers=("no", "cancel"), command="send", peer="nobody",
                                              no="goes on"),
    "Menu_ReadFromTerminalClick:AskResetCanOnBusOff": dict(name="read-bus-off", text="BUS-OFF", nth=2,
                                                           media=("can-adapter",), answers=("no", "cancel"),
                                                           command="read", peer="nobody", no="goes on"),
    "PrepareFileTransfer:AskResetCanOnBusOff": dict(name="ftu-bus-off", text="BUS-OFF", media=("can-adapter",),
                                                    answers=("no", "cancel"), command="ftu", peer="nobody",
                                                    no="goes on"),
}
# Questions the rows cannot bring about yet, with the reason; each one is a row that fails until it
# has its way here.
NOT_ASKED_YET = {}
# A late answer comes once the peer's time-outs have passed: the pushes count seconds of 100 ms for
# it (the pusher waits 3 x 30 of them for "!ready!"); the tool's questions during its own transfers
# stay on screen longer than a terminal's transfer mode waits for a silent tool.
LATE_S = 12


# The protocols the application may choose for the serial port, as the port's code names them (its
# number is the place in the list). A push comes as 3964R telegrams (a terminal's "Send prg to RS232
# (MASTER)"): a port that runs 3964R, or none, takes them outside a transfer and the push is asked
# about; one that runs a protocol of the application's own hands the bytes to it and the push is not
# heard (the pusher is told that nothing was done, the tool goes on as it was). The serial rows above
# run the port at 3964R low priority; these rows run each protocol. A protocol added to the port's
# list and missing here is a row that fails until it has its line.
PUSH_HEARD_ON = {"OFF": True, "3964R_LP": True, "3964R_HP": True, "CHARS": False, "LINES": False, "XMODEM": False}
HARNESS_PORT_PROTOCOL = "3964R_LP"   # tool_harness transfer receive runs the port so unless told
NOT_HEARD_LISTEN_S = 45


def serial_protocols_in_code():
    names = re.search(r"SER_ProtocolName\(int protocol\) \{\s*static const char\* const names\[\d+\] = \{([^}]*)\}",
                      code_text("terminal/system/serial_port.cpp"))
    return re.findall(r'"([^"]*)"', names.group(1))


def answer_rows():
    rows = {}
    for key in questions_in_code():
        a = ASKED.get(key)
        if not a:
            rows["answer-%s" % re.sub(r"[^a-z0-9]+", "-", key.lower()).strip("-")] = (key, None, None)
            continue
        for m in a["media"]:
            for reply in a["answers"]:
                rows["answer-%s-%s-%s" % (a["name"], m, reply)] = (key, m, reply)
        if a["command"] == "receive" and a["text"] == SAVE and "serial" in a["media"]:
            for number, protocol in enumerate(serial_protocols_in_code()):
                if protocol == HARNESS_PORT_PROTOCOL:
                    continue
                heard = PUSH_HEARD_ON.get(protocol)
                for reply in [r for r in a["answers"] if r != "no"] if heard else ["cancel"]:
                    rows["answer-%s-serial-%s-%s" % (a["name"], protocol.lower().replace("_", "-"), reply)] = \
                        (key, "serial", reply, (number, protocol))
    return rows


ANSWERS = answer_rows()
# The user's file in these rows: a small application, so that the transfer that shows the terminal
# usable afterwards takes seconds on the serial line too.
small_app = with_signals("diagram_demo.rxb", [("Speed", 0x100)]) if case in ANSWERS else None


def user_app(kind, command):
    """The user's file for a row: "faulty" has a display line whose variable is still to be chosen,
    "limit" more global events than its terminal holds (a save asks whether to leave them out),
    "font-ref" names a user font that no font drive here holds."""
    path = os.path.join(work, "mine.rxb")
    base = fonts_app() if command == "fonts" else demo if kind == "limit" or command == "receive" else small_app
    with open(base, encoding="latin-1") as f:
        lines = f.read().splitlines()
    if kind == "faulty":
        at = next(i for i, l in enumerate(lines) if l.startswith("p0 ")) + 1
        lines.insert(at, 'd xp=8,yp=200,vn="<SelectMe>",fs="***"')
    elif kind == "limit":
        at = max(i for i, l in enumerate(lines) if l.startswith("t ")) + 1   # after the target's profile
        lines.insert(at, "t max_global_events=2")
    elif kind == "font-ref":
        lines.append('f ufont0 = "NOFONT"')
    with open(path, "w", encoding="latin-1") as f:
        f.write("\n".join(lines) + "\n")
    return path


def ended_as(out):
    """The first run's end as the harness tells it: ended, aborted, stopped, not, or None."""
    return first_end(out)[0]


def check_declined(out, first, user_file, user_bytes, what):
    """The transfer was not done and said so; the tool holds what it held; the user's file is as it was."""
    if ended_as(first) == "ended":
        fail("%s: the transfer was told as ended well" % what, out)
    finished = [l for l in first.splitlines() if re.search(r"Info: Transfer via .* finished", l)]
    if finished:
        fail("%s: the log calls the transfer finished: %s" % (what, finished), out)
    states = re.findall(r"^tool (?:at start|after the run): (.*)$", out, re.M)
    if len(states) < 2 or states[0] != states[1]:
        fail("%s: the tool does not hold the application it held (%s)" % (what, states[:2]), out)
    with open(user_file, "rb") as f:
        if f.read() != user_bytes:
            fail("%s: the user's file was written" % what, out)


def answer_row(key, medium_name, reply, port=None):
    if medium_name is None:
        fail("the transfer code asks %s, and the answer table has no way to ask it (ASKED in this script)" % key)
    a = ASKED[key]
    what = "%s answered %s over %s" % (a["name"], reply, medium_name)
    if port:
        what += " (the port's protocol %s)" % port[1]
        if port[1] not in PUSH_HEARD_ON:
            fail("the serial port has the protocol %s, and PUSH_HEARD_ON in this script does not say whether a push "
                 "is heard on it" % port[1])
    if a["command"] == "receive":
        return push_answer_row(a, medium_name, reply, what, port)
    if a["peer"] == "nobody":
        return answer_without_peer_row(a, medium_name, reply, what)
    medium = Medium(medium_name)
    terms = []
    try:
        mine = user_app(a.get("app"), a["command"])
        with open(mine, "rb") as f:
            mine_bytes = f.read()
        held, tool_holds = os.path.join(work, "held.rxb"), os.path.join(work, "tool.rxb")
        ready = os.path.join(work, "peer-ready")
        extra = ["--answer", "no" if reply == "no" else "cancel", "--answer-to", a["text"]]
        if reply == "late":
            extra += ["--think", str(a.get("late_s", LATE_S))]
        if a["command"] == "read":
            extra += ["--modified", "--save-as", mine]
        for c in a.get("before", []):
            extra += ["--command", c]
        if "access_level" in a:
            extra += ["--access-level", str(a["access_level"])]
        declined = (reply != "no" or a.get("no") != "goes on") and a.get("after") != "done"
        peer = a.get("serial_peer", a["peer"]) if medium_name == "serial" else a["peer"]
        term_extra = []   # the simulated terminal's own arguments for the row; a drive's folder lies in the work folder
        for v in a.get("terminal", []):
            if v.startswith("font_flash="):
                v = "font_flash=" + os.path.join(work, v.split("=", 1)[1])
                os.makedirs(v.split("=", 1)[1], exist_ok=True)
            term_extra.append(v)
        if a["command"] == "ftu":
            return ftu_answer_row(medium, extra, what)
        if peer == "fonts missing":
            terms.append(Process(["/usr/bin/python3", os.path.join(source, "link/tests/data/firmware_peer_3964r.py"),
                                  os.path.join(work, "b"), "fonts-missing"]))
            terms[-1].wait_for("open\n", 60)   # the peer's end of the line is open
        if peer == "boot loader":
            images = os.path.join(work, "images")
            subprocess.run(["/usr/bin/python3", os.path.join(source, "link/tests/data/make_firmware.py"), images],
                           check=True, stdout=subprocess.DEVNULL)
            terms.append(Process(["/usr/bin/python3", os.path.join(source, "link/tests/data/firmware_peer_3964r.py"),
                                  os.path.join(work, "b")]))
            terms[-1].wait_for("open\n", 60)   # the peer's end of the line is open
            if a["command"] == "firmware":
                extra += ["--firmware", os.path.join(images, a["image"])]
        # The question came after the tool had reached the terminal: the tool (and the terminal in the
        # place of the one gone) take the next transfer. One asked before the tool sent anything left
        # the terminal untouched: it never entered transfer mode and runs on.
        again = peer == "gone at query" or (peer == "terminal" and declined and a["command"] == "ftu")
        if peer == "terminal":
            terms.append(medium.terminal(held, extra=term_extra))
        if peer == "gone at query":
            terms.append(medium.terminal(held, until=False))
            extra += ["--kill-peer-at", "query", "--peer-pid", str(terms[0].p.pid)]
        if again:
            extra += ["--again", "--peer-ready", ready]
        args = [tool, "transfer", a["command"], "--ini", medium.tool, "--seconds", "120", "--log",
                mine, "--save", tool_holds] + extra
        tool_run = Process(args)
        tool_run.wait_for("\ntransfer: ", LIMIT)
        out = tool_run.output()
        if "answered: %s" % {"no": "No", "cancel": "Cancel", "late": "Cancel"}[reply] not in out:
            # An OK/Cancel box has no No: its Escape (Cancel) answers for it.
            fail("%s: the question was not asked or not answered so" % what, out)
        tool_run.wait_for("tool after the run: ", 60)
        first = tool_run.output().split("again:")[0]
        if declined:
            check_declined(tool_run.output(), first, mine, mine_bytes, what)
        else:
            with open(mine, "rb") as f:
                if f.read() != mine_bytes:
                    fail("%s: the user's file was written" % what, first)
            if ended_as(first) != "ended":
                fail("%s: the transfer did not go on to its end" % what, first)
            if a.get("after") == "done" and "!receive_fonts!" in tool_run.output():
                fail("%s: the fonts were sent all the same" % what, tool_run.output())
        if again:
            if peer == "gone at query":
                terms[0].wait(60)
                terms.append(medium.terminal(held))
            open(ready, "w").close()
        if tool_run.wait() is None:
            fail("%s: the tool did not end" % what, tool_run.output())
        out = tool_run.output()
        second = out.split("again:")[-1] if "again:" in out else ""
        if again and a["command"] == "remote":
            if "remote: connected after" not in second or "transfer thread ended" not in second:
                fail("%s: the next remote connection did not come up and end" % what, out, terms[-1].output())
        elif again:
            # The terminal (or the one in the place of the one gone) and the tool take the next transfer.
            if not ended_well(second):
                fail("%s: the next transfer did not end well" % what, out, terms[-1].output())
            check_terminal(terms[-1], held, a["command"], tool_holds, second)
        elif peer == "terminal" and not declined:
            check_terminal(terms[-1], held, a["command"], tool_holds, out)
        elif peer == "terminal":
            if terms[0].p.poll() is not None or "run mode 3" in terms[0].output().splitlines():
                fail("%s: the terminal did not run on untouched" % what, out, terms[0].output())
        print("%s: %s" % (case, [l for l in out.splitlines() if l.startswith("transfer: ")]))
    finally:
        for t in terms:
            t.end()
        medium.close()


def answer_without_peer_row(a, medium_name, reply, what):
    """A question asked before anything goes to the terminal, on a medium with nobody behind it: No
    goes on (the tool's first query goes out, unanswered), Cancel stops the command before anything is
    sent. Either way the command is not told as done, and the tool's application and the user's file
    are as they were. A question that comes second in its command gets the answer after a No to the
    first."""
    medium = Medium(medium_name)
    try:
        mine = user_app(a.get("app"), a["command"])
        with open(mine, "rb") as f:
            mine_bytes = f.read()
        nth = a.get("nth", 1)
        answer = "no" if reply == "no" else "cancel"
        args = [tool, "transfer", a["command"], "--ini", medium.tool, "--seconds", "30", "--second-ms", "100",
                "--log", mine, "--save", os.path.join(work, "tool.rxb"), "--answer", "no" if nth > 1 else answer,
                "--answer-to", a["text"], "--then", answer, "--opened"] + medium.tool_extra
        if a["command"] == "ftu":
            pc = os.path.join(work, "pc")
            os.makedirs(pc)
            args += ["--local", pc, "--remote", "audio_flash/*.*"]
        tool_run = Process(args)
        if tool_run.wait(LIMIT) is None:
            fail("%s: the tool did not end" % what, tool_run.output())
        out = tool_run.output()
        asked = [l for l in out.splitlines() if l.startswith("box: ") and a["text"] in l]
        if len(asked) < nth or "answered: %s" % ("No" if nth > 1 else answer.capitalize()) not in out:
            fail("%s: the question was not asked or not answered so" % what, out)
        after = out.split("answered: ")[-1]
        went_on = "!comp_date!" in after if a["command"] != "ftu" else "ftu: not opened" not in after
        if went_on != (reply == "no"):
            fail("%s: the command %s" % (what, "did not go on" if reply == "no" else "went on all the same"), out)
        check_declined(out, out, mine, mine_bytes, what)
        print("%s: %s" % (case, [l for l in out.splitlines() if l.startswith(("transfer: ", "ftu: "))]))
    finally:
        medium.close()


def ftu_answer_row(medium, extra, what):
    term = None
    try:
        pc, audio = os.path.join(work, "pc"), os.path.join(work, "audio")
        os.makedirs(pc)
        os.makedirs(audio)
        for name in ("tone2.wav", "tone3.wav"):
            with open(os.path.join(audio, name), "wb") as f:
                f.write(name.encode())
        term = Process([terminal, demo] + medium.peer + ["--realtime", "--ticks", "12000", "--drive", "audio_flash=" + audio],
                       wait_running=True)
        code, out = run_tool(medium, "ftu", None, "--local", pc, "--remote", "audio_flash/*.*", "--delete", "--mark",
                             "tone3.wav", "--seconds", str(FTU_STEP_S), *[e for e in extra if e != "--modified"])
        if "answered: No" not in out or "ftu: delete: not done" not in out:
            fail("%s: the delete question was not asked, or its No not kept" % what, out)
        if sorted(os.listdir(audio)) != ["tone2.wav", "tone3.wav"]:
            fail("%s: files went after No: %s left" % (what, os.listdir(audio)), out)
        listings = [l for l in out.splitlines() if l.startswith("ftu remote files:")]
        if code != 0 or len(listings) != 1 or "window closed" not in out:
            fail("%s: the window did not go on after No (exit %d)" % (what, code), out)
    finally:
        if term:
            term.end()
        medium.close()


def push_answer_row(a, medium_name, reply, what, port=None):
    """A peer pushes a program into the tool, whose user has his file open and changed: the question
    about the changes is answered. No takes the program, whole and under a name of no file of the
    user's (the user's file is not written); Cancel and a late Cancel keep the application, the pusher
    hears that its push was not done, and the next push is asked about again."""
    medium = Medium(medium_name)
    procs = []
    try:
        mine = user_app(a.get("app"), "receive")
        with open(mine, "rb") as f:
            mine_bytes = f.read()
        tool_holds = os.path.join(work, "tool.rxb")
        declined = reply != "no" or a.get("no") != "goes on"
        # A late answer comes after the pusher's waits for "!ready!" (three of 30 s): both sides count
        # seconds of 100 ms for it. The other rows run the real seconds.
        late = ["--think", str(LATE_S), "--second-ms", "100"] if reply == "late" else []
        if medium_name == "serial":
            receiver_ini = write("receiver.ini", "[ToolSettings]\nSerialIntfNr=1\nSerialDevice=%s\nTransferMedium=2\n"
                                 % os.path.join(work, "b"))
        else:
            receiver_ini = medium.peer[1]
        # The next push is asked about again (the answer was for its own push only) and refused with
        # Cancel: the tool serves the next push, without a whole program's transfer in each row (the
        # No rows take one).
        args = [tool, "transfer", "receive", "--ini", receiver_ini, mine, "--modified", "--save-as", mine,
                "--answer", "no" if reply == "no" else "cancel", "--answer-to", a["text"], "--then", "cancel",
                "--pushes", "2" if declined else "1", "--seconds", "150", "--log",
                "--save", tool_holds] + late
        heard = PUSH_HEARD_ON[port[1]] if port else True
        if port:
            args += ["--command", "ser.prot=%d" % port[0]]
        if not heard:
            # Nothing comes to wait for: the tool listens for longer than the pusher tries (its
            # seconds of 100 ms: ten queries unacknowledged within about 12 s), then ends.
            args[args.index("--seconds") + 1] = str(NOT_HEARD_LISTEN_S)
            late = ["--second-ms", "100"]
        receiver = Process(args)
        procs.append(receiver)
        receiver.wait_for("receive: waiting", 60)
        if port and "command ser.prot=%d: 1" % port[0] not in receiver.output():
            fail("%s: the application could not choose the port's protocol" % what, receiver.output())

        def push(n):
            pushed = os.path.join(work, "pushed%d.rxb" % n)
            if medium_name == "serial":
                # A terminal's "Send prg to RS232 (MASTER)" of its system menu.
                menu = PUSH_FROM_MENU
                pusher = Process([terminal, own_app, "--serial", os.path.join(work, "a"), "--realtime",
                                  "--until-transferred", "--ticks", "12000", "--log", "--save", pushed] +
                             late[-2:] + menu, wait_running=True)
            else:
                pusher = Process([tool, "transfer", "send", "--ini", medium.tool, "--seconds", "120", "--log", own_app,
                                  "--save", pushed] + late[-2:])
            procs.append(pusher)
            if pusher.wait(LIMIT) is None:
                fail("%s: pusher %d did not end" % (what, n), pusher.output(), receiver.output())
            return pusher.output(), pushed

        out, _ = push(1)
        if not heard:
            # The push was not heard: no question, the pusher told that nothing was done, the tool
            # holds what it held and the user's file is as it was.
            if receiver.p.poll() is not None:
                fail("%s: the tool stopped listening before the pusher gave up" % what, receiver.output(), out)
            receiver.wait()
            rec = receiver.output()
            if "box: : " + SAVE in rec or "push: " in rec:
                fail("%s: a push was heard on a port that runs another protocol" % what, rec, out)
            if not re.search(r"Info: Transfer via 3964R (\*\*ABORTED\*\*|NOT DONE)", out) or \
                    re.search(r"Info: Transfer via .* finished", out):
                fail("%s: the pusher was not told that its push was not done" % what, out)
            states = re.findall(r"^tool (?:at start|after the push|after the run): (.*)$", rec, re.M)
            with open(mine, "rb") as f:
                if len(set(states)) != 1 or f.read() != mine_bytes:
                    fail("%s: the tool or the user's file changed: %s" % (what, states), rec)
            return
        receiver.wait_for("tool after the push: ", 60)
        rec = receiver.output()
        # A late answer is Cancel, or No where the box has no Cancel (its Escape).
        if not re.search(r"^answered: %s" % {"no": "No", "cancel": "Cancel", "late": "(Cancel|No) after"}[reply], rec,
                         re.M):
            fail("%s: the question was not asked or not answered so" % what, rec, out)
        with open(mine, "rb") as f:
            if f.read() != mine_bytes:
                fail("%s: the user's file was written" % what, rec)
        states = re.findall(r"^tool (?:at start|after the push): (.*)$", rec, re.M)
        if declined:
            if "push: refused after" not in rec or states[0] != states[1]:
                fail("%s: the push was taken, or the tool does not hold what it held" % what, rec)
            # The pusher hears that its push was not done; it never calls it finished.
            told = "transfer: aborted" in out if medium_name != "serial" else "NOT DONE (the peer did not take it" in out
            if not told or re.search(r"Info: Transfer via .* finished", out):
                fail("%s: the pusher was not told that its push was not done" % what, out)
            if "Trying again" in out:
                fail("%s: the pusher was not kept waiting while the user decided" % what, out)
            out, pushed = push(2)
        elif "push: taken after" not in rec:
            fail("%s: No did not take the program" % what, rec, out)
        else:
            pushed = os.path.join(work, "pushed1.rxb")
        if receiver.wait() != 0:
            fail("%s: the tool did not serve the next push" % what, receiver.output(), out)
        rec = receiver.output()
        if declined:
            if rec.count("box: : " + SAVE) != 2 or rec.count("push: refused after") != 2 or "push: taken" in rec:
                fail("%s: the next push was not asked about again and refused" % what, rec, out)
            states = re.findall(r"^tool (?:at start|after the push): (.*)$", rec, re.M)
            if len(set(states)) != 1:
                fail("%s: the tool does not hold the application it held: %s" % (what, states), rec)
            with open(mine, "rb") as f:
                if f.read() != mine_bytes:
                    fail("%s: the user's file was written" % what, rec)
            return
        if rec.count("push: taken after") != 1:
            fail("%s: the push was not taken once" % what, rec)
        # Whole, but for its name: the tool names it as no file of the user's.
        def unnamed(path):
            return [l for l in application(path) if not l.startswith(("; File:", "t filename="))]
        if unnamed(tool_holds) != unnamed(pushed):
            fail("%s: the tool does not hold the program pushed" % what, rec)
        if "application named %s" % mine in rec.split("push: taken after")[1]:
            fail("%s: the pushed program carries the name of the user's file" % what, rec)
    finally:
        for p in procs:
            p.end()
        medium.close()


def push_without_run_row():
    """A push over UDP refused before it was sent, whose pusher sends no "!run!" afterwards (it
    stopped while the user decided): the tool leaves transfer mode after its 10 s limit, says so, and
    runs the application it kept."""
    medium = Medium("udp")
    procs = []
    try:
        mine = os.path.join(work, "mine.rxb")
        shutil.copy(demo, mine)
        receiver = Process([tool, "transfer", "receive", "--ini", medium.peer[1], mine, "--modified", "--answer",
                            "cancel", "--answer-to", SAVE, "--think", "2", "--seconds", "60", "--log"])
        procs.append(receiver)
        receiver.wait_for("receive: waiting", 60)
        pusher = Process([tool, "transfer", "send", "--ini", medium.tool, "--seconds", "60", "--log", own_app])
        procs.append(pusher)
        receiver.wait_for("box: : " + SAVE, 60)
        pusher.p.send_signal(signal.SIGSTOP)   # it hears nothing more and sends nothing more
        if receiver.wait(60) != 0:
            fail("the tool stayed in transfer mode", receiver.output())
        rec = receiver.output()
        refused = re.search(r"^push: refused after (\d+) ms", rec, re.M)
        gave_up = re.search(r"^(\d+\.\d+) W: Transfer via UDP: no \"!run!\" came after the push was refused; the "
                            r"terminal goes on as before\.$", rec, re.M)
        ended = re.search(r"^receive: ended after (\d+) ms, run mode 1$", rec, re.M)
        if not (refused and gave_up and ended):
            fail("the refusal, the end of the wait for \"!run!\" or the run afterwards is missing", rec)
        waited = (int(ended.group(1)) - int(refused.group(1))) / 1000.0
        print("%s: transfer mode left %.1f s after the refusal (limit 10 s)" % (case, waited))
        if not 9.5 <= waited <= 14:
            fail("the tool left transfer mode %.1f s after the refusal, not after its 10 s" % waited, rec)
        states = re.findall(r"^tool (?:at start|after the push|after the run): (.*)$", rec, re.M)
        if len(set(states)) != 1:
            fail("the tool does not hold the application it held: %s" % states, rec)
        pusher.p.send_signal(signal.SIGCONT)
    finally:
        for p in procs:
            p.end()
        medium.close()

def push_unacknowledged_run_row():
    """A terminal pushes its program from its menu over 3964R to a peer that refuses it and then
    leaves the line: the pusher is told that nothing was done, and its "!run!", which nobody
    acknowledges, holds it in transfer mode no longer than that telegram's time (10 of its seconds of
    200 ms); the log says why it went on. It counts seconds of 200 ms, as a long session's pushes may."""
    medium = Medium("serial")
    procs = []
    try:
        peer = Process(["/usr/bin/python3", os.path.join(source, "link/tests/data/firmware_peer_3964r.py"),
                        os.path.join(work, "b"), "refuses-and-goes"])
        procs.append(peer)
        peer.wait_for("open\n", 60)   # the peer's end of the line is open
        menu = PUSH_FROM_MENU
        pusher = Process([terminal, own_app, "--serial", os.path.join(work, "a"), "--realtime", "--until-transferred",
                          "--ticks", "2400", "--second-ms", "200", "--log"] + menu, wait_running=True)
        procs.append(pusher)
        peer.wait_for("gone\n", 60)
        gone = time.time()
        if pusher.wait(LIMIT) is None:
            fail("the pusher did not end", pusher.output())
        out = pusher.output()
        print("%s: the pusher ended %.1f s after its peer went" % (case, time.time() - gone))
        if "Info: Transfer via 3964R NOT DONE (the peer did not take it" not in out:
            fail("the pusher was not told that its push was not done", out)
        if "Transfer: the peer did not acknowledge via 3964R, telegram dropped." not in out:
            fail("the log does not say why the pusher went on", out)
        if "run mode 3" in out.splitlines():
            fail("the pusher stayed in transfer mode to the end of its run", out)
    finally:
        for p in procs:
            p.end()
        medium.close()

# The rows that take longest (serial lines of a whole program, real time limits) start first in a
# run: they come first in the list.
SINGLE_ROWS = ["serial-firmware", "can-udp-ftu-snapshot", "udp-push-without-run", "serial-push-unacknowledged-run"]
if case == "--list":
    rows = (list(COMMANDS) + SINGLE_ROWS[:1] + list(FAILURES) + list(LINK_UP) + list(SWITCHED) + list(BUSY) +
            list(REMOTE) + list(FTU) + SINGLE_ROWS[1:] + list(ANSWERS))
    print("\n".join(rows))
    shutil.rmtree(work, ignore_errors=True)
    sys.exit(0)
if case in COMMANDS:
    command_row(*COMMANDS[case])
elif case in FTU:
    ftu_row(*FTU[case])
elif case in FAILURES:
    failure_row(*FAILURES[case])
elif case in BUSY:
    busy_row(*BUSY[case])
elif case in LINK_UP:
    link_up_row(*LINK_UP[case])
elif case in SWITCHED:
    switched_row(*SWITCHED[case])
elif case in REMOTE:
    remote_row(*REMOTE[case])
elif case in ANSWERS:
    answer_row(*ANSWERS[case])
elif case == "can-udp-ftu-snapshot":
    ftu_then_snapshot_row()
elif case == "udp-push-without-run":
    push_without_run_row()
elif case == "serial-push-unacknowledged-run":
    push_unacknowledged_run_row()
elif case == "serial-firmware":
    medium = Medium("serial")
    try:
        images = os.path.join(work, "images")
        subprocess.run(["/usr/bin/python3", os.path.join(source, "link/tests/data/make_firmware.py"), images],
                       check=True, stdout=subprocess.DEVNULL)
        peer_script = os.path.join(source, "link/tests/data/firmware_peer_3964r.py")
        boot = Process(["/usr/bin/python3", peer_script, os.path.join(work, "b")])
        boot.wait_for("open\n", 60)   # the peer's end of the line is open
        p = subprocess.run([tool, "transfer", "firmware", "--ini", medium.tool, "--seconds", str(LIMIT - 30), demo,
                            "--firmware", os.path.join(images, "good.BI2")],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=LIMIT)
        out = p.stdout
        boot.wait(60)
        if p.returncode != 0 or not ended_well(out):
            fail("the transfer did not end well (exit %d)" % p.returncode, out, boot.output())
        if "file dialog: Update FIRMWARE from hex file: folder %s/firmware, help 315" % os.path.dirname(tool) not in out:
            fail("the file dialog does not open in the firmware folder beside the program", out)
        got = {}
        for line in boot.output().splitlines():
            if line in ("open", "done"):
                continue
            address, data = line.split(" ")
            for i in range(0, len(data), 2):
                got[int(address, 16) + i // 2] = data[i:i + 2]
        want = {}
        with open(os.path.join(images, "good.ref")) as f:
            for line in f:
                address, data = line.split()
                for i in range(0, len(data), 2):
                    want[int(address, 16) + i // 2] = data[i:i + 2].lower()
        if got != want:
            fail("the boot loader took %d bytes, the image holds %d, or they differ" % (len(got), len(want)),
                 boot.output())
        if "done" not in boot.output().splitlines():
            fail("the boot loader was not told to run", boot.output())
    finally:
        medium.close()
else:
    fail("unknown case " + case)
print("passed:", case)
