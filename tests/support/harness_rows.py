"""What the scripts that run the tool and the terminal harness against each other share: their work
folder, the processes they start (each one's output in a file of the work folder), free ports on
127.0.0.1, and the settings of each medium (the tool's settings file and the terminal's arguments).

A script calls begin(WORK_DIR) first; the names below then write into that folder.
"""
import os
import shutil
import socket
import subprocess
import sys
import time

work = None
serial_line = None   # the socat pair of the last serial medium


def begin(folder):
    """An empty work folder for the row."""
    global work
    work = folder
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)


def fail(why, *outputs):
    """The row fails: why, then the outputs that show it (the end of a long one)."""
    print("FAILED:", why)
    for o in outputs:
        print(o if len(o) <= 60000 else "... " + o[-60000:])
    sys.exit(1)


def free_port(kind=socket.SOCK_DGRAM):
    s = socket.socket(socket.AF_INET, kind)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def write(name, text):
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write(text)
    return path


class Process:
    """A program running with its output in the work folder; every one started is in `started`."""
    started = []

    def __init__(self, args, env=None, wait_running=False):
        Process.started.append(self)
        self.log = open(os.path.join(work, "%s.%d.out" % (os.path.basename(args[0]), len(Process.started))), "w+")
        self.p = subprocess.Popen(args, stdout=self.log, stderr=subprocess.STDOUT, env=env)
        if wait_running:
            self.wait_for("harness: running", 120)

    def output(self):
        self.log.flush()
        with open(self.log.name, encoding="latin-1") as f:
            return f.read()

    def wait_for(self, text, seconds):
        end = time.time() + seconds
        while time.time() < end and text not in self.output():
            if self.p.poll() is not None and text not in self.output():
                fail("%s ended before %r" % (os.path.basename(self.p.args[0]), text), self.output())
            time.sleep(0.05)
        if text not in self.output():
            fail("%s: no %r within %d s" % (os.path.basename(self.p.args[0]), text, seconds), self.output())

    def wait(self, seconds=240):
        """The exit status; None (and the program killed) when it did not end within `seconds`."""
        try:
            return self.p.wait(seconds)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()
            return None

    def end(self, signal_number=15):
        if self.p.poll() is None:
            self.p.send_signal(signal_number)
        return self.wait(60)


def pty_pair():
    """A socat pty pair in the work folder: the process and the paths of its two ends (the tool takes
    "a", the terminal "b")."""
    a, b = os.path.join(work, "a"), os.path.join(work, "b")
    socat = Process(["socat", "-d", "-d", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b])
    socat.wait_for("starting data transfer loop", 30)
    return socat, a, b


def medium_settings(name):
    """The tool's settings file and the terminal's arguments for one medium: the serial port at 3964R
    on a pty pair (kept in serial_line), UDP or CAN-via-UDP on 127.0.0.1."""
    global serial_line
    if name == "serial":
        serial_line, a, b = pty_pair()
        return write("tool.ini", "[ToolSettings]\nSerialIntfNr=1\nSerialDevice=%s\nTransferMedium=2\n" % a), \
            ["--serial", b, "--serial-prot", "3"]
    if name == "udp":
        port = free_port()
        # No LocalIP: a fresh settings file, whose default ("Any") works on every PC.
        return write("tool.ini", "[ToolSettings]\nTransferMedium=7\nRemoteIP=127.0.0.1:%d\n" % port), \
            ["--ini", write("terminal.ini", "[TerminalUdp]\nMode=2\nRemoteIp=0.0.0.0\nRemotePort=0\nLocalIp=127.0.0.1\n"
                                            "LocalPort=%d\nAllowedPeers=127.0.0.1\n" % port)]
    server, client = free_port(), free_port()
    # A real terminal's command port is the mirror of the tool's: it receives on 0x7F0.
    return write("tool.ini", "[ToolSettings]\nTransferMedium=1\n[CanInterface]\nCanInterfaceType=1\nCvUDP_flags=1\n"
                             "CvUDP_RemoteIP=127.0.0.1\nCvUDP_LocalIP=127.0.0.1\nCvUDP_remote_server_port=%d\n"
                             "CvUDP_local_server_port=%d\n" % (server, client)), \
        ["--ini", write("terminal.ini", "[ToolSettings]\nCanCmdPortRxId=2032\nCanCmdPortTxId=2033\n[CanInterface]\n"
                                        "CanInterfaceType=1\nCvUDP_flags=2\nCvUDP_RemoteIP=0.0.0.0\n"
                                        "CvUDP_LocalIP=127.0.0.1\nCvUDP_local_server_port=%d\n"
                                        "CvUDP_remote_server_port=%d\nCvUDP_AllowedPeers=127.0.0.1\n" % (server, client))]


# A terminal's "Send prg to RS232 (MASTER)" of its system menu, as terminal_harness options: the
# menu opened, four lines down, ENTER.
PUSH_FROM_MENU = ["--cmd", "sys.menu=25@40"] + sum([["--key", "DOWN@%d" % (42 + 3 * i)] for i in range(4)], []) + \
                 ["--key", "ENTER@54"]
