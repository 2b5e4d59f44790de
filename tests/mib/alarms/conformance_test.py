#!/usr/bin/python3
"""The alarm view end to end: the real agent on loopback serving ALARM-MIB
and ITU-ALARM-MIB, walked with pysnmp. pysnmp's compiled ALARM-MIB,
ITU-ALARM-MIB and IANA-ITU-ALARM-TC-MIB are the oracle for every instance:
a defined, readable object, a value of its syntax, a well formed index,
every readable column in every row (alarmActiveVariableTable: the one value
column of each row's type), and pointers that lead to rows that exist.

As Debian ships them, the two alarm modules import ZeroBasedCounter32 from
RMON2-MIB, which does not load under Debian's pyasn1; the test gives pysnmp
a stand-in RMON2-MIB holding that one type (a Gauge32) ahead of the others.

The expected models and severities are written from docs/events.md.

usage: conformance_test.py OTNSIM [unittest arguments]"""
import http.client
import json
import os
import socket
import sys
import tempfile
import unittest

from pysnmp.hlapi import (CommunityData, ContextData, Integer32, ObjectIdentity, ObjectType,
                          Unsigned32, setCmd)
from pysnmp.proto import rfc1905
from pysnmp.smi import builder

import pysnmp_mibs

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                "standard_views"))
import conformance_test as views  # noqa: E402  (the standard views' agent fixture)

ALARM = (1, 3, 6, 1, 2, 1, 118)
ITU = (1, 3, 6, 1, 2, 1, 121)
MODEL_ENTRY = ALARM + (1, 1, 2, 1)
ACTIVE_ENTRY = ALARM + (1, 2, 2, 1)
VARIABLE_ENTRY = ALARM + (1, 2, 3, 1)
CLEAR_ENTRY = ALARM + (1, 3, 2, 1)
ITU_ENTRY = ITU + (1, 1, 1, 1)
ITU_ACTIVE_ENTRY = ITU + (1, 2, 1, 1)
IF_INDEX = (1, 3, 6, 1, 2, 1, 2, 2, 1, 1)
IF_ADMIN_STATUS = (1, 3, 6, 1, 2, 1, 2, 2, 1, 7)
ALARM_ACTIVE_STATE = ALARM + (0, 2)
ALARM_CLEAR_STATE = ALARM + (0, 3)
NOT_WRITABLE = 17  # the error-status

# The alarm types of docs/events.md, by model index, and their severities
# (ItuPerceivedSeverity: critical 3, major 4, minor 5).
SEVERITY = {1: 3, 2: 4, 3: 5, 4: 4}

# alarmActiveVariableValueType: the column of the value of each type.
VALUE_COLUMN = {1: 4, 2: 5, 3: 6, 4: 7, 5: 9, 6: 8, 7: 10, 8: 11, 9: 12}

RMON2_STAND_IN = '''\
(Gauge32,) = mibBuilder.importSymbols("SNMPv2-SMI", "Gauge32")


class ZeroBasedCounter32(Gauge32):
    pass


mibBuilder.exportSymbols("RMON2-MIB", ZeroBasedCounter32=ZeroBasedCounter32)
'''

MODULES = ("ALARM-MIB", "ITU-ALARM-MIB")


class Oracle:
    """The compiled alarm modules: the object that defines an OID."""

    def __init__(self):
        self.stand_in = tempfile.TemporaryDirectory(prefix="otnsim-rmon2-")
        with open(os.path.join(self.stand_in.name, "RMON2-MIB.py"), "w",
                  encoding="ascii") as stream:
            stream.write(RMON2_STAND_IN)
        self.builder = builder.MibBuilder()
        self.builder.setMibSources(
            builder.DirMibSource(self.stand_in.name), *self.builder.getMibSources(),
            builder.DirMibSource(os.path.dirname(pysnmp_mibs.__file__)))
        self.builder.loadModules(*MODULES)
        self.objects = {}
        self.rows = {}
        MibScalar, MibTableColumn, MibTableRow = self.builder.importSymbols(
            "SNMPv2-SMI", "MibScalar", "MibTableColumn", "MibTableRow")
        for module in MODULES:
            for symbol in self.builder.mibSymbols[module].values():
                if isinstance(symbol, MibTableRow):
                    self.rows[tuple(symbol.getName())] = symbol
                elif isinstance(symbol, (MibScalar, MibTableColumn)):
                    self.objects[tuple(symbol.getName())] = symbol
        self.column_class = MibTableColumn

    def close(self):
        self.stand_in.cleanup()

    def find(self, oid):
        for length in range(len(oid) - 1, 0, -1):
            found = self.objects.get(oid[:length])
            if found is not None:
                return found
        return None

    def readable_columns(self, row_name):
        return sorted(name[-1] for name, symbol in self.objects.items()
                      if isinstance(symbol, self.column_class) and name[:-1] == row_name and
                      symbol.getMaxAccess() in ("readonly", "readwrite", "readcreate"))


class Agent(views.Agent):
    """The standard views' agent with the control API on loopback."""

    def __init__(self, lines, elements=1):
        self.control_port = self.tcp_port()
        super().__init__(list(lines) + ["control 127.0.0.1:%d" % self.control_port], elements)

    @staticmethod
    def tcp_port():
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
            probe.bind(("127.0.0.1", 0))
            return probe.getsockname()[1]

    def call(self, method, target, body=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.control_port,
                                                timeout=views.PATIENCE)
        try:
            connection.request(method, target, body=None if body is None else json.dumps(body),
                               headers={"Content-Type": "application/json"})
            answer = connection.getresponse()
            return answer.status, answer.read()
        finally:
            connection.close()

    def set_status(self, element, oid, value):
        error, status, _, _ = next(setCmd(
            self.engine, CommunityData(views.READ), self.target(element), ContextData(),
            ObjectType(ObjectIdentity(oid), value), lookupMib=False))
        if error:
            raise RuntimeError("set %r: %s" % (oid, error))
        return int(status)


def under(oid, root):
    return oid[:len(root)] == root


class AlarmConformanceTest(unittest.TestCase):
    """Two elements in a chain at profile 1, both serving every view."""

    @classmethod
    def setUpClass(cls):
        cls.oracle = Oracle()
        cls.agent = Agent(["elementProfile 1", "standardViews all,alarm", "topology chain"],
                          elements=2)

    @classmethod
    def tearDownClass(cls):
        cls.agent.close()
        cls.oracle.close()

    def walk_alarms(self, element):
        return self.agent.walk(element, ALARM) + self.agent.walk(element, ITU)

    def check_against_oracle(self, walked):
        """Every instance defined, readable, of its syntax and well indexed;
        the rows of each table's columns agree. Returns the rows by table."""
        tables = {}
        for oid, value in walked:
            symbol = self.oracle.find(oid)
            self.assertIsNotNone(symbol, "no alarm object for %s" % (oid,))
            name = tuple(symbol.getName())
            self.assertIn(symbol.getMaxAccess(), ("readonly", "readwrite", "readcreate"), name)
            syntax = symbol.getSyntax()
            self.assertEqual(syntax.tagSet, value.tagSet, "%s: %r" % (oid, value))
            try:
                syntax.clone(value)
            except Exception as error:  # pyasn1 raises its constraint errors
                self.fail("%s: %r outside %s: %s" % (oid, value, syntax.__class__.__name__, error))
            suffix = oid[len(name):]
            if not isinstance(symbol, self.oracle.column_class):
                self.assertEqual(suffix, (0,), oid)
                continue
            row = self.oracle.rows[name[:-1]]
            try:
                indices = row.getIndicesFromInstId(suffix)
            except Exception as error:
                self.fail("%s: bad index %s: %s" % (oid, suffix, error))
            self.assertEqual(len(indices), len(row.getIndexNames()), oid)
            tables.setdefault(name[:-1], {}).setdefault(suffix, {})[name[-1]] = value
        for row_name, rows in tables.items():
            readable = self.oracle.readable_columns(row_name)
            for suffix, columns in rows.items():
                if row_name == VARIABLE_ENTRY:
                    # The identifier, the type, and the one value of that type.
                    expected = sorted({2, 3, VALUE_COLUMN[int(columns[3])]})
                else:
                    expected = readable
                self.assertEqual(sorted(columns), expected, "%s %s" % (row_name, suffix))
        return tables

    def check_pointers(self, element, tables):
        """The pointers of the models and alarms name instances served."""
        pointers = []
        for row_name, column in ((MODEL_ENTRY, 7), (ITU_ENTRY, 5), (ACTIVE_ENTRY, 13),
                                 (ACTIVE_ENTRY, 14), (CLEAR_ENTRY, 10)):
            for columns in tables.get(row_name, {}).values():
                pointers.append(tuple(columns[column]))
        for pointer in pointers:
            got = self.agent.get(element, pointer)[0]
            self.assertNotIsInstance(got, (rfc1905.NoSuchObject, rfc1905.NoSuchInstance), pointer)

    def test_models_and_empty_lists_conform(self):
        tables = self.check_against_oracle(self.walk_alarms(1))
        models = tables[MODEL_ENTRY]
        self.assertEqual(sorted(models), [(0, m, s) for m in (1, 2, 3, 4) for s in (1, 2)])
        for (_, model, state), columns in models.items():
            self.assertEqual(tuple(columns[3]),
                             ALARM_CLEAR_STATE if state == 1 else ALARM_ACTIVE_STATE)
            self.assertEqual(tuple(columns[9]), IF_INDEX)
        self.assertEqual(sorted(tables[ITU_ENTRY]),
                         sorted((0, m, s) for m in SEVERITY for s in (1, SEVERITY[m])))
        for table in (ACTIVE_ENTRY, VARIABLE_ENTRY, ITU_ACTIVE_ENTRY):
            self.assertNotIn(table, tables)
        self.check_pointers(1, tables)

    def test_the_tables_refuse_writes(self):
        for oid, value in ((MODEL_ENTRY + (10, 0, 1, 1), Integer32(6)),
                           (ITU_ENTRY + (2, 0, 1, 3), Integer32(1)),
                           (ALARM + (1, 3, 1, 0), Unsigned32(5))):
            self.assertEqual(self.agent.set_status(1, oid, value), NOT_WRITABLE, oid)

    def admin(self, element, port, status):
        self.assertEqual(self.agent.set_status(
            element, IF_ADMIN_STATUS + (port,), Integer32(status)), 0)

    def test_alarms_conform_and_clear_into_the_history(self):
        # Element 1's first OTS and OSC (35, 39) lead to element 2's second
        # (36, 40): taken down, they leave element 2 without light there.
        for port in (35, 39):
            self.admin(1, port, 2)
        try:
            tables = self.check_against_oracle(self.walk_alarms(2))
            active = tables[ACTIVE_ENTRY]
            self.assertEqual(sorted(tuple(c[10]) for c in active.values()),
                             [IF_INDEX + (36,), IF_INDEX + (40,)])
            self.assertEqual(sorted(tables[ITU_ACTIVE_ENTRY]), sorted(active))
            for suffix, columns in active.items():
                self.assertEqual(tuple(columns[9]), ALARM_ACTIVE_STATE)
                self.assertEqual(tuple(columns[13]), MODEL_ENTRY + (3, 0, 1, 2))  # loss of signal
                rows = sorted(s for s in tables[VARIABLE_ENTRY] if s[1] == suffix[-1])
                self.assertEqual(len(rows), int(columns[8]))
                variables = [tuple(tables[VARIABLE_ENTRY][row][2]) for row in rows]
                self.assertEqual(variables[2:], [ACTIVE_ENTRY + (13,) + suffix,
                                                 ACTIVE_ENTRY + (10,) + suffix])
            stats = tables[ALARM + (1, 2, 4, 1)][(0,)]
            self.assertEqual((int(stats[1]), int(stats[2])), (2, 2))
            self.check_pointers(2, tables)
            self.assertNotIn(ACTIVE_ENTRY, self.check_against_oracle(self.walk_alarms(1)))
        finally:
            for port in (35, 39):
                self.admin(1, port, 1)
        tables = self.check_against_oracle(self.walk_alarms(2))
        self.assertNotIn(ACTIVE_ENTRY, tables)
        cleared = tables[CLEAR_ENTRY]
        self.assertEqual(sorted(tuple(c[8]) for c in cleared.values()),
                         [IF_INDEX + (36,), IF_INDEX + (40,)])
        for columns in cleared.values():
            self.assertEqual(tuple(columns[7]), ALARM_CLEAR_STATE)
            self.assertEqual(tuple(columns[10]), MODEL_ENTRY + (3, 0, 1, 1))
        self.check_pointers(2, tables)


class AlarmViewChoiceTest(unittest.TestCase):
    def test_all_leaves_the_alarm_view_out_and_an_element_takes_it_up(self):
        agent = Agent(["elementProfile 1", "standardViews all"], elements=2)
        try:
            self.assertEqual(agent.walk(1, ALARM), [])
            status, _ = agent.call("PUT", "/v1/elements/2/settings", {"standardViews": "alarm"})
            self.assertEqual(status, 200)
            status, body = agent.call("GET", "/v1/elements/2/settings")
            self.assertEqual(json.loads(body)["standardViews"], "alarm")
            self.assertEqual(len(agent.walk(2, MODEL_ENTRY)), 8 * 8)
            self.assertEqual(agent.walk(2, (1, 3, 6, 1, 2, 1, 2)), [])  # IF-MIB left
            self.assertEqual(agent.walk(1, ALARM), [])
        finally:
            agent.close()


if __name__ == "__main__":
    views.AGENT = sys.argv[1]
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
