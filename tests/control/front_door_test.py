#!/usr/bin/env python3
"""The control API's front door against the real agent: hostile and odd
requests, each with the status it gets, slow clients that hold only their
own connections, more connections than the cap; afterwards /healthz
answers and the agent still serves SNMP.

    front_door_test.py AGENT [unittest arguments]

The agent runs with its real limits (a 10 s head deadline, a 20 s body
deadline), so the slow cases run side by side: about 25 seconds in all.
Run it inside a private network namespace (tests/e2e/netns-run).
"""
import http.client
import io
import os
import select
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import agent as harness  # noqa: E402

AGENT = None
SYS_NAME = "1.3.6.1.2.1.1.5.0"
HEAD_LIMIT = 16 * 1024
BODY_LIMIT = 1024 * 1024
HEAD_DEADLINE = 10.0
BODY_DEADLINE = 20.0
CONNECTION_CAP = 128
# Bounds a wait for an answer that comes after a deadline.
LATE = 30.0


class _Kept(io.BytesIO):
    def close(self):
        pass  # http.client closes it after each answer; the next one is in it


class _Replay:
    """What a socket gave, as a socket to http.client: answers one by one."""

    def __init__(self, data):
        self.stream = _Kept(data)

    def makefile(self, *args, **kwargs):
        return self.stream


def answers(data, count):
    """The first `count` answers in `data`, as (status, headers, body)."""
    replay = _Replay(data)
    got = []
    for _ in range(count):
        response = http.client.HTTPResponse(replay)
        response.begin()
        got.append((response.status, response.headers, response.read()))
    return got


class FrontDoorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.agent = harness.Agent(AGENT, config="community trap marlin from none\n")
        cls.agent.wait_serving()

    @classmethod
    def tearDownClass(cls):
        cls.agent.stop()

    def connect(self):
        sock = socket.create_connection((self.agent.control_host, self.agent.control_port),
                                        timeout=LATE)
        self.addCleanup(sock.close)
        return sock

    def exchange(self, data):
        """Sends `data` (as far as the agent takes it) and reads until the
        agent closes."""
        sock = self.connect()
        try:
            sock.sendall(data)
        except (BrokenPipeError, ConnectionResetError):
            pass
        return self.read_to_end(sock)

    @staticmethod
    def read_to_end(sock):
        got = b""
        while True:
            try:
                piece = sock.recv(65536)
            except ConnectionResetError:
                return got
            if not piece:
                return got
            got += piece

    def assert_serving(self):
        # A connection of its own: a kept one may have passed its idle time.
        if self.agent.connection is not None:
            self.agent.connection.close()
            self.agent.connection = None
        status, answer, _ = self.agent.call("GET", "/healthz")
        self.assertEqual(status, 200, answer)
        self.assertTrue(self.agent.snmp_value(1, SYS_NAME).startswith('"'))

    def refusals(self):
        """otnsim_control_refused_total by cause, from /metrics."""
        if self.agent.connection is not None:
            self.agent.connection.close()
            self.agent.connection = None
        status, text, _ = self.agent.call("GET", "/metrics")
        self.assertEqual(status, 200, text)
        prefix = 'otnsim_control_refused_total{cause="'
        counts = {}
        for line in text.splitlines():
            if line.startswith(prefix):
                cause, value = line[len(prefix):].split('"} ')
                counts[cause] = int(value)
        return counts

    def test_each_hostile_request_gets_its_status(self):
        chunk = b"%x\r\n%s\r\n" % (64 * 1024, b" " * (64 * 1024))
        form = b"a" * 9000
        cases = [
            ("headers over the limit",
             b"GET /healthz HTTP/1.1\r\nX: " + b"a" * HEAD_LIMIT + b"\r\n\r\n",
             431, "over 16384 bytes"),
            ("many header lines",
             b"GET /healthz HTTP/1.1\r\n" + b"X-Line: 1\r\n" * 100_000 + b"\r\n",
             431, "over 16384 bytes"),
            ("a chunked body over 1 MiB",
             b"PUT /v1/elements/1/objects/" + SYS_NAME.encode() + b" HTTP/1.1\r\n"
             b"Transfer-Encoding: chunked\r\n\r\n" + chunk * 17 + b"0\r\n\r\n",
             413, "over 1048576 bytes"),
            ("a declared body over 1 MiB",
             b"PUT /v1/elements/1 HTTP/1.1\r\nContent-Length: %d\r\n\r\n" % (BODY_LIMIT + 1),
             413, "over 1048576 bytes"),
            ("a compressed body",
             b"PUT /v1/elements/1 HTTP/1.1\r\nContent-Encoding: gzip\r\n"
             b"Content-Length: 4\r\n\r\nabcd", 415, "Content-Encoding"),
            ("a form body over 8 KiB",
             b"POST /v1/elements/1/restart HTTP/1.1\r\nConnection: close\r\n"
             b"Content-Type: application/x-www-form-urlencoded\r\n"
             b"Content-Length: %d\r\n\r\n%s" % (len(form), form),
             413, "a form-encoded body is over 8192 bytes"),
            ("not HTTP", b"\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03" * 10,
             400, "could not be read"),
            ("a bodiless POST",
             b"POST /v1/elements/2/restart HTTP/1.1\r\nConnection: close\r\n\r\n",
             200, "restarted"),
        ]
        before = self.refusals()
        for name, data, status, reason in cases:
            with self.subTest(case=name):
                got, _, body = answers(self.exchange(data), 1)[0]
                self.assertEqual(got, status, body)
                self.assertIn(reason, body.decode())
        self.assert_serving()
        # The front door's own refusals, by cause (the form body is the
        # library's, answered after routing).
        after = self.refusals()
        self.assertEqual({cause: after[cause] - before[cause] for cause in after},
                         {"connections": 0, "head_too_large": 2, "body_too_large": 2,
                          "encoding": 1, "malformed": 1, "timeout": 0})

    def test_pipelined_requests_are_answered_in_order(self):
        body = b'{"type": "OCTET STRING", "value": {"text": "piped"}}'
        data = (b"GET /healthz HTTP/1.1\r\n\r\n"
                b"PUT /v1/elements/3/objects/" + SYS_NAME.encode() + b" HTTP/1.1\r\n"
                b"Content-Length: %d\r\n\r\n%s" % (len(body), body) +
                b"GET /nothing HTTP/1.1\r\n\r\n"
                b"GET /v1/elements/3/objects/" + SYS_NAME.encode() + b" HTTP/1.1\r\n"
                b"Connection: close\r\n\r\n")
        got = answers(self.exchange(data), 4)
        self.assertEqual([status for status, _, _ in got], [200, 200, 404, 200])
        self.assertIn(b'"piped"', got[3][2])
        self.assertEqual(got[0][1]["Keep-Alive"], "timeout=5, max=100000")
        self.assertEqual(self.agent.snmp_value(3, SYS_NAME), '"piped"')

    def test_slow_clients_delay_only_themselves(self):
        before = self.refusals()["timeout"]
        results = {}

        def slow_head(name, count):
            sock = self.connect()
            sock.sendall(b"GET /healthz HTTP/1.1\r\n")
            # A byte a second, past the deadline: progress does not extend it.
            for _ in range(count):
                time.sleep(1.0)
                try:
                    sock.sendall(b"X")
                except (BrokenPipeError, ConnectionResetError):
                    break
            results[name] = self.read_to_end(sock)

        def slow_body():
            sock = self.connect()
            sock.sendall(b"PUT /v1/elements/1 HTTP/1.1\r\nContent-Length: 100\r\n\r\n")
            for _ in range(int(BODY_DEADLINE) + 2):
                time.sleep(1.0)
                try:
                    sock.sendall(b" ")
                except (BrokenPipeError, ConnectionResetError):
                    break
            results["body"] = self.read_to_end(sock)

        threads = [threading.Thread(target=slow_head, args=("loris%d" % i, 3))
                   for i in range(8)]
        threads.append(threading.Thread(target=slow_head,
                                        args=("head", int(HEAD_DEADLINE) + 2)))
        threads.append(threading.Thread(target=slow_body))
        for thread in threads:
            thread.start()
        time.sleep(0.5)
        # Ten held connections, more than the eight workers; each call here
        # is answered while they are held.
        for _ in range(5):
            self.assert_serving()
            self.assertEqual(results, {}, "no slow client was answered yet")
            time.sleep(0.5)
        for thread in threads:
            thread.join(LATE + BODY_DEADLINE)
        for name in ["head", "body"] + ["loris%d" % i for i in range(8)]:
            with self.subTest(client=name):
                status, _, body = answers(results[name], 1)[0]
                self.assertEqual(status, 408, body)
                self.assertIn("did not come within", body.decode())
        self.assert_serving()
        self.assertEqual(self.refusals()["timeout"] - before, len(threads))

    def test_connections_over_the_cap_are_closed_at_once(self):
        before = self.refusals()["connections"]
        held = [self.connect() for _ in range(CONNECTION_CAP + 20)]
        # Those over the cap are closed by the agent without a byte; the rest
        # stay open, with nothing to read.
        time.sleep(0.5)
        ready, _, _ = select.select(held, [], [], 0)
        closed = sum(1 for sock in ready if sock.recv(1) == b"")
        self.assertGreaterEqual(closed, 20)
        self.assertLessEqual(closed, 20 + 2)  # the harness's own kept connection, if any
        for sock in held:
            sock.close()
        deadline = time.monotonic() + harness.PATIENCE
        while True:
            try:
                self.assert_serving()
                break
            except (OSError, http.client.HTTPException):
                self.agent.connection = None
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        self.assertEqual(self.refusals()["connections"] - before, closed)


if __name__ == "__main__":
    AGENT = sys.argv[1]
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
