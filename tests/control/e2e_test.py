#!/usr/bin/env python3
"""The control API end to end: the real agent, a real HTTP client
(http.client), net-snmp's clients and promtool.

    e2e_test.py AGENT DOCUMENT [unittest arguments]

Run it inside a private network namespace (tests/e2e/netns-run --veth):
the token test binds the API to the namespace's 10.254.0.1.
"""
import os
import re
import subprocess
import sys
import unittest

import yaml

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import agent as harness  # noqa: E402
import snmp_wire  # noqa: E402

AGENT = None
DOCUMENT = None

SYS_DESCR = "1.3.6.1.2.1.1.1.0"
SYS_UPTIME = "1.3.6.1.2.1.1.3.0"
SYS_NAME = "1.3.6.1.2.1.1.5.0"
TOTAL_PORTS = "1.3.6.1.4.1.7431.1.2.1.1.0"
COLD_START = "1.3.6.1.6.3.1.1.5.1"
LINK_DOWN = "1.3.6.1.6.3.1.1.5.3"


def text(value):
    return {"type": "OCTET STRING", "value": {"text": value}}


class ControlCase(unittest.TestCase):
    """One agent of three elements per test."""

    def setUp(self):
        self.traps = harness.TrapListener()
        self.agent = harness.Agent(AGENT, trap_port=self.traps.port)
        self.addCleanup(self.traps.close)
        self.addCleanup(self.agent.stop)
        self.agent.wait_serving()
        self.traps.drain()  # the start-up coldStarts

    def call(self, method, target, body=None, status=200, **kwargs):
        got, answer, headers = self.agent.call(method, target, body, **kwargs)
        self.assertEqual(got, status, "%s %s: %s" % (method, target, answer))
        return answer if not kwargs.get("raw") else (answer, headers)


class RoutesTest(ControlCase):
    def test_every_documented_operation_is_served(self):
        with open(DOCUMENT, encoding="utf-8") as stream:
            doc = yaml.safe_load(stream)
        samples = {"elements": "1", "oid": SYS_NAME, "link": "1", "port": "35"}
        bodies = {"put": text("ne"), "post": {}}
        for path, item in doc["paths"].items():
            for method in item:
                target = re.sub(r"\{(\w+)\}", lambda m: samples[m.group(1)], path)
                with self.subTest(operation=method + " " + path):
                    status, answer, _ = self.agent.call(method.upper(), target,
                                                        bodies.get(method))
                    # A 404 may name what the route did not find (this agent has no
                    # links); only one that names no route means the route is missing.
                    self.assertNotEqual(status, 405, answer)
                    self.assertNotIn("no route", answer.get("error", "") if status == 404
                                     else "", answer)
                    self.assertIn(str(status), item[method]["responses"])

    def test_bad_input_gets_a_json_error_and_changes_nothing(self):
        before = self.call("GET", "/v1/elements/2")
        cases = [
            ("GET", "/v1/nothing", None, 404, "no route"),
            ("DELETE", "/v1/elements/2", None, 405, "not allowed"),
            ("GET", "/v1/elements/2/objects/1.3.6.1.2.1.1.1.1", None, 404, "no instance"),
            ("GET", "/v1/elements/9", None, 404, "no element"),
            ("PUT", "/v1/elements/2/objects/" + SYS_NAME, "{not json", 400, "malformed JSON"),
            ("PUT", "/v1/elements/2/objects/" + SYS_NAME,
             {"type": "OCTET STRING", "value": {"text": "x"}, "extra": 1}, 400, "unknown field"),
            ("PUT", "/v1/elements/2-1/objects/" + SYS_NAME, text("x"), 400, "backwards"),
            ("PUT", "/v1/elements/2/objects/1.3.6..1", text("x"), 400, "bad OID"),
            ("PUT", "/v1/elements/2/objects/" + SYS_NAME, {"type": "Gauge32", "value": 1}, 400,
             "does not match"),
            ("PUT", "/v1/elements/2/objects/" + SYS_NAME, text("x" * 2000), 400, "bytes long"),
            ("PUT", "/v1/elements/2/objects/" + SYS_NAME, " " * (1024 * 1024 + 1), 413,
             "over 1048576 bytes"),
            ("GET", "/v1/elements?limit=5000", None, 400, "limit"),
            ("POST", "/v1/elements/2/profile", {"profile": 7}, 400, "0, 1 or 2"),
            ("PUT", "/v1/elements/2/faults",
             '{"faults": ' + "[" * 100000 + "]" * 100000 + "}", 400, "deeper than 32"),
            ("PUT", "/v1/elements/2/clock", {"action": "offset", "ticks": 2 ** 64 - 1}, 400,
             "-4294967295 to 4294967295"),
            ("POST", "/v1/elements/2/notifications", {"trap": "linkDwn"}, 400, "linkDown"),
        ]
        for method, target, body, status, reason in cases:
            with self.subTest(request=method + " " + target):
                got, answer, _ = self.agent.call(method, target, body)
                self.assertEqual(got, status, answer)
                self.assertIn(reason, answer["error"])
        after = self.call("GET", "/v1/elements/2")
        after["uptime"] = before["uptime"]
        self.assertEqual(after, before)
        self.assertEqual(self.agent.snmp_value(2, TOTAL_PORTS), "0")
        self.assertEqual(self.agent.process.poll(), None, "the agent keeps serving")

    def test_elements_are_listed_a_page_at_a_time(self):
        first = self.call("GET", "/v1/elements?limit=2")
        self.assertEqual([e["number"] for e in first["elements"]], [1, 2])
        self.assertEqual(first["next"], 2)
        rest = self.call("GET", "/v1/elements?offset=2&limit=2")
        self.assertEqual([e["number"] for e in rest["elements"]], [3])
        self.assertIsNone(rest["next"])
        self.assertEqual(rest["elements"][0]["port"], self.agent.snmp_port_of(3))
        self.agent.snmp("snmpget", 3, SYS_NAME)
        self.assertEqual(self.call("GET", "/v1/elements/3")["counters"]["snmpInPkts"], 1)


class ObjectsOverSnmpTest(ControlCase):
    def test_an_override_is_served_to_net_snmp_until_deleted(self):
        original = self.agent.snmp_value(2, SYS_DESCR)
        answer = self.call("PUT", "/v1/elements/2-3/objects/" + SYS_DESCR,
                           text("overridden shelf"))
        self.assertEqual(answer["action"], "override")
        self.assertEqual(self.agent.snmp_value(2, SYS_DESCR), '"overridden shelf"')
        self.assertEqual(self.agent.snmp_value(3, SYS_DESCR), '"overridden shelf"')
        self.assertEqual(self.agent.snmp_value(1, SYS_DESCR), original)
        walked = self.agent.snmp("snmpgetnext", 2, "-Oq", "1.3.6.1.2.1.1")
        self.assertEqual(walked, '.%s "overridden shelf"' % SYS_DESCR)
        bulk = self.agent.snmp("snmpbulkget", 3, "-Oq", "-Cr2", "1.3.6.1.2.1.1")
        self.assertIn('.%s "overridden shelf"' % SYS_DESCR, bulk)
        # An override changes nothing about what a view shows: marlin's view
        # does not cover sysDescr.
        self.assertIn("No Such Object", self.agent.snmp("snmpget", 2, "-Oqv", SYS_DESCR,
                                                        community=harness.MARLIN))
        self.call("PUT", "/v1/elements/2/objects/" + SYS_UPTIME,
                  {"type": "TimeTicks", "value": 4242})
        self.assertEqual(self.agent.snmp_value(2, SYS_UPTIME), "4242")
        self.assertEqual(self.traps.drain(), [], "an overridden sysUpTime sends no coldStart")

        self.assertEqual(self.call("DELETE", "/v1/elements/all/objects/" + SYS_DESCR)["removed"],
                         2)
        self.assertEqual(self.agent.snmp_value(2, SYS_DESCR), original)

    def test_a_put_on_a_writable_object_is_a_set(self):
        self.call("PUT", "/v1/elements/1/objects/" + SYS_NAME, text("east-1"))
        self.assertEqual(self.agent.snmp_value(1, SYS_NAME), '"east-1"')
        self.assertEqual(self.call("GET", "/v1/elements/1/objects/" + SYS_NAME)["value"],
                         {"hex": "656173742d31", "text": "east-1"})
        refused = self.call("PUT", "/v1/elements/1/objects/1.3.6.1.2.1.11.30.0",
                            {"type": "INTEGER", "value": 9}, status=400)
        self.assertEqual(refused["errorStatus"], "wrongValue")
        self.assertEqual(self.agent.snmp_value(1, "1.3.6.1.2.1.11.30.0"), "1")

    def test_a_walk_pages_through_a_subtree(self):
        self.call("POST", "/v1/elements/1/profile", {"profile": 1})
        names, after = [], None
        for _ in range(100):
            target = "/v1/elements/1/walk/1.3.6.1.4.1.7431.1.2.2?limit=50"
            page = self.call("GET", target + ("&next=" + after if after else ""))
            names += [o["oid"] for o in page["objects"]]
            after = page["next"]
            if after is None:
                break
        walked = self.agent.snmp("snmpwalk", 1, "-Oq", "1.3.6.1.4.1.7431.1.2.2").splitlines()
        self.assertEqual(names, [line.split()[0].lstrip(".") for line in walked])


class ReadBackTest(ControlCase):
    def test_faults_clock_and_settings_read_back_as_they_were_put(self):
        faults = {"faults": ["delay 20 5", "error genErr 2 for getnext", "truncate 400"]}
        self.call("PUT", "/v1/elements/2/faults", faults)
        self.assertEqual(self.call("GET", "/v1/elements/2/faults"), faults)
        self.call("PUT", "/v1/elements/2/clock", {"action": "rate", "factor": 0.5})
        self.assertEqual(self.call("GET", "/v1/elements/2/clock"),
                         {"changes": [{"action": "rate", "factor": 0.5}]})
        settings = {"v1Exceptions": "rfc3584", "bulkOverflow": "trim"}
        self.call("PUT", "/v1/elements/2/settings", settings)
        # The views read back too: the process's none.
        settings["standardViews"] = "none"
        self.assertEqual(self.call("GET", "/v1/elements/2/settings"), settings)
        element = self.call("GET", "/v1/elements/2")
        self.assertEqual(element["faults"], faults["faults"])
        self.assertEqual(element["settings"], settings)
        self.assertEqual(self.call("GET", "/v1/elements/1/faults"), {"faults": []})


class ActionsTest(ControlCase):
    def test_profile_and_restart(self):
        self.call("POST", "/v1/elements/2-3/profile", {"profile": 2})
        self.assertEqual(self.agent.snmp_value(2, TOTAL_PORTS), "103")
        self.agent.snmp("snmpset", 2, SYS_NAME, "s", "renamed")
        self.call("PUT", "/v1/elements/2/objects/" + SYS_DESCR, text("overridden"))
        self.traps.drain()

        self.assertEqual(self.call("POST", "/v1/elements/2/restart")["restarted"], 1)
        self.assertEqual(self.agent.snmp_value(2, TOTAL_PORTS), "0")
        self.assertNotEqual(self.agent.snmp_value(2, SYS_NAME), '"renamed"')
        self.assertNotEqual(self.agent.snmp_value(2, SYS_DESCR), '"overridden"')
        self.assertEqual(self.agent.snmp_value(3, TOTAL_PORTS), "103", "element 3 is left alone")
        element = self.call("GET", "/v1/elements/2")
        self.assertEqual(element["counters"]["snmpInPkts"], 3)
        self.assertLess(element["uptime"], 300)
        datagram, sender = self.traps.receive()
        self.assertEqual(sender[1], self.agent.snmp_port_of(2), "from the element's own port")
        _, _, _, bindings = snmp_wire.decode(datagram)
        self.assertEqual(bindings[1][2], COLD_START)

    def test_a_notification_reaches_the_destinations(self):
        answer = self.call("POST", "/v1/elements/3/notifications", {
            "trap": "linkDown",
            "objects": [{"oid": SYS_NAME},
                        {"oid": "1.3.6.1.4.1.7431.9.1", "type": "Counter64",
                         "value": 2 ** 64 - 1}]})
        self.assertEqual(answer["datagramsSent"], 1)
        datagram, sender = self.traps.receive()
        self.assertEqual(sender[1], self.agent.snmp_port_of(3))
        pdu, _, _, bindings = snmp_wire.decode(datagram)
        self.assertEqual(pdu, 0xA7)
        self.assertEqual([b[0] for b in bindings],
                         [SYS_UPTIME, "1.3.6.1.6.3.1.1.4.1.0", SYS_NAME, "1.3.6.1.4.1.7431.9.1"])
        self.assertEqual(bindings[1][2], LINK_DOWN)
        self.assertEqual(bindings[3][2], 2 ** 64 - 1)


class MetricsTest(ControlCase):
    def promtool(self, exposition):
        done = subprocess.run([harness.need_tool("promtool", "prometheus"), "check", "metrics"],
                              input=exposition, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(done.stdout + done.stderr, "", "promtool has remarks")

    def test_the_exposition_passes_promtool_and_counts_the_requests(self):
        for _ in range(3):
            self.agent.snmp("snmpget", 1, SYS_NAME)
        self.agent.snmp("snmpgetnext", 2, SYS_NAME)
        exposition, headers = self.call("GET", "/metrics", raw=True)
        self.assertTrue(headers["Content-Type"].startswith("text/plain; version=0.0.4"))
        self.promtool(exposition)
        self.assertIn('\notnsim_requests_total{pdu="get"} 3\n', exposition)
        self.assertIn('\notnsim_requests_total{pdu="getnext"} 1\n', exposition)
        self.assertIn('\notnsim_responses_total{status="noError"} 4\n', exposition)
        self.assertIn('\notnsim_request_duration_seconds_count 4\n', exposition)
        self.assertIn('\notnsim_elements{profile="0"} 3\n', exposition)
        self.assertNotIn("otnsim_element_", exposition)

        per_element, _ = self.call("GET", "/metrics?elements=1-2", raw=True)
        self.promtool(per_element)
        self.assertIn('\notnsim_element_snmp_in_packets_total{element="1"} 3\n', per_element)
        self.assertIn('\notnsim_element_snmp_in_packets_total{element="2"} 1\n', per_element)
        self.assertNotIn('element="3"', per_element)

    def test_the_memory_budget_shows_what_overrides_hold_until_deleted(self):
        def used(exposition):
            found = re.search(r'\notnsim_memory_used_bytes\{use="overrides"\} (\d+)\n', exposition)
            self.assertIsNotNone(found, "the budget's series are exposed")
            return int(found.group(1))

        self.call("PUT", "/v1/elements/all/objects/" + SYS_DESCR, text("x" * 1000))
        exposition, _ = self.call("GET", "/metrics", raw=True)
        self.promtool(exposition)
        self.assertGreater(used(exposition), 3 * 1000)
        self.assertIn('\notnsim_memory_refusals_total{use="held_responses"} 0\n', exposition)
        self.assertRegex(exposition, r'\notnsim_memory_limit_bytes \d+\n')
        self.call("DELETE", "/v1/elements/all/objects/" + SYS_DESCR)
        self.assertEqual(used(self.call("GET", "/metrics", raw=True)[0]), 0)


class MemoryLimitTest(unittest.TestCase):
    """A small memory budget (--memory-limit): what it has no room for is
    refused, counted and reported, and the agent goes on serving."""
    LIMIT = 3000  # room for two overrides of 1000 bytes, not three

    def setUp(self):
        self.traps = harness.TrapListener()
        self.agent = harness.Agent(AGENT, trap_port=self.traps.port,
                                   extra_args=("--memory-limit", str(self.LIMIT)))
        self.addCleanup(self.traps.close)
        self.addCleanup(self.agent.stop)
        try:
            self.agent.wait_serving()
        except RuntimeError as error:
            if "--memory-limit" in str(error):
                self.skipTest("this agent takes no --memory-limit")
            raise

    def call(self, method, target, body=None, status=200):
        got, answer, _ = self.agent.call(method, target, body)
        self.assertEqual(got, status, "%s %s: %s" % (method, target, answer))
        return answer

    def series(self, name, use):
        exposition = self.call("GET", "/metrics")
        found = re.search(r'\n%s\{use="%s"\} (\d+)\n' % (name, use), exposition)
        self.assertIsNotNone(found, exposition)
        return int(found.group(1))

    def test_held_responses_with_no_room_are_dropped_and_counted(self):
        self.call("PUT", "/v1/elements/1/faults", {"faults": ["delay 2000"]})
        sent = 60
        with harness.socket.socket(harness.socket.AF_INET, harness.socket.SOCK_DGRAM) as manager:
            manager.bind(("127.0.0.1", 0))
            for request_id in range(1, sent + 1):
                manager.sendto(snmp_wire.get_request(request_id, harness.FULL_VIEW, [SYS_NAME]),
                               ("127.0.0.1", self.agent.snmp_port_of(1)))
            self.assertTrue(self.agent.snmp_value(2, SYS_NAME), "another element answers")
            manager.settimeout(5)
            answered = 0
            try:
                while answered < sent:
                    manager.recvfrom(2048)
                    answered += 1
                    manager.settimeout(1)
            except OSError:
                pass
        refused = self.series("otnsim_memory_refusals_total", "held_responses")
        self.assertGreater(refused, 0)
        self.assertGreater(answered, 0)
        self.assertEqual(answered + refused, sent)
        self.assertEqual(self.series("otnsim_memory_used_bytes", "held_responses"), 0)
        self.assertIn("over memoryLimit (%d bytes)" % self.LIMIT, self.agent.output()[1])

    def test_an_override_with_no_room_is_507_and_a_range_stops_there(self):
        original = self.agent.snmp_value(2, SYS_DESCR)
        refused = self.call("PUT", "/v1/elements/all/objects/" + SYS_DESCR, text("x" * 1000),
                            status=507)
        self.assertEqual((refused["use"], refused["memoryLimit"]), ("overrides", self.LIMIT))
        self.assertIn("memory limit", refused["error"])
        self.assertGreater(refused["changed"], 0)
        self.assertEqual(refused["number"], refused["changed"] + 1)
        self.assertEqual(self.agent.snmp_value(refused["number"], SYS_DESCR), original)
        self.assertEqual(self.series("otnsim_memory_refusals_total", "overrides"), 1)
        self.call("DELETE", "/v1/elements/all/objects/" + SYS_DESCR)
        self.assertEqual(self.series("otnsim_memory_used_bytes", "overrides"), 0)


class StartUpTest(unittest.TestCase):
    """Off loopback the API needs a token; it is asked for and never shown.
    A control address that cannot be bound stops the start-up."""
    TOKEN = "a-token-for-the-test-0123456789"

    def test_a_taken_control_address_stops_the_start_up(self):
        first = harness.Agent(AGENT, config="community trap marlin from none\n")
        try:
            first.wait_serving()
            config = os.path.join(first.work.name, "otnsim.conf")
            done = subprocess.run([AGENT, "--config", config, "--port",
                                   str(harness.free_port(harness.socket.SOCK_DGRAM))],
                                  capture_output=True, text=True, timeout=harness.PATIENCE)
            self.assertEqual(done.returncode, 255)
            self.assertIn("cannot bind the control API to 127.0.0.1:%d: Address already in use"
                          % first.control_port, done.stderr)
            self.assertEqual(done.stdout, "")
        finally:
            first.stop()

    def test_a_non_loopback_address_needs_the_token(self):
        refused = harness.Agent(AGENT, control="10.254.0.1")
        try:
            self.assertEqual(refused.process.wait(harness.PATIENCE), 255)
            out, err = refused.output()
            self.assertIn("needs controlToken", err)
            self.assertEqual(out, "")
        finally:
            refused.stop()

        agent = harness.Agent(AGENT, control="10.254.0.1", token=self.TOKEN,
                              config="community trap marlin from none\n")
        try:
            agent.wait_serving()
            for header, status in [(None, 401), ("Bearer wrong", 401),
                                   ("Bearer " + self.TOKEN[:-1], 401),
                                   ("Basic " + self.TOKEN, 401),
                                   ("Bearer " + self.TOKEN, 200)]:
                with self.subTest(header=header):
                    agent.token = None
                    headers = {"Authorization": header} if header else {}
                    got, answer, response = agent.call("GET", "/v1/elements/1", headers=headers)
                    self.assertEqual(got, status, answer)
                    if status == 401:
                        self.assertEqual(response["WWW-Authenticate"], "Bearer")
            out, err = agent.output()
            self.assertNotIn(self.TOKEN, out + err)
        finally:
            agent.stop()


if __name__ == "__main__":
    AGENT, DOCUMENT = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
