#!/usr/bin/env python3
"""stationhost's console as a process on the demonstration station.

Runs of the demonstration profile with their results read back from the
database (the SQLite file, and PostgreSQL from scripts/pg-cluster.sh), the exit
status by pass and fail, Ctrl+C during a run, and what the console says and
returns for configurations it cannot use.

Usage: console_test.py BIN_DIR SOURCE_DIR
"""
import glob
import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

BIN = SOURCE = None
RUN_TIMEOUT = 240  # a bound for a loaded machine, never a speed check


def start_demo(extra_env=None):
    """start_station_demo in a shell; returns the environment it exported."""
    env = dict(os.environ)
    env.update(extra_env or {})
    script = 'source scripts/demo-station.sh && start_station_demo "$1" >&2 && env -0'
    done = subprocess.run(["bash", "-c", script, "_", BIN], cwd=SOURCE, env=env, capture_output=True,
                          timeout=RUN_TIMEOUT)
    if done.returncode != 0:
        raise AssertionError("start_station_demo failed: " + done.stderr.decode())
    exported = {}
    for entry in done.stdout.decode().split("\0"):
        if "=" in entry:
            name, value = entry.split("=", 1)
            exported[name] = value
    return exported


class DemoStation(unittest.TestCase):
    failing = None  # OSTREL_DEMO_FAIL for this test's station

    def setUp(self):
        extra = {"OSTREL_DEMO_FAIL": self.failing} if self.failing else {}
        self.env = start_demo(extra)
        self.addCleanup(shutil.rmtree, self.env["STATION_DEMO_DIR"], True)

    def stationhost(self, *args, env=None):
        return subprocess.run([os.path.join(BIN, "stationhost"), *args], env=env or self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=RUN_TIMEOUT)

    def stationreg(self, *args):
        subprocess.run([os.path.join(BIN, "stationreg"), *args], env=self.env, check=True,
                       capture_output=True, timeout=60)

    def json_lines(self, done):
        return [json.loads(line) for line in done.stdout.splitlines() if line.strip()]

    def sqlite_rows(self):
        path = os.path.join(self.env["XDG_DATA_HOME"], "ostrel", "station.sqlite")
        with sqlite3.connect(path) as db:
            return db.execute("SELECT SerialNumber, SupplyCurrent, LoadCurrent, SensorCurrent "
                              "FROM DemoResults").fetchall()


class PassAndFail(DemoStation):
    def test_passing_run_prints_json_and_stores_the_results(self):
        done = self.stationhost("run", "0", "--serial", "DEMO-1", "--json", "--answer", "yes")
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = self.json_lines(done)
        results, summary = lines[:-1], lines[-1]
        self.assertEqual([r["name"] for r in results], ["Supply current", "Load current", "Sensor current"])
        for r in results:
            self.assertEqual(sorted(r), ["dut", "name", "passed", "status", "units", "value"])
            self.assertTrue(r["passed"], r)
            self.assertEqual(r["status"], "passed")
            self.assertEqual(r["dut"], 1)
        self.assertAlmostEqual(results[0]["value"], 12.5)
        self.assertEqual(results[0]["units"], "mA")
        self.assertEqual(summary, {"summary": {"results": 3, "passed": 3, "failed": 0, "aborted": False},
                                   "passed": True})
        rows = self.sqlite_rows()
        self.assertEqual(len(rows), 1)
        serial, supply, load, sensor = rows[0]
        self.assertEqual(serial, "DEMO-1")
        self.assertAlmostEqual(float(supply), 12.5)
        self.assertAlmostEqual(float(load), 13.1)
        self.assertAlmostEqual(float(sensor), 12.8)

    def test_listings(self):
        done = self.stationhost("components", "--json")
        self.assertEqual(done.returncode, 0, done.stderr)
        slots = self.json_lines(done)
        self.assertEqual(len(slots), 35)
        self.assertEqual({s["slot"]: s["state"] for s in slots if s["state"] != "empty"},
                         {0: "ok", 4: "ok", 23: "ok"})
        done = self.stationhost("profiles")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("Demonstration bench test", done.stdout)

    def test_headless_prompt_runs_commands_from_its_input(self):
        done = subprocess.run([os.path.join(BIN, "stationhost"), "--headless", "--answer", "yes"], env=self.env,
                              input="profiles\nselect 0\nserial H-1\nstart\nselect 7\nquit\n",
                              capture_output=True, text=True, timeout=RUN_TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("Demonstration bench test", done.stdout)
        self.assertIn("3 results: 3 passed, 0 failed. PASSED", done.stdout)
        self.assertIn("Test profile 7 is not configured", done.stderr)
        self.assertEqual([row[0] for row in self.sqlite_rows()], ["H-1"])

    def test_question_without_terminal_or_answer_fails_the_run_clearly(self):
        done = self.stationhost("run", "0", "--json")
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertIn("Is the device connected to the bench?", done.stderr)
        self.assertIn("--answer", done.stderr)
        self.assertFalse(self.json_lines(done)[-1]["passed"])

    def test_answer_no_aborts_the_run(self):
        done = self.stationhost("run", "0", "--json", "--answer", "no")
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertTrue(self.json_lines(done)[-1]["summary"]["aborted"])

    def test_ctrl_c_during_a_run_stops_it_and_shuts_down(self):
        self.stationreg("set", "TestProfiles\\TestProfile0", "SettleMs", "dword:600000")
        process = subprocess.Popen([os.path.join(BIN, "stationhost"), "run", "0", "--json", "--answer", "yes"],
                                   env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        try:
            # Human lines go to standard error with --json; the wait says so.
            deadline = time.monotonic() + RUN_TIMEOUT
            seen = ""
            while "settle" not in seen:
                line = process.stderr.readline()
                self.assertTrue(line, "ended before the wait: " + seen)
                self.assertLess(time.monotonic(), deadline)
                seen += line
            process.send_signal(signal.SIGINT)
            out, err = process.communicate(timeout=RUN_TIMEOUT)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        self.assertEqual(process.returncode, 1, err)
        summary = json.loads(out.splitlines()[-1])
        self.assertTrue(summary["summary"]["aborted"])
        self.assertFalse(summary["passed"])


class FailingReading(DemoStation):
    failing = "Load current"

    def test_failing_reading_fails_the_run_and_is_stored(self):
        done = self.stationhost("run", "Demonstration bench test", "--serial", "DEMO-2", "--json",
                                "--answer", "yes")
        self.assertEqual(done.returncode, 1, done.stderr)
        lines = self.json_lines(done)
        verdicts = {r["name"]: (r["passed"], r["status"]) for r in lines[:-1]}
        self.assertEqual(verdicts, {"Supply current": (True, "passed"),
                                    "Load current": (False, "above high limit"),
                                    "Sensor current": (True, "passed")})
        self.assertEqual(lines[-1]["summary"]["failed"], 1)
        self.assertFalse(lines[-1]["passed"])
        (serial, _, load, _), = self.sqlite_rows()
        self.assertEqual(serial, "DEMO-2")
        self.assertAlmostEqual(float(load), 99.0)


class BadInput(DemoStation):
    def test_configurations_it_cannot_use_exit_2_naming_what(self):
        demo = self.env["STATION_DEMO_DIR"]
        damaged = os.path.join(demo, "damaged.reg")
        with open(damaged, "w") as f:
            f.write("this is no station configuration\n")
        profile1 = "TestProfiles\\TestProfile1"
        # (what, environment, value set before and put back after, arguments, texts said)
        cases = [
            ("missing configuration", {"OSTREL_REGISTRY": os.path.join(demo, "none.reg")}, None,
             ["profiles"], ["does not exist", "none.reg"]),
            ("damaged configuration", {"OSTREL_REGISTRY": damaged}, None, ["profiles"],
             ["damaged", "damaged.reg"]),
            ("database unreachable", {"OSTREL_DB": "DRIVER=/nonexistent/odbc-driver.so;Database=x"}, None,
             ["run", "0", "--answer", "yes"], ["Database connection", "cannot be reached"]),
            ("profile not enabled", {}, (profile1, "Enabled", "dword:0", "dword:1"),
             ["run", "1", "--answer", "yes"], ["not enabled", "TestProfile1"]),
            ("profile unknown", {}, None, ["run", "No such test", "--answer", "yes"],
             ["No enabled test profile", "No such test"]),
            ("brick does not load", {}, ("Component5", "Enabled", "dword:1", "dword:0"),
             ["run", "0", "--answer", "yes"], ["Component 5", "NoSuchBrick"]),
        ]
        self.stationreg("set", "Component5", "ClassName", "sz:MissingMeter")
        self.stationreg("set", "Component5", "BrickName", "sz:NoSuchBrick")
        for name, env, setting, args, said in cases:
            with self.subTest(name):
                if setting:
                    self.stationreg("set", *setting[:3])
                try:
                    done = self.stationhost(*args, env={**self.env, **env})
                finally:
                    if setting:
                        self.stationreg("set", setting[0], setting[1], setting[3])
                self.assertEqual(done.returncode, 2, done.stdout + done.stderr)
                for text in said:
                    self.assertIn(text, done.stderr)

    def test_usage_errors_exit_2(self):
        for args in (["run"], ["run", "0", "--answer", "maybe"], ["frobnicate"], ["run", "0", "--serial"]):
            with self.subTest(args=args):
                done = self.stationhost(*args)
                self.assertEqual(done.returncode, 2)
                self.assertIn("usage:", done.stderr)


class Postgres(unittest.TestCase):
    """The same run against PostgreSQL started by the test scripts."""

    def setUp(self):
        driver = glob.glob("/usr/lib/*/odbc/psqlodbca.so")
        if not driver:
            self.skipTest("no PostgreSQL ODBC driver")
        self.cluster = tempfile.mkdtemp(prefix="stationhost-pg-")
        os.chmod(self.cluster, 0o755)
        start = subprocess.run(["bash", os.path.join(SOURCE, "scripts/pg-cluster.sh"), "start",
                                os.path.join(self.cluster, "pg")], capture_output=True, text=True, timeout=300)
        if start.returncode == 3:
            shutil.rmtree(self.cluster, True)
            self.skipTest("no PostgreSQL server: " + start.stderr)
        self.addCleanup(shutil.rmtree, self.cluster, True)
        self.addCleanup(subprocess.run, ["bash", os.path.join(SOURCE, "scripts/pg-cluster.sh"), "stop",
                                         os.path.join(self.cluster, "pg")], capture_output=True, timeout=120)
        self.assertEqual(start.returncode, 0, start.stderr)
        self.port = start.stdout.strip().split("=", 1)[1]
        passfile = os.path.join(self.cluster, "pgpass")
        with open(passfile, "w") as f:
            f.write("127.0.0.1:%s:station:station:st@tion\\;pw\n" % self.port)
        os.chmod(passfile, 0o600)
        connect = ("DRIVER=%s;Servername=127.0.0.1;Port=%s;Database=station;Username=station"
                   % (driver[0], self.port))
        self.env = start_demo({"OSTREL_DB": connect, "PGPASSFILE": passfile})
        self.addCleanup(shutil.rmtree, self.env["STATION_DEMO_DIR"], True)

    def test_results_stored_in_postgres(self):
        done = subprocess.run([os.path.join(BIN, "stationhost"), "run", "0", "--serial", "PG-1", "--json",
                               "--answer", "yes"], env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=RUN_TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stderr)
        psql = glob.glob("/usr/lib/postgresql/*/bin/psql")
        rows = subprocess.run([sorted(psql)[-1], "-X", "-At", "-h", "127.0.0.1", "-p", self.port, "-U", "postgres",
                               "-d", "station", "-c",
                               # Names are folded to lower case on this server.
                               'SELECT serialnumber, supplycurrent, sensorcurrent FROM demoresults'],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(rows.returncode, 0, rows.stderr)
        serial, supply, sensor = rows.stdout.strip().split("|")
        self.assertEqual(serial, "PG-1")
        self.assertAlmostEqual(float(supply), 12.5)
        self.assertAlmostEqual(float(sensor), 12.8)


if __name__ == "__main__":
    BIN, SOURCE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
