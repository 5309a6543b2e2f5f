#!/usr/bin/env python3
"""pyvisa-py, a SCPI client nobody here wrote, queries device-sim's scpi-socket instrument."""
import json
import os
import subprocess
import sys
import tempfile

try:
    import pyvisa
except ImportError:
    print("pyvisa is not installed (python3-pyvisa-py)")
    sys.exit(77)

RULES = {"devices": [{"pad": 4, "rules": [
    {"match": "*IDN?", "answer": "SIM,SUPPLY,2,0.9"},
    {"prefix": "MEAS:VOLT?", "answer": ["12.001", "12.002"]},
    {"match": "VOLT 12"},
]}]}


def main():
    with tempfile.TemporaryDirectory() as folder:
        rules = os.path.join(folder, "supply.json")
        journal = os.path.join(folder, "journal.jsonl")
        with open(rules, "w") as f:
            json.dump(RULES, f)
        sim = subprocess.Popen([sys.argv[1], "--kind", "scpi-socket", "--port", "tcp", "--script", rules,
                                "--journal", journal], stdout=subprocess.PIPE, text=True)
        try:
            line = sim.stdout.readline().split()
            assert line[0] == "TCP", line
            host, port = line[1].rsplit(":", 1)
            rm = pyvisa.ResourceManager("@py")
            inst = rm.open_resource(f"TCPIP::{host}::{port}::SOCKET", read_termination="\n",
                                    write_termination="\n", timeout=5000)
            got = [inst.query("*IDN?"), inst.write("VOLT 12") and None, inst.query("MEAS:VOLT?"),
                   inst.query("MEAS:VOLT?"), inst.query("MEAS:VOLT?")]
            inst.close()
            expected = ["SIM,SUPPLY,2,0.9", None, "12.001", "12.002", "12.002"]
            if got != expected:
                print(f"pyvisa read {got}, expected {expected}")
                return 1
        finally:
            sim.terminate()
            sim.wait(10)
        writes = [json.loads(l)["data"] for l in open(journal) if '"device-write"' in l]
        if writes != ["*IDN?", "VOLT 12", "MEAS:VOLT?", "MEAS:VOLT?", "MEAS:VOLT?"]:
            print(f"journal has {writes}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
