#!/usr/bin/env python3
"""The flight recorder end to end: net-snmp's clients ask a network of three
elements with a recorder, and tshark reads the pcap the control API gives.

    recorder_test.py AGENT [unittest arguments]

Run it inside a private network namespace (tests/e2e/netns-run).
"""
import http.client
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import agent as harness  # noqa: E402

AGENT = None

SYS_DESCR = "1.3.6.1.2.1.1.1.0"
SYSTEM = "1.3.6.1.2.1.1"

# Wireshark's numbers for the SNMP PDU choices.
GET_REQUEST, GET_NEXT_REQUEST, GET_RESPONSE, SNMPV2_TRAP = "0", "1", "2", "7"


class RecorderTest(unittest.TestCase):
    def setUp(self):
        self.tshark = shutil.which("tshark")
        if self.tshark is None:
            self.skipTest("tshark not found: install the Debian package tshark")
        self.traps = harness.TrapListener()
        self.agent = harness.Agent(AGENT, config="recorder 1M\n", trap_port=self.traps.port)
        self.addCleanup(self.traps.close)
        self.addCleanup(self.agent.stop)
        self.agent.wait_serving()
        self.traps.drain()  # the start-up coldStarts

    def pcap(self, query=""):
        """The bytes of GET /v1/recorder.pcap."""
        connection = http.client.HTTPConnection(self.agent.control_host, self.agent.control_port,
                                                timeout=harness.PATIENCE)
        try:
            connection.request("GET", "/v1/recorder.pcap" + query)
            response = connection.getresponse()
            data = response.read()
            self.assertEqual(response.status, 200, data[:200])
            self.assertEqual(response.getheader("Content-Type"), "application/vnd.tcpdump.pcap")
            return data
        finally:
            connection.close()

    def packets(self, data):
        """(source, source port, destination, destination port, PDU choice)
        of each packet as tshark decodes it, SNMP on the elements' ports."""
        with tempfile.NamedTemporaryFile(suffix=".pcap") as file:
            file.write(data)
            file.flush()
            first = self.agent.snmp_port_of(1)
            ports = "%d-%d" % (first, self.agent.snmp_port_of(3))
            done = subprocess.run(
                [self.tshark, "-n", "-r", file.name, "-d", "udp.port==%s,snmp" % ports,
                 "-d", "udp.port==%d,snmp" % self.traps.port, "-T", "fields",
                 "-E", "separator=,", "-e", "ip.src", "-e", "udp.srcport", "-e", "ip.dst",
                 "-e", "udp.dstport", "-e", "snmp.data"],
                capture_output=True, text=True, timeout=60, check=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        rows = []
        for line in done.stdout.splitlines():
            source, source_port, destination, destination_port, pdu = line.split(",")
            rows.append((source, int(source_port), destination, int(destination_port), pdu))
        return rows

    def test_the_pcap_shows_the_requests_responses_and_notifications_with_their_ends(self):
        self.agent.snmp("snmpget", 1, SYS_DESCR)
        walked = self.agent.snmp("snmpwalk", 2, SYSTEM).splitlines()
        status, answer, _ = self.agent.call("POST", "/v1/elements/3/notifications",
                                            {"trap": "coldStart"})
        self.assertEqual(status, 200, answer)
        self.assertIsNotNone(self.traps.receive())

        rows = self.packets(self.pcap())
        element = {n: self.agent.snmp_port_of(n) for n in (1, 2, 3)}
        loopback = "127.0.0.1"
        requests = [r for r in rows if r[4] in (GET_REQUEST, GET_NEXT_REQUEST)]
        responses = [r for r in rows if r[4] == GET_RESPONSE]
        # One get to element 1; the walk's get-nexts to element 2, one more
        # than the objects it printed.
        self.assertEqual([r[3] for r in requests if r[4] == GET_REQUEST], [element[1]])
        nexts = [r for r in requests if r[4] == GET_NEXT_REQUEST]
        self.assertEqual(len(nexts), len(walked) + 1)
        self.assertEqual({r[3] for r in nexts}, {element[2]})
        # Every request has its response, from the element to the port it
        # came from, right after it.
        self.assertEqual(len(responses), len(requests))
        for request in requests:
            self.assertEqual(request[0], loopback)
            self.assertEqual(request[2], loopback)
            answer_row = rows[rows.index(request) + 1]
            self.assertEqual(answer_row, (loopback, request[3], loopback, request[1],
                                          GET_RESPONSE))
        # The start-up coldStarts of all three (and what reading sysUpTime
        # sends) and the one asked of element 3, each from its element's port
        # to the listener.
        traps = [r for r in rows if r[4] == SNMPV2_TRAP]
        self.assertEqual({r[1] for r in traps}, set(element.values()))
        self.assertGreaterEqual([r[1] for r in traps].count(element[3]), 2)
        self.assertEqual({r[3] for r in traps}, {self.traps.port})

        # Only element 2's exchanges; the summary counts what the ring holds.
        only_two = self.packets(self.pcap("?elements=2"))
        traps_of_two = [r for r in traps if r[1] == element[2]]
        self.assertEqual(len(only_two), 2 * len(nexts) + len(traps_of_two))
        self.assertTrue(all(element[2] in (r[1], r[3]) for r in only_two))
        summary = self.agent.call("GET", "/v1/recorder")[1]
        self.assertEqual(summary["entries"], len(rows))
        self.assertEqual(summary["directions"],
                         {"request": len(requests), "response": len(responses),
                          "notification": len(traps)})

    def test_pollers_and_the_elements_a_manager_left_stale(self):
        self.agent.snmp("snmpget", 1, SYS_DESCR)
        self.agent.snmp("snmpwalk", 2, SYSTEM)
        two = self.agent.call("GET", "/v1/elements/2/pollers")[1]
        self.assertEqual(len(two["managers"]), 1)
        walker = two["managers"][0]
        self.assertEqual(walker["address"], "127.0.0.1")
        self.assertGreater(walker["requests"]["getnext"], 5)
        self.assertEqual(walker["requests"]["get"], 0)
        self.assertLessEqual(walker["firstSeen"], walker["lastSeen"])
        self.assertGreaterEqual(walker["largestIntervalSeconds"], walker["meanIntervalSeconds"])
        self.assertEqual(self.agent.call("GET", "/v1/elements/3/pollers")[1]["managers"], [])

        stale = self.agent.call("GET", "/v1/pollers?stale=0")[1]
        self.assertEqual(sorted(row["element"] for row in stale["pollers"]), [1, 2])
        self.assertEqual(self.agent.call("GET", "/v1/pollers?stale=3600")[1]["pollers"], [])

        status, _, _ = self.agent.call("DELETE", "/v1/recorder")
        self.assertEqual(status, 200)
        self.assertEqual(self.agent.call("GET", "/v1/recorder")[1]["entries"], 0)
        self.assertEqual(self.agent.call("GET", "/v1/pollers?stale=0")[1]["pollers"], [])


if __name__ == "__main__":
    AGENT = sys.argv[1]
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
