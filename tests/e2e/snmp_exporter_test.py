#!/usr/bin/env python3
"""Prometheus' snmp_exporter scrapes an element's IF-MIB: the exporter's
if_mib module (its generator's example entry: sysUpTime, the interfaces
group and ifXTable, with ifAlias, ifDescr and ifName looked up by ifIndex),
written out here as the generator would write it from IF-MIB. The element
serves IF-MIB because the control API switched its views on; its neighbour,
left at the process's none, serves none.

    snmp_exporter_test.py AGENT [unittest arguments]

Run it inside a private network namespace (tests/e2e/netns-run): the agent
and the exporter listen on loopback only, and the agent's trap rows name
127.0.0.1.
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "control"))
import agent as harness  # noqa: E402

AGENT = None
EXPORTER = shutil.which("prometheus-snmp-exporter") or "/usr/bin/prometheus-snmp-exporter"

# IF-MIB's columns as the generator reads them (RFC 2863): (name, oid, type).
# Counters become counters, TimeTicks, INTEGER and Gauge32 gauges; the three
# looked-up texts are dropped as metrics (the example's overrides), ifType is
# EnumAsInfo (its override), ifSpecific (an OBJECT IDENTIFIER) has no metric.
IF_TABLE = "1.3.6.1.2.1.2.2.1"
IF_X_TABLE = "1.3.6.1.2.1.31.1.1.1"
COLUMNS = [
    ("ifIndex", IF_TABLE + ".1", "gauge"),
    ("ifType", IF_TABLE + ".3", "EnumAsInfo"),
    ("ifMtu", IF_TABLE + ".4", "gauge"),
    ("ifSpeed", IF_TABLE + ".5", "gauge"),
    ("ifPhysAddress", IF_TABLE + ".6", "PhysAddress48"),
    ("ifAdminStatus", IF_TABLE + ".7", "gauge"),
    ("ifOperStatus", IF_TABLE + ".8", "gauge"),
    ("ifLastChange", IF_TABLE + ".9", "gauge"),
    ("ifInOctets", IF_TABLE + ".10", "counter"),
    ("ifInUcastPkts", IF_TABLE + ".11", "counter"),
    ("ifInNUcastPkts", IF_TABLE + ".12", "counter"),
    ("ifInDiscards", IF_TABLE + ".13", "counter"),
    ("ifInErrors", IF_TABLE + ".14", "counter"),
    ("ifInUnknownProtos", IF_TABLE + ".15", "counter"),
    ("ifOutOctets", IF_TABLE + ".16", "counter"),
    ("ifOutUcastPkts", IF_TABLE + ".17", "counter"),
    ("ifOutNUcastPkts", IF_TABLE + ".18", "counter"),
    ("ifOutDiscards", IF_TABLE + ".19", "counter"),
    ("ifOutErrors", IF_TABLE + ".20", "counter"),
    ("ifOutQLen", IF_TABLE + ".21", "gauge"),
    ("ifInMulticastPkts", IF_X_TABLE + ".2", "counter"),
    ("ifInBroadcastPkts", IF_X_TABLE + ".3", "counter"),
    ("ifOutMulticastPkts", IF_X_TABLE + ".4", "counter"),
    ("ifOutBroadcastPkts", IF_X_TABLE + ".5", "counter"),
    ("ifHCInOctets", IF_X_TABLE + ".6", "counter"),
    ("ifHCInUcastPkts", IF_X_TABLE + ".7", "counter"),
    ("ifHCInMulticastPkts", IF_X_TABLE + ".8", "counter"),
    ("ifHCInBroadcastPkts", IF_X_TABLE + ".9", "counter"),
    ("ifHCOutOctets", IF_X_TABLE + ".10", "counter"),
    ("ifHCOutUcastPkts", IF_X_TABLE + ".11", "counter"),
    ("ifHCOutMulticastPkts", IF_X_TABLE + ".12", "counter"),
    ("ifHCOutBroadcastPkts", IF_X_TABLE + ".13", "counter"),
    ("ifLinkUpDownTrapEnable", IF_X_TABLE + ".14", "gauge"),
    ("ifHighSpeed", IF_X_TABLE + ".15", "gauge"),
    ("ifPromiscuousMode", IF_X_TABLE + ".16", "gauge"),
    ("ifConnectorPresent", IF_X_TABLE + ".17", "gauge"),
    ("ifCounterDiscontinuityTime", IF_X_TABLE + ".19", "gauge"),
]
LOOKUPS = [
    ("ifAlias", IF_X_TABLE + ".18"),
    ("ifDescr", IF_TABLE + ".2"),
    ("ifName", IF_X_TABLE + ".1"),
]
IF_TYPES = {6: "ethernetCsmacd", 195: "opticalChannel", 196: "opticalTransport"}


def if_mib_module(community):
    """The module's snmp.yml (the exporter's 0.21 layout: modules at the top)."""
    lines = ["if_mib:",
             "  walk:", "  - 1.3.6.1.2.1.2", "  - 1.3.6.1.2.1.31.1.1",
             "  get:", "  - 1.3.6.1.2.1.1.3.0",
             "  metrics:",
             "  - name: sysUpTime", "    oid: 1.3.6.1.2.1.1.3", "    type: gauge",
             "  - name: ifNumber", "    oid: 1.3.6.1.2.1.2.1", "    type: gauge"]
    for name, oid, kind in COLUMNS:
        lines += ["  - name: " + name, "    oid: " + oid, "    type: " + kind,
                  "    indexes:", "    - labelname: ifIndex", "      type: gauge",
                  "    lookups:"]
        for label, source in LOOKUPS:
            lines += ["    - labels: [ifIndex]", "      labelname: " + label,
                      "      oid: " + source, "      type: DisplayString"]
        if kind == "EnumAsInfo":
            lines.append("    enum_values:")
            lines += ["      %d: %s" % item for item in sorted(IF_TYPES.items())]
    lines += ["  version: 2", "  auth:", "    community: " + community]
    return "\n".join(lines) + "\n"


SAMPLE = re.compile(r'^(?P<name>\w+)\{(?P<labels>[^}]*)\} (?P<value>\S+)$')
LABEL = re.compile(r'(\w+)="((?:[^"\\]|\\.)*)"')


def samples(text, name):
    """{ifIndex: (labels, value)} of the metric `name` in an exposition."""
    found = {}
    for line in text.splitlines():
        match = SAMPLE.match(line)
        if match is None or match.group("name") != name:
            continue
        labels = dict(LABEL.findall(match.group("labels")))
        found[int(labels["ifIndex"])] = (labels, float(match.group("value")))
    return found


class SnmpExporterTest(unittest.TestCase):
    def setUp(self):
        self.agent = harness.Agent(AGENT, elements=2, extra_args=("--profile", "1"))
        self.addCleanup(self.agent.stop)
        self.agent.wait_serving()
        status, body, _ = self.agent.call("PUT", "/v1/elements/1/settings",
                                          {"standardViews": "if"})
        self.assertEqual(status, 200, body)
        work = tempfile.mkdtemp(prefix="otnsim-exporter-")
        self.addCleanup(shutil.rmtree, work)
        config = os.path.join(work, "snmp.yml")
        with open(config, "w", encoding="ascii") as stream:
            stream.write(if_mib_module(harness.FULL_VIEW))
        self.web_port = harness.free_port()
        log = open(os.path.join(work, "stderr"), "wb")
        self.addCleanup(log.close)
        self.exporter = subprocess.Popen(
            [EXPORTER, "--config.file=" + config,
             "--web.listen-address=127.0.0.1:%d" % self.web_port, "--log.level=warn"],
            stdout=subprocess.DEVNULL, stderr=log)
        self.addCleanup(self.stop_exporter)
        deadline = time.monotonic() + harness.PATIENCE
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.web_port), 1).close()
                break
            except OSError:
                if self.exporter.poll() is not None or time.monotonic() > deadline:
                    raise
                time.sleep(0.1)

    def stop_exporter(self):
        self.exporter.terminate()
        try:
            self.exporter.wait(harness.PATIENCE)
        except subprocess.TimeoutExpired:
            self.exporter.kill()
            self.exporter.wait()

    def scrape(self, element):
        url = "http://127.0.0.1:%d/snmp?module=if_mib&target=127.0.0.1:%d" % (
            self.web_port, self.agent.snmp_port_of(element))
        with urllib.request.urlopen(url, timeout=harness.PATIENCE) as answer:
            return answer.read().decode("utf-8")

    def test_every_port_has_its_counters_with_its_name_and_they_grow(self):
        first = self.scrape(1)
        time.sleep(1.5)
        second = self.scrape(1)
        ports = range(1, 41)  # profile 1: 32 OCh, 2 OMS, 4 OTS, 2 OSC
        self.assertIn("ifNumber 40", first)
        names = ["och%d" % n for n in range(1, 33)] + ["oms1", "oms2"] + \
            ["ots%d" % n for n in range(1, 5)] + ["osc1", "osc2"]
        for metric in ("ifHCInOctets", "ifHCOutOctets", "ifHCInUcastPkts", "ifInOctets"):
            before, after = samples(first, metric), samples(second, metric)
            self.assertEqual(sorted(before), list(ports), metric)
            self.assertEqual(sorted(after), list(ports), metric)
            for port in ports:
                labels, value = after[port]
                self.assertEqual(labels["ifName"], names[port - 1], (metric, port))
                self.assertIn("port", labels["ifDescr"])
                if metric.startswith("ifHC"):
                    self.assertGreater(value, before[port][1], (metric, port))
        kinds = samples(first, "ifType_info")
        self.assertEqual(kinds[1][0]["ifType"], "opticalChannel")
        self.assertEqual(kinds[39][0]["ifType"], "ethernetCsmacd")
        self.assertEqual(samples(first, "ifHighSpeed")[35][1], 4000000)

    def test_an_element_left_without_views_gives_no_interface(self):
        text = self.scrape(2)
        self.assertIn("sysUpTime", text)
        self.assertEqual(samples(text, "ifHCInOctets"), {})
        self.assertNotIn("ifNumber", text)


if __name__ == "__main__":
    AGENT = sys.argv[1]
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
