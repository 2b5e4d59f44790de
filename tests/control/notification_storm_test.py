"""A notification storm end to end, inside the test's own network namespace:
1,000 elements in address mode at 20,000 linkDown a second for one second,
received on 127.0.0.1. Every datagram leaves from its element's address, the
elements share the total evenly, and the storm's state and /metrics count
what was sent. A storm in port mode leaves from each element's own port."""
import ipaddress
import socket
import sys
import time
import unittest

sys.path.insert(0, __file__.rsplit("/", 1)[0])
import agent as harness  # noqa: E402

BINARY = None
FIRST = ipaddress.IPv4Address("127.2.0.1")
ELEMENTS = 1000
RATE = 20000
# linkDown's OID (1.3.6.1.6.3.1.1.5.3) as snmpTrapOID.0's value carries it.
LINK_DOWN = bytes([0x06, 0x09, 0x2B, 0x06, 0x01, 0x06, 0x03, 0x01, 0x01, 0x05, 0x03])
# sysUpTime.0's name, then its TimeTicks tag.
UPTIME = bytes([0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x03, 0x00, 0x43])
COLD_START = bytes([0x06, 0x09, 0x2B, 0x06, 0x01, 0x06, 0x03, 0x01, 0x01, 0x05, 0x01])


def listener():
    """A trap listener with a receive buffer for the whole storm."""
    trap = harness.TrapListener()
    for option in (getattr(socket, "SO_RCVBUFFORCE", None), socket.SO_RCVBUF):
        if option is None:
            continue
        try:
            trap.socket.setsockopt(socket.SOL_SOCKET, option, 32 << 20)
            break
        except OSError:
            continue
    return trap


def uptime(message):
    """The TimeTicks of sysUpTime.0 in a notification."""
    at = message.index(UPTIME) + len(UPTIME)
    return int.from_bytes(message[at + 1:at + 1 + message[at]], "big")


def receive_storm(trap, seconds):
    """Every datagram until the storm has been quiet for a while."""
    got = []
    deadline = time.monotonic() + seconds + harness.PATIENCE
    while time.monotonic() < deadline:
        datagram = trap.receive(1.0)
        if datagram is None:
            if got:
                break
            continue
        got.append(datagram)
    return got


class NotificationStormTest(unittest.TestCase):
    def start(self, config, elements, trap):
        agent = harness.Agent(BINARY, config=config, elements=elements, trap_port=trap.port)
        self.addCleanup(agent.stop)
        agent.wait_serving()
        trap.drain(0.5)  # the start-up coldStarts
        return agent

    def test_each_element_storms_from_its_own_address_at_the_asked_rate(self):
        trap = listener()
        self.addCleanup(trap.close)
        agent = self.start("elementAddressing address\naddress %s\nthreads 2\n"
                           "notificationLimit 1\n" % FIRST,
                           ELEMENTS, trap)
        status, body, _ = agent.call("POST", "/v1/notifications/storm",
                                     {"elements": "1-%d" % ELEMENTS, "name": "linkDown",
                                      "rate": RATE, "seconds": 1})
        self.assertEqual(status, 200, body)
        self.assertTrue(body["active"])
        self.assertEqual((body["elements"], body["threads"], body["destinations"]),
                         ("1-1000", 2, 1))
        status, body, _ = agent.call("POST", "/v1/notifications/storm",
                                     {"elements": "1", "name": "coldStart", "rate": 1,
                                      "seconds": 1})
        self.assertEqual(status, 409, body)

        got = receive_storm(trap, 1)
        per_source = {}
        last_uptime = {}
        for message, (address, _) in got:
            self.assertIn(LINK_DOWN, message)
            per_source[address] = per_source.get(address, 0) + 1
            # Each element's notifications leave in order, with its own clock.
            self.assertGreaterEqual(uptime(message), last_uptime.get(address, 0))
            last_uptime[address] = uptime(message)
        elements = {str(FIRST + k) for k in range(ELEMENTS)}
        self.assertEqual(set(per_source) - elements, set(), "a datagram from a foreign address")

        # The elements' own budgets (one a second each, which their coldStart
        # took) do not hold a storm back.
        final = None
        deadline = time.monotonic() + harness.PATIENCE
        while time.monotonic() < deadline:
            final = agent.call("GET", "/v1/notifications/storm")[1]
            if not final["active"]:
                break
            time.sleep(0.1)
        self.assertFalse(final["active"])
        self.assertEqual(final["sent"] + final["missed"] + final["failed"], RATE)
        self.assertGreaterEqual(final["sent"], RATE * 0.9, final)
        self.assertEqual(final["failed"], 0)
        # Whatever the loopback lost, within a tolerance: the total, every
        # element, and each element's share of 20.
        self.assertGreaterEqual(len(got), RATE * 0.9)
        self.assertLessEqual(len(got), final["sent"])
        self.assertGreaterEqual(len(per_source), ELEMENTS * 0.99)
        self.assertLessEqual(max(per_source.values()), RATE // ELEMENTS)
        self.assertGreaterEqual(min(per_source.values()), RATE // ELEMENTS - 5)

        metrics = agent.call("GET", "/metrics")[1]
        self.assertIn("otnsim_storm_notifications_total %d\n" % final["sent"], metrics)
        self.assertIn("otnsim_storm_active 0\n", metrics)
        # A new storm may start once the last has ended, and DELETE stops it.
        status, body, _ = agent.call("POST", "/v1/notifications/storm",
                                     {"elements": "all", "name": "coldStart", "rate": 100,
                                      "seconds": 3600})
        self.assertEqual(status, 200, body)
        status, body, _ = agent.call("DELETE", "/v1/notifications/storm")
        self.assertEqual(status, 200, body)
        self.assertFalse(body["active"])
        self.assertGreater(body["missed"], 0)

    def test_in_port_mode_each_element_storms_from_its_own_port(self):
        trap = listener()
        self.addCleanup(trap.close)
        agent = self.start("", 4, trap)
        status, body, _ = agent.call("POST", "/v1/notifications/storm",
                                     {"elements": "2-4", "name": "coldStart", "rate": 30,
                                      "seconds": 1})
        self.assertEqual(status, 200, body)
        got = receive_storm(trap, 1)
        sources = {}
        for message, source in got:
            self.assertIn(COLD_START, message)
            sources[source] = sources.get(source, 0) + 1
        want = {("127.0.0.1", agent.snmp_port_of(k)): 10 for k in (2, 3, 4)}
        self.assertEqual(sources, want)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main()
