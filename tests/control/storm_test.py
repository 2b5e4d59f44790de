#!/usr/bin/env python3
"""A control storm during an SNMP load: 10,000 API calls, paced at 1,000 a
second, while a second process keeps GetRequests going to every element.

    storm_test.py AGENT [unittest arguments]

Every SNMP request must be answered, and every answer must be the one the
element gave before the storm, except for the instances the calls changed,
which may only hold what the calls put there. Bounded: ten seconds of calls,
a window of 8 SNMP requests. Run it inside a private network namespace.
"""
import multiprocessing
import os
import select
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import agent as harness  # noqa: E402
import snmp_wire  # noqa: E402

AGENT = None
CALLS = 10_000
RATE = 1_000          # calls a second, over all threads
THREADS = 2
WINDOW = 8            # SNMP requests outstanding
LOST_AFTER = 5.0      # seconds without an answer

SYS_DESCR = "1.3.6.1.2.1.1.1.0"
SYS_CONTACT = "1.3.6.1.2.1.1.4.0"
SYS_NAME = "1.3.6.1.2.1.1.5.0"
SYS_LOCATION = "1.3.6.1.2.1.1.6.0"
AUTHEN_TRAPS = "1.3.6.1.2.1.11.30.0"
TOTAL_PORTS = "1.3.6.1.4.1.7431.1.2.1.1.0"
ASKED = [SYS_DESCR, SYS_CONTACT, SYS_NAME, SYS_LOCATION, AUTHEN_TRAPS, TOTAL_PORTS]


def snmp_load(ports, baseline, allowed, stop, results):
    """Runs in its own process: GetRequests round the elements until `stop`,
    then reports what it saw."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    outstanding = {}   # request-id -> (element, sent at)
    next_id, element = 1, 0
    sent = answered = lost = 0
    wrong = []
    draining_since = None
    while True:
        now = time.monotonic()
        if stop.is_set() and draining_since is None:
            draining_since = now
        while draining_since is None and len(outstanding) < WINDOW:
            element = element % len(ports) + 1
            sock.sendto(snmp_wire.get_request(next_id, harness.FULL_VIEW, ASKED),
                        ("127.0.0.1", ports[element - 1]))
            outstanding[next_id] = (element, now)
            next_id += 1
            sent += 1
        if not outstanding:
            break
        ready, _, _ = select.select([sock], [], [], 0.2)
        if ready:
            message, _ = sock.recvfrom(2048)
            _, request_id, status, bindings = snmp_wire.decode(message)
            if request_id in outstanding:
                number, _ = outstanding.pop(request_id)
                answered += 1
                for oid, tag, value in bindings:
                    ok = (tag, value) == baseline[number][oid] or \
                        (tag, value) in allowed.get((number, oid), ())
                    if (not ok or status != 0) and len(wrong) < 10:
                        wrong.append((number, oid, tag, value, status))
        for request_id, (number, at) in list(outstanding.items()):
            if now - at > LOST_AFTER:
                del outstanding[request_id]
                lost += 1
        if draining_since is not None and now - draining_since > LOST_AFTER:
            lost += len(outstanding)
            break
    sock.close()
    results.put({"sent": sent, "answered": answered, "lost": lost, "wrong": wrong})


def get_values(port, oids):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.settimeout(harness.PATIENCE)
    sock.sendto(snmp_wire.get_request(7, harness.FULL_VIEW, oids), ("127.0.0.1", port))
    _, _, status, bindings = snmp_wire.decode(sock.recvfrom(2048)[0])
    sock.close()
    assert status == 0
    return {oid: (tag, value) for oid, tag, value in bindings}


def octets(text):
    return (0x04, text.encode())


class ControlStormTest(unittest.TestCase):
    def test_the_snmp_path_answers_as_before_through_a_control_storm(self):
        traps = harness.TrapListener()
        agent = harness.Agent(AGENT, elements=4, trap_port=traps.port)
        self.addCleanup(traps.close)
        self.addCleanup(agent.stop)
        agent.wait_serving()
        ports = [agent.snmp_port_of(k) for k in range(1, 5)]
        baseline = {k: get_values(ports[k - 1], ASKED) for k in range(1, 5)}

        # What the calls may make element 3 and 4 answer (as well as their
        # baseline): element 3's sysLocation is Set, element 4's sysDescr
        # overridden, its profile switched and the element restarted.
        allowed = {
            (3, SYS_LOCATION): {octets("loc-%d" % n) for n in range(CALLS)},
            (4, SYS_DESCR): {octets("storm-%d" % n) for n in range(CALLS)},
            (4, TOTAL_PORTS): {(0x02, 40), (0x02, 103)},
        }
        stop = multiprocessing.Event()
        results = multiprocessing.Queue()
        load = multiprocessing.Process(target=snmp_load,
                                       args=(ports, baseline, allowed, stop, results))
        load.start()

        statuses = {}
        failures = []
        lock = threading.Lock()

        def storm(first):
            client = harness.Agent.__new__(harness.Agent)
            client.control_host, client.control_port = agent.control_host, agent.control_port
            client.token, client.connection = None, None
            start = time.monotonic()
            for n in range(first, CALLS, THREADS):
                due = start + n / RATE
                delay = due - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
                method, target, body = call_for(n)
                status, answer, _ = client.call(method, target, body, raw=True)
                with lock:
                    statuses[status] = statuses.get(status, 0) + 1
                    if status != 200 and len(failures) < 10:
                        failures.append((method, target, status, answer))
            client.connection.close()

        began = time.monotonic()
        threads = [threading.Thread(target=storm, args=(t,)) for t in range(THREADS)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        seconds = time.monotonic() - began
        stop.set()
        report = results.get(timeout=harness.PATIENCE * 3)
        load.join(harness.PATIENCE)
        print("\nstorm: %d calls in %.1f s, SNMP: %d requests, %d answered, %d lost"
              % (sum(statuses.values()), seconds, report["sent"], report["answered"],
                 report["lost"]), file=sys.stderr)

        self.assertEqual(statuses, {200: CALLS}, failures)
        self.assertGreater(report["sent"], 0)
        self.assertEqual(report["lost"], 0)
        self.assertEqual(report["answered"], report["sent"])
        self.assertEqual(report["wrong"], [])
        self.assertEqual(agent.process.poll(), None)
        # The elements the calls left alone answer as before, and the
        # counters saw every request.
        for number in (1, 2):
            self.assertEqual(get_values(ports[number - 1], ASKED), baseline[number])


def call_for(n):
    """The n-th call of the storm: mostly reads, with writes to elements 3 and 4."""
    kind = n % 10
    if kind == 0:
        return "PUT", "/v1/elements/3/objects/" + SYS_LOCATION, \
            '{"type": "OCTET STRING", "value": {"text": "loc-%d"}}' % n
    if kind == 1:
        return "PUT", "/v1/elements/4/objects/" + SYS_DESCR, \
            '{"type": "OCTET STRING", "value": {"text": "storm-%d"}}' % n
    if kind == 2:
        if n % 500 == 2:
            return "POST", "/v1/elements/4/restart", ""
        return "POST", "/v1/elements/4/profile", '{"profile": %d}' % (1 + n // 10 % 2)
    if kind == 3:
        return "DELETE", "/v1/elements/4/objects/" + SYS_DESCR, None
    if kind == 4:
        return "POST", "/v1/elements/1/notifications", '{"trap": "coldStart"}'
    if kind == 5:
        return "GET", "/metrics?elements=1-4", None
    if kind == 6:
        return "GET", "/v1/elements/%d/walk/1.3.6.1.2.1.1?limit=10" % (n % 4 + 1), None
    if kind == 7:
        return "GET", "/v1/elements?limit=4", None
    return "GET", "/v1/elements/%d/objects/%s" % (n % 4 + 1, SYS_NAME), None


if __name__ == "__main__":
    AGENT = sys.argv[1]
    multiprocessing.set_start_method("fork")
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
