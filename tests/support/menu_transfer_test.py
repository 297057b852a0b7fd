#!/usr/bin/python3
"""The Transfer menu's commands run whole, as the menu runs them (tool_harness transfer: the medium
and the port come from the tool's settings file), against a simulated terminal in another process
on the far end of a socat pty pair, of a UDP socket pair on 127.0.0.1, or of the CAN-via-UDP link;
the firmware goes to a boot loader peer on the pty. What arrives is compared with what was sent.

usage: menu_transfer_test.py CASE TOOL_HARNESS TERMINAL_HARNESS SOURCE_DIR WORK_DIR
CASE: serial-send, serial-read, serial-firmware, udp-send, udp-read, can-udp-send, can-udp-read, udp-remote,
      udp-remote-nobody (remote control without a peer), can-udp-snapshot (remote control and a screenshot)
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

case, tool, terminal, source, work = sys.argv[1:6]
demo = os.path.join(source, "examples", "demo.rxb")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
# Every run leaves a limit: the transfers here take seconds; a hang must not hold CI up.
LIMIT = 240


def fail(why, *outputs):
    print("FAILED:", why)
    for o in outputs:
        print(o)
    sys.exit(1)


def free_udp_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def write(name, text):
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def application(path):
    """The application file without its save-time line."""
    with open(path, encoding="latin-1") as f:
        return [l for l in f.read().splitlines() if not l.startswith("; Saved:")]


class Process:
    def __init__(self, args, wait_running=False):
        self.log = open(os.path.join(work, os.path.basename(args[0]) + ".out"), "w+")
        self.p = subprocess.Popen(args, stdout=self.log, stderr=subprocess.STDOUT)
        if wait_running:
            end = time.time() + 120
            while time.time() < end and "harness: running" not in self.output():
                if self.p.poll() is not None:
                    fail("the terminal ended before it ran", self.output())
                time.sleep(0.05)

    def output(self):
        self.log.flush()
        with open(self.log.name) as f:
            return f.read()

    def wait(self, timeout=LIMIT):
        try:
            return self.p.wait(timeout)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()
            return None

    def end(self):
        if self.p.poll() is None:
            self.p.send_signal(signal.SIGTERM)
        return self.wait(60)


def pty_pair():
    a, b = os.path.join(work, "a"), os.path.join(work, "b")
    socat = subprocess.Popen(["socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b],
                             stderr=subprocess.DEVNULL)
    end = time.time() + 30
    while time.time() < end and not (os.path.exists(a) and os.path.exists(b)):
        time.sleep(0.01)
    return socat, a, b


def run_tool(command, settings, *extra):
    args = [tool, "transfer", command, "--ini", settings, "--seconds", str(LIMIT - 30)] + list(extra)
    p = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=LIMIT)
    return p.returncode, p.stdout


def check_transfer(code, out, *more):
    if code != 0 or "transfer: ended after" not in out:
        fail("the transfer did not end well (exit %d)" % code, out, *more)


sent = os.path.join(work, "sent.rxb")
received = os.path.join(work, "received.rxb")
socat = None
term = None
try:
    if case.startswith("serial-"):
        socat, a, b = pty_pair()
        settings = write("tool.ini", "[ToolSettings]\nSerialIntfNr=1\nSerialDevice=%s\nTransferMedium=2\n" % a)
    medium, _, job = case.rpartition("-")
    if job in ("send", "read", "remote", "snapshot", "nobody"):
        if medium == "serial":
            # The terminal's port runs 3964R; the tool's application leaves its port off.
            peer = ["--serial", b, "--serial-prot", "3"]
        elif medium in ("udp", "udp-remote"):
            port = free_udp_port()
            peer = ["--ini", write("terminal.ini", "[TerminalUdp]\nMode=2\nRemoteIp=0.0.0.0\nRemotePort=0\n"
                                                   "LocalIp=127.0.0.1\nLocalPort=%d\nAllowedPeers=127.0.0.1\n" % port)]
            settings = write("tool.ini", "[ToolSettings]\nTransferMedium=7\nRemoteIP=127.0.0.1:%d\nLocalIP=\n" % port)
        elif medium == "can-udp":
            server, client = free_udp_port(), free_udp_port()
            # A real terminal's command port is the mirror of the tool's: it receives on 0x7F0.
            peer = ["--ini", write("terminal.ini", "[ToolSettings]\nCanCmdPortRxId=2032\nCanCmdPortTxId=2033\n"
                                                   "[CanInterface]\nCanInterfaceType=1\nCvUDP_flags=2\n"
                                                   "CvUDP_RemoteIP=0.0.0.0\nCvUDP_LocalIP=127.0.0.1\n"
                                                   "CvUDP_local_server_port=%d\nCvUDP_remote_server_port=%d\n"
                                                   "CvUDP_AllowedPeers=127.0.0.1\n" % (server, client))]
            settings = write("tool.ini", "[ToolSettings]\nTransferMedium=1\n[CanInterface]\nCanInterfaceType=1\n"
                                         "CvUDP_flags=1\nCvUDP_RemoteIP=127.0.0.1\nCvUDP_LocalIP=127.0.0.1\n"
                                         "CvUDP_remote_server_port=%d\nCvUDP_local_server_port=%d\n" % (server, client))
        else:
            fail("unknown case " + case)
    if job == "send":
        term = Process([terminal] + peer + ["--realtime", "--until-transferred", "--ticks", "6000", "--save", received],
                       wait_running=True)
        code, out = run_tool("send", settings, demo, "--save", sent)
        check_transfer(code, out, term.output())
        if case == "serial-send" and "window: Starting transfer: Sending program  via RS-232/3964R, %s, " % a not in out:
            fail("the progress window does not name the port as chosen", out)
        status = term.wait()
        if status != 0:
            fail("the terminal did not end well (%s)" % status, term.output(), out)
        if application(received) != application(sent):
            fail("the terminal saved another application than the one sent", out, term.output())
        # It runs what it took: the terminal left transfer mode for the application's run.
        if "run mode 1" not in term.output():
            fail("the terminal does not run the application", term.output())
    elif job == "read":
        # The terminal ends by itself once its own sending is done; it saves what it holds then.
        term = Process([terminal, demo] + peer + ["--realtime", "--until-transferred", "--ticks", "6000", "--save", sent],
                       wait_running=True)
        code, out = run_tool("read", settings, "--save", received)
        check_transfer(code, out, term.output())
        status = term.wait(60)
        if status != 0:
            fail("the terminal did not end by itself after its sending (%s)" % status, term.output(), out)
        if application(received) != application(sent):
            fail("the tool holds another application than the terminal's", out, term.output())
        # Read, it goes back to running its application, as before the read.
        if "run mode 1" not in term.output().splitlines():
            fail("the terminal does not run its application again", term.output())
    elif job in ("remote", "snapshot"):
        # The terminal shows its application, stopped so that the screen holds still (its values
        # would move on between the screenshot and the end); --png writes what it shows at its end.
        screen = os.path.join(work, "terminal.png")
        term = Process([terminal, demo] + peer + ["--realtime", "--stopped", "--ticks", "12000", "--png", screen],
                       wait_running=True)
        picture = os.path.join(work, "snapshot.png")
        code, out = run_tool(job, settings, demo, "--png", picture, "--log", "--seconds", "60")
        if code != 0 or "remote: connected after" not in out:
            fail("remote control did not come up (exit %d)" % code, out, term.output())
        if "remote link after Disconnect: off" not in out:
            fail("the remote link stays on after Disconnect", out)
        if job == "snapshot":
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
    elif job == "nobody":
        # Nobody at the remote address: the connection does not come up and the tool says why.
        code, out = run_tool("remote", settings, demo, "--seconds", "15", "--log")
        if code == 0 or "remote: not connected after 15 s" not in out:
            fail("a remote connection without a peer was reported as up (exit %d)" % code, out)
        if "Remote Control Setup: No response from UDP ! Trying again." not in out:
            fail("the log does not say that the terminal gave no answer", out)
        if "window: Starting transfer: No response from UDP !" not in out:
            fail("the progress window does not say that the terminal gave no answer", out)
        if "remote link after Disconnect: off" not in out:
            fail("the remote link stays on after Disconnect", out)
    elif case == "serial-firmware":
        images = os.path.join(work, "images")
        subprocess.run(["/usr/bin/python3", os.path.join(source, "link/tests/data/make_firmware.py"), images],
                       check=True, stdout=subprocess.DEVNULL)
        peer_script = os.path.join(source, "link/tests/data/firmware_peer_3964r.py")
        boot = Process(["/usr/bin/python3", peer_script, b])
        time.sleep(0.3)   # the peer opens its end
        code, out = run_tool("firmware", settings, demo, "--firmware", os.path.join(images, "good.BI2"))
        boot.wait(60)
        check_transfer(code, out, boot.output())
        if "file dialog: Update FIRMWARE from hex file: folder %s/firmware, help 315" % os.path.dirname(tool) not in out:
            fail("the file dialog does not open in the firmware folder beside the program", out)
        got = {}
        for line in boot.output().splitlines():
            if line == "done":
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
    else:
        fail("unknown case " + case)
finally:
    # A case that failed leaves no terminal behind.
    if term:
        term.end()
    if socat:
        socat.terminate()
        socat.wait()
print("passed:", case)
