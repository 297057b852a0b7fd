#!/usr/bin/env python3
"""The far end of the terminal's serial port 1: sends a line, starts and ends a trace-history
session, then sends an RMC sentence. Prints what it saw; exit status 1 when a text did not come."""
import sys
import time

import serial

port = serial.Serial(sys.argv[1], 19200, timeout=0.1)
time.sleep(0.8)
port.write(b"AB\r\n")


def expect(text, seconds=60.0):   # a guard against a hang: the text ends the wait
    seen = b""
    until = time.time() + seconds
    while time.time() < until:
        seen += port.read(4096)
        if text in seen:
            return True
    print("missing:", text, "saw:", seen[-200:])
    return False


ok = True
port.write(b"***trace***\r")
ok &= expect(b"\r\nSending TRACE-HISTORY, press ESCAPE to stop.\r\n")
port.write(b"\x1b")
ok &= expect(b"\r\nTRACE-HISTORY session finished.\r\n")
port.write(b"\r\n$GPRMC,123519.00,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*44\r\n")
print("ok" if ok else "failed")
sys.exit(0 if ok else 1)
