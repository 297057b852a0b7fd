#!/usr/bin/env python3
"""Writes an ECUC file (Com and CanIf module configurations in the package ActiveEcuC) with
generated I-PDUs and signals, for the comparison with canmatrix and for the benchmarks.

    gen_ecuc.py OUT.arxml PDUS SIGNALS_PER_PDU [SEED]
    gen_ecuc.py OUT.arxml --megabytes N [SEED]
"""
import random
import sys

D = "/AUTOSAR/EcucDefs"
TYPES = ["UINT8", "UINT16", "SINT8", "SINT16", "BOOLEAN", "UINT32", "SINT32"]
WIDTH = {"UINT8": 8, "UINT16": 16, "SINT8": 8, "SINT16": 16, "BOOLEAN": 1, "UINT32": 32, "SINT32": 32}


def param(tag, definition, value):
    return (f"<{tag}><DEFINITION-REF DEST=\"ECUC-INTEGER-PARAM-DEF\">{definition}</DEFINITION-REF>"
            f"<VALUE>{value}</VALUE></{tag}>\n")


def num(definition, value):
    return param("ECUC-NUMERICAL-PARAM-VALUE", definition, value)


def txt(definition, value):
    return param("ECUC-TEXTUAL-PARAM-VALUE", definition, value)


def ref(definition, target):
    return (f"<ECUC-REFERENCE-VALUE><DEFINITION-REF DEST=\"ECUC-REFERENCE-DEF\">{definition}</DEFINITION-REF>"
            f"<VALUE-REF DEST=\"ECUC-CONTAINER-VALUE\">{target}</VALUE-REF></ECUC-REFERENCE-VALUE>\n")


def container(name, definition, params="", refs="", subs=""):
    out = (f"<ECUC-CONTAINER-VALUE><SHORT-NAME>{name}</SHORT-NAME>"
           f"<DEFINITION-REF DEST=\"ECUC-PARAM-CONF-CONTAINER-DEF\">{definition}</DEFINITION-REF>\n")
    if params:
        out += f"<PARAMETER-VALUES>\n{params}</PARAMETER-VALUES>\n"
    if refs:
        out += f"<REFERENCE-VALUES>\n{refs}</REFERENCE-VALUES>\n"
    if subs:
        out += f"<SUB-CONTAINERS>\n{subs}</SUB-CONTAINERS>\n"
    return out + "</ECUC-CONTAINER-VALUE>\n"


def write(path, pdus, per_pdu, seed=1):
    rnd = random.Random(seed)
    com, canif = [], []
    for p in range(pdus):
        name = f"Pdu{p}"
        send = p % 2 == 0
        sigs, refs, bit = [], [], 0
        for k in range(per_pdu):
            t = rnd.choice(TYPES)
            size = WIDTH[t] if rnd.random() < 0.5 else max(1, min(WIDTH[t], rnd.randint(1, 16)))
            if bit + size > 64:
                break
            endian = "LITTLE_ENDIAN" if rnd.random() < 0.7 else "BIG_ENDIAN"
            sname = f"Sig{p}_{k}"
            params = (num(f"{D}/Com/ComConfig/ComSignal/ComBitPosition", bit) +
                      num(f"{D}/Com/ComConfig/ComSignal/ComBitSize", size) +
                      txt(f"{D}/Com/ComConfig/ComSignal/ComSignalEndianness", endian) +
                      txt(f"{D}/Com/ComConfig/ComSignal/ComSignalType", t))
            sigs.append(container(sname, f"{D}/Com/ComConfig/ComSignal", params))
            refs.append(ref(f"{D}/Com/ComConfig/ComIPdu/ComIPduSignalRef", f"/ActiveEcuC/Com/ComConfig/{sname}"))
            bit += size
        refs.append(ref(f"{D}/Com/ComConfig/ComIPdu/ComPduIdRef", f"/ActiveEcuC/EcuC/EcucConfigSet/EcucPduCollection/{name}"))
        com.append(container(name, f"{D}/Com/ComConfig/ComIPdu",
                             txt(f"{D}/Com/ComConfig/ComIPdu/ComIPduDirection", "SEND" if send else "RECEIVE"),
                             "".join(refs)))
        com.extend(sigs)
        kind = "Tx" if send else "Rx"
        ext = p % 5 == 4
        ident = rnd.randint(0x800, 0x1FFFFFFF) if ext else rnd.randint(1, 0x7FF)
        canif.append(container(f"{name}_{kind}", f"{D}/CanIf/CanIfInitCfg/CanIf{kind}PduCfg",
                               num(f"{D}/CanIf/CanIfInitCfg/CanIf{kind}PduCfg/CanIf{kind}PduCanId", f"0x{ident:X}") +
                               txt(f"{D}/CanIf/CanIfInitCfg/CanIf{kind}PduCfg/CanIf{kind}PduCanIdType",
                                   "EXTENDED_CAN" if ext else "STANDARD_CAN") +
                               num(f"{D}/CanIf/CanIfInitCfg/CanIf{kind}PduCfg/CanIf{kind}PduDlc", 8),
                               ref(f"{D}/CanIf/CanIfInitCfg/CanIf{kind}PduCfg/CanIf{kind}PduRef",
                                   f"/ActiveEcuC/EcuC/EcucConfigSet/EcucPduCollection/{name}")))

    def module(name, body):
        return (f"<ECUC-MODULE-CONFIGURATION-VALUES><SHORT-NAME>{name}</SHORT-NAME>"
                f"<DEFINITION-REF DEST=\"ECUC-MODULE-DEF\">{D}/{name}</DEFINITION-REF>\n<CONTAINERS>\n{body}"
                f"</CONTAINERS>\n</ECUC-MODULE-CONFIGURATION-VALUES>\n")

    with open(path, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<AUTOSAR xmlns="http://autosar.org/schema/r4.0">\n'
                "<AR-PACKAGES>\n<AR-PACKAGE><SHORT-NAME>ActiveEcuC</SHORT-NAME>\n<ELEMENTS>\n"
                "<ECUC-VALUE-COLLECTION><SHORT-NAME>Values</SHORT-NAME></ECUC-VALUE-COLLECTION>\n")
        f.write(module("Com", container("ComConfig", f"{D}/Com/ComConfig", subs="".join(com))))
        f.write(module("CanIf", container("CanIfInitCfg", f"{D}/CanIf/CanIfInitCfg", subs="".join(canif))))
        f.write("</ELEMENTS>\n</AR-PACKAGE>\n</AR-PACKAGES>\n</AUTOSAR>\n")


def main():
    if len(sys.argv) >= 4 and sys.argv[2] == "--megabytes":
        seed = int(sys.argv[4]) if len(sys.argv) > 4 else 1
        pdus = max(1, int(float(sys.argv[3]) * 1024 * 1024 / 9000))   # about 9 kB per I-PDU of 8 signals
        write(sys.argv[1], pdus, 8, seed)
    elif len(sys.argv) >= 4:
        write(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]) if len(sys.argv) > 4 else 1)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
