"""The real agent with its control API, for the end-to-end tests: started
on loopback with its notifications pointed at a listener on 127.0.0.1,
talked to with http.client and net-snmp's command-line clients."""
import http.client
import json
import os
import select
import shutil
import socket
import subprocess
import tempfile
import time

# Bounds a wait for something that should come at once; nothing is timed.
PATIENCE = 10.0

MARLIN = "marlin"
FULL_VIEW = "a quiet river flows by old stones"


def need_tool(name, package):
    """The path of the command `name`; a test without it fails naming the
    Debian package that brings it."""
    path = shutil.which(name)
    if path is None:
        raise AssertionError("%s not found: install the Debian package %s (scripts/test "
                             "installs it)" % (name, package))
    return path


def free_port(kind=socket.SOCK_STREAM, address="127.0.0.1"):
    with socket.socket(socket.AF_INET, kind) as probe:
        probe.bind((address, 0))
        return probe.getsockname()[1]


class TrapListener:
    """A UDP socket on 127.0.0.1 that the agent's trap rows point at."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind(("127.0.0.1", 0))
        self.port = self.socket.getsockname()[1]

    def receive(self, wait=PATIENCE):
        ready, _, _ = select.select([self.socket], [], [], wait)
        if not ready:
            return None
        return self.socket.recvfrom(2048)

    def drain(self, quiet=0.3):
        got = []
        while True:
            datagram = self.receive(quiet)
            if datagram is None:
                return got
            got.append(datagram)

    def close(self):
        self.socket.close()


class Agent:
    """One otnsim process. `config` is appended to a configuration whose
    communities are the built-in ones with the trap row on the listener."""

    def __init__(self, binary, config="", elements=3, control="127.0.0.1", token=None,
                 trap_port=None, extra_args=(), environment=None):
        self.work = tempfile.TemporaryDirectory(prefix="otnsim-control-")
        self.snmp_port = free_port(socket.SOCK_DGRAM)
        self.control_host = control
        self.control_port = free_port(socket.SOCK_STREAM, control)
        self.elements = elements
        self.token = token
        lines = [
            "community read marlin view 0x0000FFFF",
            "community trap marlin view 0x0000FFFF from 127.0.0.1",
            "community write marlin",
            'community read "%s"' % FULL_VIEW,
            'community write "%s"' % FULL_VIEW,
            "address 127.0.0.1",
            "port %d" % self.snmp_port,
            "trapPort %d" % (trap_port or free_port(socket.SOCK_DGRAM)),
            "elements %d" % elements,
            "elementAddressing port",
            "control %s:%d" % (control, self.control_port),
        ]
        if token is not None:
            lines.append("controlToken %s" % token)
        path = os.path.join(self.work.name, "otnsim.conf")
        with open(path, "w", encoding="ascii") as stream:
            stream.write("\n".join(lines) + "\n" + config)
        self.stdout = open(os.path.join(self.work.name, "stdout"), "w+b")
        self.stderr = open(os.path.join(self.work.name, "stderr"), "w+b")
        self.process = subprocess.Popen([binary, "--config", path, *extra_args],
                                        stdout=self.stdout, stderr=self.stderr, env=environment)
        self.connection = None

    def wait_serving(self):
        """Waits for "snmp init end" and a 200 from /healthz."""
        deadline = time.monotonic() + PATIENCE
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("the agent ended: " + self.output()[1])
            if b"snmp init end\n" in self.output_bytes()[0]:
                try:
                    if self.call("GET", "/healthz")[0] == 200:
                        return
                except OSError:
                    self.connection = None
            time.sleep(0.05)
        raise RuntimeError("the agent did not come up: " + self.output()[1])

    def output_bytes(self):
        self.stdout.flush()
        self.stderr.flush()
        with open(self.stdout.name, "rb") as out, open(self.stderr.name, "rb") as err:
            return out.read(), err.read()

    def output(self):
        out, err = self.output_bytes()
        return out.decode("latin-1"), err.decode("latin-1")

    def snmp_port_of(self, element):
        return self.snmp_port + element - 1

    # The control API.
    def call(self, method, target, body=None, headers=None, raw=False):
        """(status, decoded JSON or text, headers) over one kept connection."""
        if self.connection is None:
            self.connection = http.client.HTTPConnection(self.control_host, self.control_port,
                                                         timeout=PATIENCE)
        sent = dict(headers or {})
        if self.token is not None and "Authorization" not in sent:
            sent["Authorization"] = "Bearer " + self.token
        if body is not None and not isinstance(body, (bytes, str)):
            body = json.dumps(body)
            sent.setdefault("Content-Type", "application/json")
        try:
            self.connection.request(method, target, body=body, headers=sent)
            response = self.connection.getresponse()
            data = response.read()
        except (http.client.HTTPException, OSError):
            self.connection.close()
            self.connection = None
            raise
        if raw or not response.getheader("Content-Type", "").startswith("application/json"):
            return response.status, data.decode("utf-8", "replace"), response.headers
        return response.status, json.loads(data) if data else None, response.headers

    # net-snmp's clients, values only, numeric OIDs, no MIB files.
    def snmp(self, tool, element, *args, community=FULL_VIEW):
        command = [need_tool(tool, "snmp"), "-v2c", "-c", community, "-r", "0", "-t", "3", "-m",
                   "", "-On", "-Oe", "-Ot", "127.0.0.1:%d" % self.snmp_port_of(element), *args]
        done = subprocess.run(command, capture_output=True, text=True, timeout=PATIENCE * 2,
                              env=dict(os.environ, MIBS="", SNMPCONFPATH="/nonexistent"))
        if done.returncode != 0:
            raise AssertionError("%s failed: %s" % (" ".join(command), done.stderr))
        return done.stdout.strip()

    def snmp_value(self, element, oid):
        """The value snmpget prints for one instance (-Oqv)."""
        return self.snmp("snmpget", element, "-Oqv", oid)

    def stop(self):
        if self.connection is not None:
            self.connection.close()
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(PATIENCE)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.stdout.close()
        self.stderr.close()
        self.work.cleanup()
