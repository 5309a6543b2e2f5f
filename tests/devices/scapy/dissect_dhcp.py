#!/usr/bin/env python3
"""Reads DHCP replies (one hex line each) and prints what scapy, a parser nobody here wrote, sees in them."""
import sys

try:
    from scapy.layers.dhcp import BOOTP, DHCP
    from scapy.packet import Padding, Raw
except ImportError:
    print("scapy is not installed (python3-scapy)")
    sys.exit(77)


def describe(data):
    p = BOOTP(data)
    if DHCP not in p:
        return "no DHCP layer"
    options = []
    for o in p[DHCP].options:
        if isinstance(o, tuple):
            options.append("%s=%s" % (o[0], o[1]))
        else:
            options.append(str(o))
    extra = 0
    for layer in (Padding, Raw):
        if layer in p:
            extra += len(bytes(p[layer]))
    return "op=%d yiaddr=%s ciaddr=%s xid=%#x chaddr=%s file=%r sname=%r options=%s extra=%d" % (
        p.op, p.yiaddr, p.ciaddr, p.xid, p.chaddr[:p.hlen if p.hlen <= 16 else 16].hex(":"),
        p.file.rstrip(b"\0").decode("latin-1"), p.sname.rstrip(b"\0").decode("latin-1"),
        ",".join(options), extra)


def main():
    with open(sys.argv[1]) as f:
        for line in f:
            line = line.strip()
            if line:
                print(describe(bytes.fromhex(line)))


if __name__ == "__main__":
    main()
