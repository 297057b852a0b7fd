#!/usr/bin/env python3
"""What tool_harness candb prints about an import, so that a script sees what was skipped: with --log
every line the import logged, after "import FILE@BUS: N rows" a "left out:" line when something was
left out and a "kept as written:" line when it kept what no CAN bus has so, and for an import that
wrote no row the reason (a file without ECU configuration values, a missing file, a file that is no
regular file).

    harness_import_log.py TOOL_HARNESS WORKDIR
"""
import os
import subprocess
import sys

FAULTS = """BU_: ECU
BO_ 100 Engine: 8 ECU
 SG_ 0_COUNTER : 0|4@1+ (1,0) [0|15] "" ECU
 SG_ Broken : 8|8@1+ (1,0) [0|255 "" ECU
 SG_ Rpm : 16|16@1+ (1,0) [0|18446744073709551615] "" ECU
BO_ 4096 TooFar: 8 ECU
 SG_ X : 0|8@1+ (1,0) [0|255] "" ECU
"""

# Kept as written, and told: two messages with one identifier, a frame length no CAN frame has.
KEPT = """BU_: ECU
BO_ 400 First: 8 ECU
 SG_ A : 0|8@1+ (1,0) [0|255] "" ECU
BO_ 400 Second: 13 ECU
 SG_ B : 0|8@1+ (1,0) [0|255] "" ECU
"""

# Signals at the 32 bits a variable's raw value holds: one below, at and above it, a 64-bit integer
# and a 64-bit double (which arrives whole).
WIDE = """BU_: ACU
BO_ 1281 ACU_SN: 8 ACU
 SG_ Bits31 : 0|31@1+ (1,0) [0|0] "" ACU
 SG_ Bits32 : 0|32@1+ (1,0) [0|0] "" ACU
 SG_ Bits33 : 0|33@1- (1,0) [0|0] "" ACU
BO_ 1282 ACU_D: 8 ACU
 SG_ CR_Acu_SN : 0|64@1+ (1,0) [0|0] "" ACU
BO_ 1283 ACU_F: 8 ACU
 SG_ Real64 : 0|64@1- (1,0) [0|0] "" ACU
SIG_VALTYPE_ 1283 Real64 : 2;
"""

SYSTEM = """<?xml version="1.0" encoding="UTF-8"?>
<AUTOSAR><AR-PACKAGES><AR-PACKAGE><SHORT-NAME>Sys</SHORT-NAME><ELEMENTS>
<CAN-FRAME><SHORT-NAME>Frame1</SHORT-NAME><FRAME-LENGTH>8</FRAME-LENGTH>
<PDU-TO-FRAME-MAPPINGS><PDU-TO-FRAME-MAPPING><SHORT-NAME>Map1</SHORT-NAME>
<PDU-REF DEST="I-SIGNAL-I-PDU">/Sys/Pdu1</PDU-REF></PDU-TO-FRAME-MAPPING></PDU-TO-FRAME-MAPPINGS></CAN-FRAME>
<I-SIGNAL-I-PDU><SHORT-NAME>Pdu1</SHORT-NAME><LENGTH>8</LENGTH><I-SIGNAL-TO-PDU-MAPPINGS><I-SIGNAL-TO-I-PDU-MAPPING>
<SHORT-NAME>SigMap1</SHORT-NAME><I-SIGNAL-REF DEST="I-SIGNAL">/Sys/Sig1</I-SIGNAL-REF>
</I-SIGNAL-TO-I-PDU-MAPPING></I-SIGNAL-TO-PDU-MAPPINGS></I-SIGNAL-I-PDU>
<I-SIGNAL><SHORT-NAME>Sig1</SHORT-NAME><LENGTH>8</LENGTH></I-SIGNAL>
<I-SIGNAL><SHORT-NAME>Sig2</SHORT-NAME><LENGTH>4</LENGTH></I-SIGNAL>
</ELEMENTS></AR-PACKAGE></AR-PACKAGES></AUTOSAR>
"""


def run(harness, args, want_status):
    done = subprocess.run([harness, "candb"] + args, capture_output=True, text=True)
    if done.returncode != want_status:
        sys.exit("tool_harness %s: exit %d, wanted %d\n%s" % (" ".join(args), done.returncode, want_status,
                                                                done.stdout + done.stderr))
    return done.stdout.splitlines()


def expect(what, got, want):
    if got != want:
        sys.exit("%s:\n got  %s\n want %s" % (what, "\n      ".join(got), "\n      ".join(want)))


def main():
    harness, work = sys.argv[1:3]
    os.makedirs(work, exist_ok=True)
    faults = os.path.join(work, "faults.dbc")
    kept = os.path.join(work, "kept.dbc")
    system = os.path.join(work, "system.arxml")
    missing = os.path.join(work, "missing.dbc")
    with open(faults, "w") as f:
        f.write(FAULTS)
    with open(kept, "w") as f:
        f.write(KEPT)
    with open(system, "w") as f:
        f.write(SYSTEM)
    if os.path.exists(missing):
        os.remove(missing)

    left_out = "left out: 1 unreadable statement (1 signal), 1 message with an identifier outside the CAN range (1 signal)"
    expect("faults without --log", run(harness, ["--import", faults + "@1"], 0),
           ["import %s@1: 2 rows" % faults, left_out])
    expect("faults with --log", run(harness, ["--import", faults + "@1", "--log"], 0), [
        "import %s@1: 2 rows" % faults,
        left_out,
        "E: CANdb-Import-Error (line 4): ']' expected after signal name",
        "W: CANdb-Import-Warning (line 4): Statement skipped: SG_ Broken : 8|8@1+ (1,0) [0|255 \"\" ECU",
        "E: CANdb-Import-Error (line 6): Message 'TooFar': identifier 4096 (standard, 0x1000) lies outside the CAN "
        "range: left out with its 1 signal",
    ])
    rows = [line.split("\t") for line in run(harness, ["--import", faults + "@1", "--rows"], 0) if "\t" in line]
    expect("rows", [(r[4], r[10], r[11]) for r in rows], [("0_COUNTER", "15", "0,4,I"), ("Rpm", "1.8446744073709552e+19", "16,16,I")])

    expect("kept as written", run(harness, ["--import", kept + "@1", "--log"], 0), [
        "import %s@1: 2 rows" % kept,
        "kept as written: 1 message with the identifier of an earlier message, 1 message with a frame length no CAN "
        "frame has",
        "W: CANdb-Import-Warning (line 4): Message 'Second': frame length 13 is none of a CAN FD frame (12, 16, 20, 24, "
        "32, 48 or 64 bytes)",
        "W: CANdb-Import-Warning (line 4): Message 'Second' has the identifier 400 of message 'First' (line 2): both "
        "are kept",
    ])

    wide = os.path.join(work, "wide.dbc")
    with open(wide, "w") as f:
        f.write(WIDE)
    expect("signals wider than a variable, converted", run(harness, ["--import", wide + "@1", "--connect-all",
                                                                     "--convert", "--options", "16", "--log"], 0), [
        "import %s@1: 5 rows" % wide,
        "convert: 5 rows",
        "W: Signal \"Bits33\" has 33 bits: variable \"Bits33\" (I32) keeps only the low 32 bits.",
        "W: Signal \"CR_Acu_SN\" has 64 bits: variable \"CR_Acu_SN\" (U32) keeps only the low 32 bits.",
    ])

    why = ("\"system.arxml\" holds no ECU configuration values but a system description (1 frame, 1 PDU, "
           "2 I-signals): the import reads CAN signals only from the ECU configuration values of Com and CanIf")
    expect("system description", run(harness, ["--import", system + "@1", "--log"], 1), [
        "import %s@1: 0 rows" % system,
        "I: AUTOSAR-Import: Read %d bytes from %s ." % (len(SYSTEM), system),
        "I: Extracted 0 signals in 0 messages from %s ." % system,
        "W: AUTOSAR-Import: " + why,
        "tool_harness: could not import %s: %s" % (system, why),
    ])
    expect("missing file", run(harness, ["--import", missing + "@2"], 1), [
        "import %s@2: 0 rows" % missing,
        "tool_harness: could not import %s: cannot open \"%s\": No such file or directory" % (missing, missing),
    ])
    expect("a folder", run(harness, ["--import", work + "@2", "--log"], 1), [
        "import %s@2: 0 rows" % work,
        "E: CANdb-Import-Error: \"%s\" is not a regular file" % work,
        "tool_harness: could not import %s: \"%s\" is not a regular file" % (work, work),
    ])
    print("tool_harness reports what each import left out and why")


if __name__ == "__main__":
    main()
