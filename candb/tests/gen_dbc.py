#!/usr/bin/env python3
"""Writes a DBC file for the reader's tests and benchmark.

The file is fully determined by the seed: nodes, messages with standard and extended identifiers,
classic and CAN FD lengths, Intel and Motorola signals (signed, unsigned, float, double),
multiplexed messages, value descriptions, attribute definitions, defaults and values, and
comments of the database, nodes, messages and signals. Every signal lies inside its message.

    gen_dbc.py --out FILE [--messages N] [--signals N] [--seed N] [--size-mb MB] [--vrecords FILE]

--vrecords also writes the application file's variable records ("v" lines) of the same signals, as
CAN-signal variables with physical values in double precision, so that the terminal's signal
decoder can be compared with canmatrix on the same description (messages that no longer fit into
the 255 variables are left out of it).

--signals is the mean number of signals per message; --size-mb keeps adding messages until the
file reaches that size (then --messages is the least number written).
"""
import argparse
import random

FD_LENGTHS = [12, 16, 20, 24, 32, 48, 64]
UNITS = ["", "km/h", "degC", "%", "rpm", "V", "A", "bar", "Nm", "1/min"]
FACTORS = ["1", "0.1", "0.5", "0.01", "2", "0.001", "0.0625", "1E-3", "2.5e+1"]
OFFSETS = ["0", "-40", "100", "-273.15", "0.5", "-1"]
VALUE_WORDS = ["Off", "On", "Error", "Not available", "Init", "Running", "Stopped", "Reserved"]


def motorola_lsb(msb, length):
    """Least significant bit of a big-endian signal, in byte * 8 + bit numbering."""
    bit, byte, steps = msb % 8, msb // 8, length - 1
    if steps <= bit:
        return msb - steps
    rest = steps - bit - 1
    return (byte + 1 + rest // 8) * 8 + 7 - rest % 8


def fmt_number(x):
    text = repr(float(x))
    if text.endswith(".0"):
        text = text[:-2]
    return text


class Generator:
    def __init__(self, seed, mean_signals):
        self.rnd = random.Random(seed)
        self.mean_signals = mean_signals
        self.nodes = ["ECU%d" % i for i in range(1, 21)]
        self.used_ids = set()
        self.messages = []

    def new_id(self):
        r = self.rnd
        while True:
            if r.random() < 0.3:
                ident = r.randrange(0x800, 0x20000000) | 0x80000000
            else:
                ident = r.randrange(0, 0x800)
            if ident & 0x7FFFFFFF not in self.used_ids:
                self.used_ids.add(ident & 0x7FFFFFFF)
                return ident

    def signal(self, name, bits, mux=""):
        r = self.rnd
        kind = r.random()
        valtype = None
        if kind < 0.05 and bits >= 32:
            length, valtype, signed = 32, 1, True
        elif kind < 0.08 and bits >= 64:
            length, valtype, signed = 64, 2, True
        else:
            length = r.choice([1, 1, 2, 4, 8, 8, 12, 16, 16, 24, 32])
            length = min(length, bits)
            signed = r.random() < 0.4
        motorola = r.random() < 0.45
        if motorola:
            while True:
                msb = r.randrange(0, bits)
                lsb = motorola_lsb(msb, length)
                if lsb < bits and (lsb // 8) * 8 + 7 < bits:
                    break
            start, order = msb, 0
        else:
            start, order = r.randrange(0, bits - length + 1), 1
        factor = r.choice(FACTORS)
        offset = r.choice(OFFSETS)
        f, o = float(factor), float(offset)
        if valtype:
            lo, hi = -1e6, 1e6
        elif signed:
            lo, hi = -(2 ** (length - 1)), 2 ** (length - 1) - 1
        else:
            lo, hi = 0, 2 ** length - 1
        if r.random() < 0.1:
            vmin, vmax = "0", "0"
        else:
            vmin, vmax = fmt_number(lo * f + o), fmt_number(hi * f + o)
        unit = r.choice(UNITS)
        receivers = r.sample(self.nodes, r.randint(1, 2)) if r.random() < 0.9 else ["Vector__XXX"]
        sep = "," if r.random() < 0.8 else " "
        line = ' SG_ %s%s : %d|%d@%d%s (%s,%s) [%s|%s] "%s" %s' % (
            name, mux, start, length, order, "-" if signed else "+", factor, offset, vmin, vmax, unit,
            sep.join(receivers))
        values = None
        if not valtype and length <= 16 and r.random() < 0.15:
            count = r.randint(1, min(8, 2 ** length))
            values = [(v, r.choice(VALUE_WORDS) + " " + str(v)) for v in sorted(r.sample(range(2 ** length), count))]
        typ = "F" if valtype == 1 else "D" if valtype == 2 else "S" if signed else "U"
        first = motorola_lsb(start, length) if motorola else start
        return {"name": name, "line": line, "valtype": valtype, "values": values, "type": typ, "first": first,
                "length": length, "order": "M" if motorola else "I", "factor": factor, "offset": offset,
                "mux": mux.strip()}

    def message(self, index):
        r = self.rnd
        ident = self.new_id()
        dlc = r.choice(FD_LENGTHS) if r.random() < 0.2 else r.choice([8, 8, 8, 4, 6, 2])
        bits = dlc * 8
        sender = r.choice(self.nodes)
        name = "Msg_%d" % index
        count = max(1, int(r.gauss(self.mean_signals, self.mean_signals / 3)))
        signals = []
        multiplexed = r.random() < 0.08
        if multiplexed:
            signals.append(self.signal("Mux_%d" % index, min(bits, 8), " M"))
        for k in range(count):
            mux = " m%d" % r.randrange(0, 4) if multiplexed else ""
            signals.append(self.signal("S%d_%d" % (index, k), bits, mux))
        self.messages.append({"id": ident, "name": name, "signals": signals, "dlc": dlc})
        out = ["BO_ %d %s: %d %s" % (ident, name, dlc, sender)]
        out += [s["line"] for s in signals]
        out.append("")
        return "\n".join(out) + "\n"

    def tail(self):
        r = self.rnd
        out = []
        out.append('CM_ "Database written for the reader tests.\nSecond line of the comment.";')
        out.append('CM_ BU_ ECU1 "The first node";')
        for m in self.messages:
            if r.random() < 0.2:
                out.append('CM_ BO_ %d "Comment of %s";' % (m["id"], m["name"]))
            for s in m["signals"]:
                if r.random() < 0.05:
                    out.append('CM_ SG_ %d %s "Signal %s,\nover two lines";' % (m["id"], s["name"], s["name"]))
        out.append('BA_DEF_ BO_  "GenMsgCycleTime" INT 0 65535;')
        out.append('BA_DEF_ SG_  "GenSigStartValue" FLOAT -1e9 1E9;')
        out.append('BA_DEF_  "BusType" STRING ;')
        out.append('BA_DEF_ BU_  "NodeLayerModules" STRING ;')
        out.append('BA_DEF_ BO_  "GenMsgSendType" ENUM  "Cyclic","NotUsed","IfActive","NoMsgSendType";')
        out.append('BA_DEF_ BO_  "VFrameFormat" ENUM  "StandardCAN","ExtendedCAN","reserved","J1939PG";')
        out.append('BA_DEF_ SG_  "GenSigCounter" HEX 0 255;')
        out.append('BA_DEF_DEF_  "GenMsgCycleTime" 100;')
        out.append('BA_DEF_DEF_  "GenSigStartValue" 0;')
        out.append('BA_DEF_DEF_  "BusType" "CAN";')
        out.append('BA_DEF_DEF_  "NodeLayerModules" "";')
        out.append('BA_DEF_DEF_  "GenMsgSendType" "Cyclic";')
        out.append('BA_DEF_DEF_  "VFrameFormat" "StandardCAN";')
        out.append('BA_DEF_DEF_  "GenSigCounter" 0;')
        out.append('BA_ "BusType" "CAN";')
        out.append('BA_ "NodeLayerModules" BU_ ECU2 "CANoeILNVector.dll";')
        for m in self.messages:
            if r.random() < 0.5:
                out.append('BA_ "GenMsgCycleTime" BO_ %d %d;' % (m["id"], r.choice([10, 20, 50, 100, 1000])))
            if r.random() < 0.2:
                out.append('BA_ "GenMsgSendType" BO_ %d %d;' % (m["id"], r.randrange(0, 4)))
            for s in m["signals"]:
                if r.random() < 0.05:
                    out.append('BA_ "GenSigStartValue" SG_ %d %s %s;' % (m["id"], s["name"], r.choice(["0", "1.5", "-3"])))
        for m in self.messages:
            for s in m["signals"]:
                if s["values"]:
                    pairs = " ".join('%d "%s"' % (v, t) for v, t in s["values"])
                    out.append("VAL_ %d %s %s ;" % (m["id"], s["name"], pairs))
        for m in self.messages:
            for s in m["signals"]:
                if s["valtype"]:
                    out.append("SIG_VALTYPE_ %d %s : %d;" % (m["id"], s["name"], s["valtype"]))
        return "\n".join(out) + "\n"


HEAD = """VERSION "generated"


NS_ :
\tNS_DESC_
\tCM_
\tBA_DEF_
\tBA_
\tVAL_
\tCAT_DEF_
\tCAT_
\tFILTER
\tBA_DEF_DEF_
\tEV_DATA_
\tENVVAR_DATA_
\tSGTYPE_
\tSGTYPE_VAL_
\tBA_DEF_SGTYPE_
\tBA_SGTYPE_
\tSIG_TYPE_REF_
\tVAL_TABLE_
\tSIG_GROUP_
\tSIG_VALTYPE_
\tSIGTYPE_VALTYPE_
\tBO_TX_BU_
\tBA_DEF_REL_
\tBA_REL_
\tBA_DEF_DEF_REL_
\tBU_SG_REL_
\tBU_EV_REL_
\tBU_BO_REL_
\tSG_MUL_VAL_

BS_:

"""


def variable_records(messages):
    """The "v" records of the signals, while they fit into the 255 variables."""
    out = []
    for m in messages:
        sigs = m["signals"]
        if len(out) + len(sigs) > 255:
            continue
        muxer = next((s for s in sigs if s["mux"] == "M"), None)
        ident, ext = m["id"] & 0x1FFFFFFF, 1 if m["id"] & 0x80000000 else 0
        for s in sigs:
            mu = ""
            if s["mux"].startswith("m") and muxer:
                mu = ",mu=(%s,%d,%d,%s)" % (s["mux"][1:], muxer["first"], muxer["length"], muxer["order"])
            out.append('v vn="%s",ch=30,dt=17,bn=1,ty=%s,fb=%d,nb=%d,bo=%s,sf=%s,so=%s,ex=%d,id=%d%s' % (
                s["name"], s["type"], s["first"], s["length"], s["order"], s["factor"], s["offset"], ext, ident, mu))
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--messages", type=int, default=100)
    parser.add_argument("--signals", type=int, default=15)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--size-mb", type=float, default=0.0)
    parser.add_argument("--vrecords")
    args = parser.parse_args()
    gen = Generator(args.seed, args.signals)
    parts = [HEAD, "BU_: " + " ".join(gen.nodes) + "\n\n", "VAL_TABLE_ OnOff 1 \"On\" 0 \"Off\" ;\n\n"]
    size = sum(len(p) for p in parts)
    index = 0
    target = int(args.size_mb * 1024 * 1024)
    while index < args.messages or size < target * 0.9:
        text = gen.message(index)
        parts.append(text)
        size += len(text)
        index += 1
    parts.append("\n")
    parts.append(gen.tail())
    with open(args.out, "w", newline="\n") as f:
        f.write("".join(parts))
    if args.vrecords:
        with open(args.vrecords, "w", newline="\n") as f:
            f.write(variable_records(gen.messages))


if __name__ == "__main__":
    main()
