#!/usr/bin/env python3
"""Scenarios end to end: the real agent plays a scenario file, a listener
on loopback receives what its elements send, and the control API starts,
pauses, reloads and stops it.

    scenario_test.py AGENT [unittest arguments]

Run it inside a private network namespace (tests/e2e/netns-run).
"""
import glob
import hashlib
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "control"))
import agent as harness  # noqa: E402
import snmp_wire  # noqa: E402

AGENT = None

SYS_UPTIME = "1.3.6.1.2.1.1.3.0"
TRAP_OID = "1.3.6.1.6.3.1.1.4.1.0"
COLD_START = "1.3.6.1.6.3.1.1.5.1"
WARM_START = "1.3.6.1.6.3.1.1.5.2"
LINK_DOWN = "1.3.6.1.6.3.1.1.5.3"
LINK_UP = "1.3.6.1.6.3.1.1.5.4"
ALARM_ACTIVE_STATE = "1.3.6.1.2.1.118.0.2"

# Six elements on a ring that serve the IF-MIB (linkDown and linkUp); every
# kind of timing, draws from the seed, events that reach the far ends,
# reboots that end on the scenario's time, clock changes between
# notifications, and occurrences of different lines at one time.
CALENDAR = "2027-03-01 12:00:00"
RING = "topology ring\nelementProfile 1\nstandardViews if,alarm\n"
PLAYED = """\
at 500ms cut 1
at 700ms admin 3:35 down
at 1s notify 1-4 warmStart
at 1s repair 1
every 250ms from 300ms until 2500ms cut 2-3 forward
every 250ms from 400ms until 2500ms repair 2-3
at 1300ms admin 3:35 up
random 3/s until 2s reboot 1 ON 2-6
random 4/s until 2500ms degrade 25 ON 1-6:35
random 4/s until 2500ms restore ON 1-6:35
every 300ms jitter 200ms from 500ms until 2500ms notify 2-3 warmStart
random 8/s until 2500ms notify warmStart ON 1-6
at 1200ms clock 5 rate 2
at 1200ms clock 6 offset 12345
every 400ms from 1s until 2500ms notify 5-6 warmStart
random 2/s until 2500ms clock offset 7 ON 1-6
"""


def uptime_and_trap(datagram):
    _, _, _, bindings = snmp_wire.decode(datagram)
    values = {oid: value for oid, _, value in bindings}
    return values[SYS_UPTIME], values[TRAP_OID]


class Played:
    """One run of a scenario to its end: what each element sent, in order.
    The alarm notifications name their date: with `calendar`, the run
    starts on that calendar second (faketime), so that runs differ in
    nothing else."""

    def __init__(self, scenario, seed=1, threads=1, config=RING, elements=6, calendar=None):
        self.traps = harness.TrapListener()
        self.work = tempfile.TemporaryDirectory(prefix="otnsim-scenario-")
        path = os.path.join(self.work.name, "played.scn")
        with open(path, "w", encoding="ascii") as stream:
            stream.write(scenario)
        environment = None
        self.faked = calendar is not None
        if calendar is not None:
            # libfaketime itself rather than the faketime wrapper, whose
            # semaphores outlive a run it does not end. Its library comes
            # before AddressSanitizer's in a sanitized build, which
            # AddressSanitizer allows when told.
            found = glob.glob("/usr/lib/*/faketime/libfaketime.so.1")
            if not found:
                raise AssertionError("libfaketime not found: install the Debian package faketime "
                                     "(scripts/test installs it)")
            asan = os.environ.get("ASAN_OPTIONS")
            environment = dict(os.environ, LD_PRELOAD=found[0], FAKETIME="@" + calendar,
                               FAKETIME_DONT_FAKE_MONOTONIC="1",
                               ASAN_OPTIONS=(asan + ":" if asan else "") +
                               "verify_asan_link_order=0")
        self.agent = harness.Agent(
            AGENT, elements=elements, trap_port=self.traps.port, environment=environment,
            config="scenario %s\nscenarioSeed %d\n%s" % (path, seed, config),
            extra_args=("--threads", str(threads)))

    def run(self):
        """{element: [datagram, ...]} past each element's start-up coldStart."""
        try:
            self.agent.wait_serving()
            deadline = time.monotonic() + 30
            while self.agent.call("GET", "/v1/scenario")[1]["state"] != "finished":
                if time.monotonic() > deadline:
                    raise AssertionError("the scenario did not finish")
                time.sleep(0.05)
            self.status = self.agent.call("GET", "/v1/scenario")[1]
            streams = {}
            for datagram, (_, port) in self.traps.drain():
                streams.setdefault(port - self.agent.snmp_port + 1, []).append(datagram)
            for element, stream in streams.items():
                if uptime_and_trap(stream[0])[1] != COLD_START:
                    raise AssertionError("element %d did not start with its coldStart" % element)
                del stream[0]
            return streams
        finally:
            self.agent.stop()
            # What libfaketime shares with an agent's children, which a
            # stopped agent leaves behind.
            if self.faked:
                for name in ("faketime_shm_%d", "sem.faketime_sem_%d"):
                    path = os.path.join("/dev/shm", name % self.agent.process.pid)
                    if os.path.exists(path):
                        os.remove(path)
            self.traps.close()
            self.work.cleanup()


def digests(streams):
    return {element: hashlib.sha256(b"".join(stream)).hexdigest()
            for element, stream in streams.items()}


class DeterminismTest(unittest.TestCase):
    def test_same_scenario_and_seed_send_the_same_bytes_at_any_thread_count(self):
        first = Played(PLAYED, seed=7, calendar=CALENDAR).run()
        self.assertEqual(sorted(first), [1, 2, 3, 4, 5, 6])
        self.assertGreater(sum(len(s) for s in first.values()), 40)
        again = Played(PLAYED, seed=7, calendar=CALENDAR).run()
        threaded = Played(PLAYED, seed=7, threads=8, calendar=CALENDAR).run()
        self.assertEqual(digests(again), digests(first))
        self.assertEqual(digests(threaded), digests(first))
        other = Played(PLAYED, seed=8, calendar=CALENDAR).run()
        self.assertNotEqual(digests(other), digests(first), "the seed drives the draws")

    def test_notifications_carry_the_uptime_of_their_scheduled_time(self):
        # At the default rate the clock reads whole seconds; at another
        # rate, hundredths of network time.
        cases = [
            ("", "at 1s notify 1-2 warmStart\nat 2500ms notify 2 warmStart\n", [100, 200]),
            ("timeRate 10\n", "at 10s notify 1-2 warmStart\nat 25s notify 2 warmStart\n",
             [1000, 2500]),
        ]
        for config, scenario, uptimes in cases:
            with self.subTest(config=config):
                streams = Played(scenario, config=RING + config, elements=2).run()
                self.assertEqual([uptime_and_trap(d) for d in streams[1]],
                                 [(uptimes[0], WARM_START)])
                self.assertEqual([uptime_and_trap(d) for d in streams[2]],
                                 [(uptime, WARM_START) for uptime in uptimes])


class NotificationsTest(unittest.TestCase):
    def test_named_notifications_and_a_storm_leave_from_their_elements(self):
        streams = Played("at 0 notify 1 linkUp\nat 200ms notify 2 alarmActiveState\n"
                         "at 500ms storm 1-3 linkDown 300 1\n", elements=3).run()
        traps = {e: [uptime_and_trap(d)[1] for d in stream] for e, stream in streams.items()}
        self.assertEqual(traps[1][0], LINK_UP)
        self.assertEqual(traps[2][0], ALARM_ACTIVE_STATE)
        for element in (1, 2, 3):
            with self.subTest(element=element):
                storm = [t for t in traps[element] if t == LINK_DOWN]
                # 100 each at most; a storm that falls behind misses some.
                self.assertGreater(len(storm), 50)
                self.assertLessEqual(len(storm), 100)


class ControlTest(unittest.TestCase):
    def setUp(self):
        self.traps = harness.TrapListener()
        self.work = tempfile.TemporaryDirectory(prefix="otnsim-scenario-")
        path = os.path.join(self.work.name, "held.scn")
        with open(path, "w", encoding="ascii") as stream:
            stream.write("every 1s notify 1 warmStart\nat 1h cut 1\n")
        self.agent = harness.Agent(AGENT, trap_port=self.traps.port,
                                   config="topology ring\nscenario %s\nscenarioStart held\n" % path)
        self.addCleanup(self.work.cleanup)
        self.addCleanup(self.traps.close)
        self.addCleanup(self.agent.stop)
        self.agent.wait_serving()

    def call(self, method, target, body=None, status=200):
        got, answer, _ = self.agent.call(method, target, body)
        self.assertEqual(got, status, "%s %s: %s" % (method, target, answer))
        return answer

    def test_held_started_paused_resumed_and_stopped(self):
        held = self.call("GET", "/v1/scenario?next=5")
        self.assertEqual((held["state"], held["time"], held["lines"]), ("held", 0, 2))
        self.assertEqual(held["next"][0], {"time": 0, "line": 1, "action": "notify"})
        self.assertEqual(held["next"][1], {"time": 3600, "line": 2, "action": "cut"})
        steps = [
            ("pause", 409, "held"), ("resume", 409, "held"), ("start", 200, "running"),
            ("start", 409, "running"), ("pause", 200, "paused"), ("pause", 409, "paused"),
            ("resume", 200, "running"), ("stop", 200, "stopped"), ("stop", 409, "stopped"),
            ("resume", 409, "stopped"),
        ]
        for step, status, state in steps:
            with self.subTest(step=step, state=state):
                answer = self.call("POST", "/v1/scenario/" + step, status=status)
                got = answer["state"] if status == 200 else answer["error"]
                self.assertIn(state, got)
                if step == "pause" and status == 200:
                    paused = answer["time"]
                    time.sleep(0.2)
                    self.assertEqual(self.call("GET", "/v1/scenario")["time"], paused,
                                     "a paused scenario's time stands still")
        self.assertGreaterEqual(self.call("GET", "/v1/scenario")["counts"]["applied"]["notify"], 1)

    def test_a_new_scenario_replaces_the_one_in_place_or_is_refused_naming_its_line(self):
        cases = [
            ("at 1s notify 1 warmStart\nat 2s explode 3\n", 2, "request:2: unknown action"),
            ("at 1s notify 1 warmStart\n\nat 2s reboot 4\n", 3, "request:3: no element 4"),
            ("at 1s cut 999\n", 1, "request:1: no link 999"),
        ]
        for text, line, error in cases:
            with self.subTest(text=text):
                answer = self.call("PUT", "/v1/scenario", text, status=400)
                self.assertEqual(answer["line"], line)
                self.assertTrue(answer["error"].startswith(error), answer["error"])
                self.assertEqual(self.call("GET", "/v1/scenario")["state"], "held",
                                 "the scenario in place stays")
        loaded = self.call("PUT", "/v1/scenario?seed=5&start=held",
                           "random 1/s notify coldStart ON 1-3\n")
        self.assertEqual((loaded["state"], loaded["seed"], loaded["file"], loaded["lines"]),
                         ("held", 5, "request", 1))
        running = self.call("PUT", "/v1/scenario", "at 0 notify 2 warmStart\n")
        self.assertIn(running["state"], ("running", "finished"))
        self.call("GET", "/v1/scenario?next=101", status=400)


class StartUpTest(unittest.TestCase):
    def test_a_bad_scenario_is_a_start_up_error_naming_its_line(self):
        cases = [
            ("at 1s notify 1 warmStart\nat soon cut 1\n", ":2: expected 'at TIME ACTION'"),
            ("# day\nat 1s reboot 7\n", ":2: no element 7"),
        ]
        for text, error in cases:
            with self.subTest(text=text), tempfile.TemporaryDirectory() as work:
                path = os.path.join(work, "bad.scn")
                with open(path, "w", encoding="ascii") as stream:
                    stream.write(text)
                done = subprocess.run(
                    [AGENT, "--elements", "3", "--address", "127.0.0.1", "--port",
                     str(harness.free_port()), "--scenario", path],
                    capture_output=True, text=True, timeout=harness.PATIENCE)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(path + error, done.stderr)


if __name__ == "__main__":
    AGENT = sys.argv[1]
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
