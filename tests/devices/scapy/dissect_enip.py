#!/usr/bin/env python3
"""Reads EtherNet/IP frames (one hex line each) and prints what scapy, a parser nobody here wrote, sees in them."""
import sys

try:
    from scapy.contrib.enipTCP import ENIPTCP, ENIPRegisterSession, ENIPSendRRData
    from scapy.packet import Padding, Raw
except ImportError:
    print("scapy is not installed (python3-scapy)")
    sys.exit(77)


def describe(data):
    p = ENIPTCP(data)
    extra = sum(len(bytes(p[layer])) for layer in (Padding, Raw) if layer in p)
    text = "%s length=%s session=%s status=%d" % (
        p.sprintf("%ENIPTCP.commandId%"), "ok" if p.length == len(data) - 24 else "wrong",
        "set" if p.session else "none", p.status)
    if ENIPRegisterSession in p:
        text += " version=%d" % p[ENIPRegisterSession].protocolVersion
    elif ENIPSendRRData in p:
        items = p[ENIPSendRRData].encapsulatedPacket.item
        text += " items=" + ",".join("%#x:%s" % (i.typeId, bytes(i)[4:].hex()) for i in items)
    return text + " extra=%d" % extra


def main():
    with open(sys.argv[1]) as f:
        for line in f:
            line = line.strip()
            if line:
                print(describe(bytes.fromhex(line)))


if __name__ == "__main__":
    main()
