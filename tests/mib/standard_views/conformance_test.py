#!/usr/bin/python3
"""The standard views end to end: the real agent on loopback (its
notifications to a listener on 127.0.0.1), walked with pysnmp and with
net-snmp's clients. pysnmp's compiled IF-MIB, ENTITY-MIB and
ENTITY-SENSOR-MIB are the oracle for every instance: a defined, readable
object, a value of its syntax (type, range, size, enumeration), a well
formed index, every column in every row. LLDP-MIB is not among the compiled
modules; its objects are checked against the table LLDP_OBJECTS below.

The expected values (kinds, layering, speeds, levels) are written from
docs/standard-views.md, not from the agent's code.

usage: conformance_test.py OTNSIM [unittest arguments]"""
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from pysnmp.hlapi import (CommunityData, ContextData, ObjectIdentity, ObjectType, OctetString,
                          SnmpEngine, UdpTransportTarget, bulkCmd, getCmd, setCmd)
from pysnmp.proto import rfc1902, rfc1905
from pysnmp.smi import builder

import pysnmp_mibs

AGENT = None
READ = "marlin"
NARROW = "narrow view"
NARROW_WRITE = "narrow writer"
PATIENCE = 10.0

IF_MIB = (1, 3, 6, 1, 2, 1, 2)
IF_X = (1, 3, 6, 1, 2, 1, 31)
ENTITY = (1, 3, 6, 1, 2, 1, 47)
SENSOR = (1, 3, 6, 1, 2, 1, 99)
LLDP = (1, 0, 8802, 1, 1, 2)
VIEW_ROOTS = (IF_MIB, IF_X, ENTITY, SENSOR, LLDP)
SELECTOR = "1.3.6.1.4.1.6352.1.2.3.1.1.2.0"
SYS_UPTIME = (1, 3, 6, 1, 2, 1, 1, 3, 0)

# The profiles as docs/standard-views.md and README describe them: the
# first global port number and the count of each kind.
PROFILES = {
    1: {"och": (1, 32), "oms": (33, 2), "ots": (35, 4), "osc": (39, 2)},
    2: {"och": (1, 80), "oms": (81, 8), "ots": (89, 10), "osc": (99, 5)},
}
KINDS = ("och", "oms", "ots", "osc")
IF_TYPE = {"och": 195, "oms": 196, "ots": 196, "osc": 6}
SPEED_MBPS = {"och": 100000, "oms": 4000000, "ots": 4000000, "osc": 100}
TX_CENTI_DBM = {"och": -100, "oms": 1700, "ots": 1700, "osc": -300}


def kind_of(profile, port):
    for kind in KINDS:
        first, count = PROFILES[profile][kind]
        if first <= port < first + count:
            return kind, port - first + 1
    return None, 0


def lower_layer(profile, port):
    """The layering rule of docs/standard-views.md."""
    kind, position = kind_of(profile, port)
    och_count = PROFILES[profile]["och"][1]
    oms_first, oms_count = PROFILES[profile]["oms"]
    ots_first, ots_count = PROFILES[profile]["ots"]
    if kind == "och":
        return oms_first + (position - 1) * oms_count // och_count
    if kind == "oms" and position <= ots_count:
        return ots_first + position - 1
    return 0


# LLDP-MIB's objects the agent serves, from IEEE 802.1AB-2005: name, type
# (pyasn1 class), access, size or range, and the index parts of a column.
LLDP_OBJECTS = {
    (1, 2, 1): ("lldpStatsRemTablesLastChangeTime", rfc1902.TimeTicks, None, ()),
    (1, 2, 2): ("lldpStatsRemTablesInserts", rfc1902.Gauge32, None, ()),
    (1, 2, 3): ("lldpStatsRemTablesDeletes", rfc1902.Gauge32, None, ()),
    (1, 2, 4): ("lldpStatsRemTablesDrops", rfc1902.Gauge32, None, ()),
    (1, 2, 5): ("lldpStatsRemTablesAgeouts", rfc1902.Gauge32, None, ()),
    (1, 3, 1): ("lldpLocChassisIdSubtype", rfc1902.Integer32, (1, 7), ()),
    (1, 3, 2): ("lldpLocChassisId", rfc1902.OctetString, (1, 255), ()),
    (1, 3, 3): ("lldpLocSysName", rfc1902.OctetString, (0, 255), ()),
    (1, 3, 4): ("lldpLocSysDesc", rfc1902.OctetString, (0, 255), ()),
    (1, 3, 5): ("lldpLocSysCapSupported", rfc1902.OctetString, (0, 255), ()),
    (1, 3, 6): ("lldpLocSysCapEnabled", rfc1902.OctetString, (0, 255), ()),
    (1, 3, 7, 1, 2): ("lldpLocPortIdSubtype", rfc1902.Integer32, (1, 7), ("port",)),
    (1, 3, 7, 1, 3): ("lldpLocPortId", rfc1902.OctetString, (1, 255), ("port",)),
    (1, 3, 7, 1, 4): ("lldpLocPortDesc", rfc1902.OctetString, (0, 255), ("port",)),
    (1, 4, 1, 1, 4): ("lldpRemChassisIdSubtype", rfc1902.Integer32, (1, 7), ("mark", "port", "index")),
    (1, 4, 1, 1, 5): ("lldpRemChassisId", rfc1902.OctetString, (1, 255), ("mark", "port", "index")),
    (1, 4, 1, 1, 6): ("lldpRemPortIdSubtype", rfc1902.Integer32, (1, 7), ("mark", "port", "index")),
    (1, 4, 1, 1, 7): ("lldpRemPortId", rfc1902.OctetString, (1, 255), ("mark", "port", "index")),
    (1, 4, 1, 1, 8): ("lldpRemPortDesc", rfc1902.OctetString, (0, 255), ("mark", "port", "index")),
    (1, 4, 1, 1, 9): ("lldpRemSysName", rfc1902.OctetString, (0, 255), ("mark", "port", "index")),
    (1, 4, 1, 1, 10): ("lldpRemSysDesc", rfc1902.OctetString, (0, 255), ("mark", "port", "index")),
    (1, 4, 1, 1, 11): ("lldpRemSysCapSupported", rfc1902.OctetString, (0, 255), ("mark", "port", "index")),
    (1, 4, 1, 1, 12): ("lldpRemSysCapEnabled", rfc1902.OctetString, (0, 255), ("mark", "port", "index")),
}


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Oracle:
    """The compiled standard modules: the object that defines an OID."""

    def __init__(self):
        self.builder = builder.MibBuilder()
        self.builder.addMibSources(builder.DirMibSource(os.path.dirname(pysnmp_mibs.__file__)))
        self.builder.loadModules("IF-MIB", "ENTITY-MIB", "ENTITY-SENSOR-MIB")
        self.objects = {}
        self.rows = {}
        MibScalar, MibTableColumn, MibTableRow = self.builder.importSymbols(
            "SNMPv2-SMI", "MibScalar", "MibTableColumn", "MibTableRow")
        for module in ("IF-MIB", "ENTITY-MIB", "ENTITY-SENSOR-MIB"):
            for symbol in self.builder.mibSymbols[module].values():
                if isinstance(symbol, MibTableRow):
                    self.rows[tuple(symbol.getName())] = symbol
                elif isinstance(symbol, (MibScalar, MibTableColumn)):
                    self.objects[tuple(symbol.getName())] = symbol
        self.column_class = MibTableColumn

    def find(self, oid):
        for length in range(len(oid) - 1, 0, -1):
            found = self.objects.get(oid[:length])
            if found is not None:
                return found
        return None

    def columns_of(self, row_name):
        return sorted(name for name, symbol in self.objects.items()
                      if isinstance(symbol, self.column_class) and name[:-1] == row_name and
                      symbol.getMaxAccess() in ("readonly", "readwrite", "readcreate"))


class Agent:
    """One otnsim process on 127.0.0.1 (elements on consecutive ports), its
    notifications to a socket of ours on 127.0.0.1."""

    def __init__(self, lines, elements=1):
        self.work = tempfile.TemporaryDirectory(prefix="otnsim-views-")
        self.port = free_port()
        self.traps = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.traps.bind(("127.0.0.1", 0))
        config = [
            "community read marlin view 0x0000FFFF",
            "community trap marlin view 0x0000FFFF from 127.0.0.1",
            "community write marlin",
            'community read "%s" view 0x00000001' % NARROW,
            'community write "%s" view 0x00000001' % NARROW_WRITE,
            "address 127.0.0.1",
            "port %d" % self.port,
            "trapPort %d" % self.traps.getsockname()[1],
            "elements %d" % elements,
            "elementAddressing port",
        ] + list(lines)
        self.config = os.path.join(self.work.name, "otnsim.conf")
        with open(self.config, "w", encoding="ascii") as stream:
            stream.write("\n".join(config) + "\n")
        self.process = subprocess.Popen([AGENT, "--config", self.config],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.engine = SnmpEngine()
        deadline = time.monotonic() + PATIENCE
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("agent exited: %r" % self.process.stdout.read())
            try:
                self.get(1, SYS_UPTIME)
                return
            except RuntimeError:
                time.sleep(0.1)
        raise RuntimeError("agent does not answer")

    def close(self):
        self.process.terminate()
        self.process.wait(PATIENCE)
        self.process.stdout.close()
        self.traps.close()
        self.work.cleanup()

    def target(self, element):
        return UdpTransportTarget(("127.0.0.1", self.port + element - 1), timeout=2, retries=2)

    def get(self, element, *oids, community=READ):
        error, status, _, binds = next(getCmd(
            self.engine, CommunityData(community), self.target(element), ContextData(),
            *[ObjectType(ObjectIdentity(oid)) for oid in oids], lookupMib=False))
        if error or status:
            raise RuntimeError("get %r: %s %s" % (oids, error, status))
        return [value for _, value in binds]

    def walk(self, element, root, community=READ):
        """Every instance under `root` as (oid tuple, value), by GetBulk."""
        found = []
        for error, status, _, binds in bulkCmd(
                self.engine, CommunityData(community), self.target(element), ContextData(),
                0, 25, ObjectType(ObjectIdentity(root)), lexicographicMode=False,
                lookupMib=False):
            if error or status:
                raise RuntimeError("walk %r: %s %s" % (root, error, status))
            for name, value in binds:
                # pysnmp marks the end of the subtree with endOfMibView.
                if tuple(name)[:len(root)] == tuple(root) and not isinstance(
                        value, rfc1905.EndOfMibView):
                    found.append((tuple(name), value))
        return found

    def select_profile(self, element, profile):
        error, status, _, _ = next(setCmd(
            self.engine, CommunityData(READ), self.target(element), ContextData(),
            ObjectType(ObjectIdentity(SELECTOR), OctetString(b"\x01" * profile)),
            lookupMib=False))
        if error or status:
            raise RuntimeError("profile switch: %s %s" % (error, status))


    def notifications(self, wait=0.5):
        """The notifications that arrive until `wait` seconds pass quietly."""
        got = []
        self.traps.settimeout(wait)
        while True:
            try:
                got.append(self.traps.recv(2048))
            except socket.timeout:
                return got


def is_display_string(value):
    data = bytes(value)
    return all(b < 0x80 for b in data) and all(
        data[i + 1:i + 2] in (b"\n", b"\x00") for i, b in enumerate(data) if b == 0x0D)


class ConformanceTest(unittest.TestCase):
    """Elements 1 and 2 at profile 1, element 3 switched to profile 2; a
    chain, and one link of our own."""

    @classmethod
    def setUpClass(cls):
        cls.oracle = Oracle()
        cls.agent = Agent(["elementProfile 1", "standardViews all", "topology chain",
                           "link 1:37 2:37 loss 6.5"], elements=3)
        cls.agent.select_profile(3, 2)

    @classmethod
    def tearDownClass(cls):
        cls.agent.close()

    def check_against_oracle(self, walked, profile):
        """Every instance is defined, readable, of its syntax and well
        indexed; every readable column holds the same rows."""
        rows_by_table = {}
        for oid, value in walked:
            symbol = self.oracle.find(oid)
            self.assertIsNotNone(symbol, "no standard object for %s" % (oid,))
            name = tuple(symbol.getName())
            self.assertIn(symbol.getMaxAccess(), ("readonly", "readwrite", "readcreate"), name)
            syntax = symbol.getSyntax()
            self.assertEqual(syntax.tagSet, value.tagSet, "%s: %r" % (oid, value))
            try:
                syntax.clone(value)
            except Exception as error:  # pyasn1 raises its constraint errors
                self.fail("%s: %r outside %s: %s" % (oid, value, syntax.__class__.__name__, error))
            if "DisplayString" in [c.__name__ for c in type(syntax).__mro__]:
                self.assertTrue(is_display_string(value), oid)
            suffix = oid[len(name):]
            if isinstance(symbol, self.oracle.column_class):
                row = self.oracle.rows[name[:-1]]
                try:
                    indices = row.getIndicesFromInstId(suffix)
                except Exception as error:
                    self.fail("%s: bad index %s: %s" % (oid, suffix, error))
                self.assertEqual(len(indices), len(row.getIndexNames()))
                rows_by_table.setdefault(name[:-1], {}).setdefault(name[-1], set()).add(suffix)
            else:
                self.assertEqual(suffix, (0,), oid)
        for row_name, columns in rows_by_table.items():
            expected = [c[-1] for c in self.oracle.columns_of(row_name)]
            self.assertEqual(sorted(columns), expected, "columns of %s" % (row_name,))
            instances = list(columns.values())
            for column, seen in columns.items():
                self.assertEqual(seen, instances[0], "rows of %s column %d" % (row_name, column))

    def check_lldp(self, walked):
        rows = {}
        for oid, value in walked:
            self.assertEqual(oid[:len(LLDP)], LLDP)
            rest = oid[len(LLDP):]
            matches = [key for key in LLDP_OBJECTS if rest[:len(key)] == key]
            self.assertEqual(len(matches), 1, "no LLDP object for %s" % (oid,))
            key = matches[0]
            name, kind, bounds, index = LLDP_OBJECTS[key]
            suffix = rest[len(key):]
            self.assertIsInstance(value, kind, name)
            if bounds is not None:
                measure = len(bytes(value)) if kind is rfc1902.OctetString else int(value)
                self.assertTrue(bounds[0] <= measure <= bounds[1], "%s %r" % (name, value))
            if not index:
                self.assertEqual(suffix, (0,), name)
                continue
            self.assertEqual(len(suffix), len(index), name)
            if index == ("port",):
                self.assertTrue(1 <= suffix[0] <= 4096, name)
            else:
                self.assertTrue(1 <= suffix[1] <= 4096 and 1 <= suffix[2] <= 2147483647, name)
            rows.setdefault(key[:-1], {}).setdefault(key[-1], set()).add(suffix)
        for table, columns in rows.items():
            sets = list(columns.values())
            self.assertTrue(all(s == sets[0] for s in sets), table)

    def test_every_instance_conforms_at_both_profiles(self):
        for element, profile in ((1, 1), (3, 2)):
            with self.subTest(profile=profile):
                walked = []
                for root in (IF_MIB, IF_X, ENTITY, SENSOR):
                    walked += self.agent.walk(element, root)
                self.check_against_oracle(walked, profile)
                self.check_lldp(self.agent.walk(element, LLDP))

    def test_interfaces_describe_the_profile(self):
        for element, profile in ((1, 1), (3, 2)):
            total = sum(count for _, count in PROFILES[profile].values())
            with self.subTest(profile=profile):
                self.assertEqual(int(self.agent.get(element, "1.3.6.1.2.1.2.1.0")[0]), total)
                types = {oid[-1]: int(v) for oid, v in self.agent.walk(element, IF_MIB + (2, 1, 3))}
                self.assertEqual(sorted(types), list(range(1, total + 1)))
                names = {oid[-1]: bytes(v).decode() for oid, v in
                         self.agent.walk(element, IF_X + (1, 1, 1, 1))}
                speeds = {oid[-1]: int(v) for oid, v in
                          self.agent.walk(element, IF_X + (1, 1, 1, 15))}
                for port in range(1, total + 1):
                    kind, position = kind_of(profile, port)
                    self.assertEqual(types[port], IF_TYPE[kind], port)
                    self.assertEqual(names[port], "%s%d" % (kind, position))
                    self.assertEqual(speeds[port], SPEED_MBPS[kind])
                stack = {oid[-2:] for oid, _ in self.agent.walk(element, IF_X + (1, 2, 1, 3))}
                expected = set()
                for port in range(1, total + 1):
                    expected.add((port, lower_layer(profile, port)))
                uppers = {lower for _, lower in expected}
                expected |= {(0, port) for port in range(1, total + 1) if port not in uppers}
                self.assertEqual(stack, expected)

    def test_entities_contain_each_other(self):
        for element, profile in ((1, 1), (3, 2)):
            total = sum(count for _, count in PROFILES[profile].values())
            with self.subTest(profile=profile):
                contained = {oid[-1]: int(v) for oid, v in
                             self.agent.walk(element, ENTITY + (1, 1, 1, 1, 4))}
                classes = {oid[-1]: int(v) for oid, v in
                           self.agent.walk(element, ENTITY + (1, 1, 1, 1, 5))}
                self.assertEqual(classes[1], 3)  # chassis
                self.assertEqual(contained[1], 0)
                for port in range(1, total + 1):
                    kind, _ = kind_of(profile, port)
                    module = 2 + KINDS.index(kind)
                    self.assertEqual((classes[module], contained[module]), (9, 1))
                    self.assertEqual((classes[1000 + port], contained[1000 + port]), (10, module))
                    for sensor in (2000 + port, 3000 + port):
                        self.assertEqual((classes[sensor], contained[sensor]), (8, 1000 + port))
                aliases = dict(self.agent.walk(element, ENTITY + (1, 3, 2, 1, 2)))
                self.assertEqual(len(aliases), total)
                for port in range(1, total + 1):
                    self.assertEqual(tuple(aliases[ENTITY + (1, 3, 2, 1, 2, 1000 + port, 0)]),
                                     IF_MIB + (2, 1, 1, port))

    def test_serial_numbers_differ_between_elements_and_runs_agree(self):
        serial = ENTITY + (1, 1, 1, 1, 11, 1)
        first = bytes(self.agent.get(1, serial)[0])
        second = bytes(self.agent.get(2, serial)[0])
        self.assertNotEqual(first, second)
        again = Agent(["elementProfile 1", "standardViews entity"], elements=2)
        try:
            self.assertEqual(bytes(again.get(1, serial)[0]), first)
            self.assertEqual(bytes(again.get(2, serial)[0]), second)
        finally:
            again.close()

    def sensor(self, element, base, port):
        return int(self.agent.get(element, SENSOR + (1, 1, 1, 4, base + port))[0])

    def test_a_link_has_a_remote_entry_at_each_end_and_power_crosses_it(self):
        # link 1:37 2:37 loss 6.5 (OTS 3 of profile 1 at both ends).
        for near, far in ((1, 2), (2, 1)):
            with self.subTest(near=near):
                rem = LLDP + (1, 4, 1, 1)
                chassis = bytes(self.agent.get(near, rem + (5, 0, 37, 1))[0])
                self.assertEqual(chassis, bytes([2, 0x4F, 0, 0, 0, far]))
                self.assertEqual(bytes(self.agent.get(near, rem + (7, 0, 37, 1))[0]), b"ots3")
                far_chassis = bytes(self.agent.get(far, LLDP + (1, 3, 2, 0))[0])
                self.assertEqual(chassis, far_chassis)
                launched = self.sensor(far, 3000, 37)
                received = self.sensor(near, 2000, 37)
                self.assertAlmostEqual(received, launched * 10 ** (-0.65), delta=2 + received * 1e-4)

    def test_the_chain_joins_neighbours_and_a_profile_switch_cuts_it(self):
        rem = LLDP + (1, 4, 1, 1, 7)
        # Element 2's first OTS (35) meets element 3's second (36), but
        # element 3 serves profile 2, where port 36 is an OCh: not live.
        two = {oid[-2]: bytes(v) for oid, v in self.agent.walk(2, rem)}
        self.assertEqual(two, {36: b"ots1", 37: b"ots3", 40: b"osc1"})
        self.assertEqual(self.agent.walk(3, rem), [])
        one = {oid[-2]: bytes(v) for oid, v in self.agent.walk(1, rem)}
        self.assertEqual(one, {35: b"ots2", 37: b"ots3", 39: b"osc2"})
        # Unlinked received power: the nominal level of the kind, +-0.5 dB.
        unlinked = self.sensor(2, 2000, 35)
        level = 10 ** ((700 + 0) / 1000.0) * 1e5
        self.assertTrue(level * 10 ** -0.05 - 1 <= unlinked <= level * 10 ** 0.05 + 1, unlinked)

    def test_transmitted_power_is_near_the_kind_nominal_level(self):
        for port in range(1, 41):
            kind, _ = kind_of(1, port)
            value = self.sensor(1, 3000, port)
            level = 10 ** (TX_CENTI_DBM[kind] / 1000.0) * 1e5
            self.assertTrue(level * 10 ** -0.05 - 1 <= value <= level * 10 ** 0.05 + 1, port)

    def test_every_read_community_sees_the_views(self):
        narrow = self.agent.walk(1, IF_MIB, community=NARROW)
        self.assertEqual([oid for oid, _ in narrow], [oid for oid, _ in self.agent.walk(1, IF_MIB)])
        private = self.agent.walk(1, (1, 3, 6, 1, 4, 1, 7431), community=NARROW)
        self.assertEqual(private, [])


def counters(agent, element, port):
    """sysUpTime, ifInOctets, ifHCInOctets, ifHCOutUcastPkts in one Get."""
    values = agent.get(element, SYS_UPTIME, IF_MIB + (2, 1, 10, port), IF_X + (1, 1, 1, 6, port),
                       IF_X + (1, 1, 1, 11, port))
    return [int(v) for v in values]


class CountersTest(unittest.TestCase):
    def test_counters_follow_the_clock_at_the_configured_load_and_wrap(self):
        agent = Agent(["elementProfile 1", "standardViews if", "trafficLoad 50",
                       "uptimeOffset 4000000000", "clock 2 freeze"], elements=2)
        try:
            for port, kind in ((1, "och"), (39, "osc")):
                ticks, low, octets, packets = counters(agent, 1, port)
                # The counters read the clock just after sysUpTime did: the
                # same second, or the next one.
                expected = [SPEED_MBPS[kind] * 1250 * 50 * t // 100 for t in (ticks, ticks + 100)]
                self.assertIn(octets, expected)
                self.assertEqual(low, octets % 2 ** 32)
                self.assertEqual(packets, octets // 1000)
                self.assertGreater(octets, 2 ** 32)  # the 32-bit counter has wrapped
            frozen = counters(agent, 2, 1)
            time.sleep(1.2)
            self.assertEqual(counters(agent, 2, 1), frozen)
            before = counters(agent, 1, 1)
            time.sleep(1.2)
            after = counters(agent, 1, 1)
            self.assertGreater(after[0], before[0])
            rate = SPEED_MBPS["och"] * 1250 * 50 // 100  # octets a tick
            self.assertLessEqual(abs((after[2] - before[2]) - rate * (after[0] - before[0])),
                                 rate * 100)
        finally:
            agent.close()


def net_snmp(command, agent, element, root, extra=()):
    result = subprocess.run(
        [command, "-v2c", "-c", READ, "-On", "-Oq", "-t", "2", "-r", "2", *extra,
         "127.0.0.1:%d" % (agent.port + element - 1), root],
        capture_output=True, text=True, timeout=120, check=True)
    return result.stdout.splitlines()


# snmpTrapOID.0 values as BER (the OID's content octets): linkDown, linkUp.
LINK_DOWN = bytes([0x06, 0x09, 0x2B, 6, 1, 6, 3, 1, 1, 5, 3])
LINK_UP = bytes([0x06, 0x09, 0x2B, 6, 1, 6, 3, 1, 1, 5, 4])


class WritesTest(unittest.TestCase):
    def test_every_write_community_writes_the_views_and_link_traps_follow(self):
        agent = Agent(["elementProfile 1", "standardViews if,entity"])
        try:
            agent.notifications()  # the coldStart
            target = "127.0.0.1:%d" % agent.port
            base = ["-v2c", "-t", "2", "-r", "2"]
            subprocess.run(["snmpset", *base, "-c", NARROW_WRITE, target,
                            "1.3.6.1.2.1.2.2.1.7.35", "i", "2",
                            "1.3.6.1.2.1.31.1.1.1.18.35", "s", "span to B",
                            "1.3.6.1.2.1.47.1.1.1.1.14.1035", "s", "east"],
                           check=True, capture_output=True, timeout=30)
            got = agent.notifications()
            self.assertEqual([LINK_DOWN in t for t in got], [True], got)  # the OTS alone
            status = [int(v) for v in agent.get(1, IF_MIB + (2, 1, 7, 35), IF_MIB + (2, 1, 8, 35),
                                                IF_MIB + (2, 1, 8, 33), IF_MIB + (2, 1, 8, 1))]
            self.assertEqual(status, [2, 2, 7, 7])  # down, lowerLayerDown above
            self.assertEqual(bytes(agent.get(1, IF_X + (1, 1, 1, 18, 35))[0]), b"span to B")
            self.assertEqual(bytes(agent.get(1, ENTITY + (1, 1, 1, 1, 14, 1035))[0]), b"east")
            # The narrow writer reaches no private object.
            refused = subprocess.run(["snmpset", *base, "-c", NARROW_WRITE, target, SELECTOR,
                                      "s", "1"], capture_output=True, text=True, timeout=30)
            self.assertNotEqual(refused.returncode, 0)
            subprocess.run(["snmpset", *base, "-c", READ, target, "1.3.6.1.2.1.2.2.1.7.35", "i",
                            "1"], check=True, capture_output=True, timeout=30)
            got = agent.notifications()
            self.assertEqual([LINK_UP in t for t in got], [True])
            self.assertEqual(int(agent.get(1, IF_MIB + (2, 1, 8, 1))[0]), 1)
        finally:
            agent.close()


class DefaultAndNetSnmpTest(unittest.TestCase):
    def walk_types(self, lines):
        agent = Agent(["elementProfile 1"] + lines)
        try:
            output = subprocess.run(
                ["snmpbulkwalk", "-v2c", "-c", READ, "-On", "-t", "2", "-r", "2",
                 "127.0.0.1:%d" % agent.port, ".1"],
                capture_output=True, text=True, timeout=120, check=True).stdout
        finally:
            agent.close()
        names = []
        for line in output.splitlines():
            # How many endOfMibView lines close the walk depends on where the
            # last repetition falls.
            if " = " in line and "No more variables" not in line:
                name, value = line.split(" = ", 1)
                names.append((name, value.split(":", 1)[0]))
        return names

    def test_none_is_the_default_and_all_only_adds_the_views(self):
        default = self.walk_types([])
        self.assertEqual(self.walk_types(["standardViews none"]), default)
        roots = [".%s." % ".".join(map(str, root)) for root in VIEW_ROOTS]
        self.assertFalse([n for n, _ in default if any(n.startswith(r) for r in roots)])
        everything = self.walk_types(["standardViews all"])
        self.assertEqual([e for e in everything if not any(e[0].startswith(r) for r in roots)],
                         default)
        self.assertGreater(len(everything), len(default) + 40 * 41)

    def test_net_snmp_walks_every_view(self):
        agent = Agent(["elementProfile 2", "standardViews all", "topology ring"], elements=3)
        try:
            self.assertEqual(len(net_snmp("snmpwalk", agent, 2, "1.3.6.1.2.1.2.2")), 103 * 22)
            self.assertEqual(len(net_snmp("snmpbulkwalk", agent, 2, "1.3.6.1.2.1.31.1.1")),
                             103 * 19)
            self.assertEqual(len(net_snmp("snmpbulkwalk", agent, 2, "1.3.6.1.2.1.99")), 206 * 8)
            lines = net_snmp("snmpwalk", agent, 2, "1.0.8802.1.1.2.1.4.1.1.9")
            self.assertEqual(len(lines), 4)  # OTS 1, OTS 2, OSC 1, OSC 2 of the ring
        finally:
            agent.close()


if __name__ == "__main__":
    AGENT = sys.argv[1]
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
