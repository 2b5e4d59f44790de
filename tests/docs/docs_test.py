#!/usr/bin/env python3
"""Runs the command blocks of one document and checks what they print.

    docs_test.py --repo ROOT --build-dir DIR [--lab] DOCUMENT

Every command block of the document carries one marker, right before it:
in Markdown an HTML comment line before the fence, in a manual page a roff
comment line right before `.nf` (or `.EX`):

    <!-- docs-test: run expect="TEXT" ... -->    .\\" docs-test: run expect="TEXT"
    <!-- docs-test: file name="NAME" -->
    <!-- docs-test: skip reason="WHY" -->

  run     the block is a bash script, run in a private network namespace of
          its own (tests/e2e/netns-run), where only loopback is up and every
          port the block names is free, from a scratch directory that holds a
          link to every top-level entry of the repository, with the built
          agent first on PATH. Options:
            expect="TEXT"   TEXT must occur in what it printed (repeatable)
            absent="TEXT"   TEXT must not occur in it (repeatable)
            status=N        its exit status (default 0)
            agent="ARGS"    `otnsim ARGS` is started first in the background,
                            and the block runs once it serves
            timeout=S       at most S seconds (default 120)
            lab             it uses podman: run only with --lab (the lab test)
  file    the block is written to the scratch directory as NAME, for the
          blocks after it
  skip    the block is not run here; the reason says why

Whatever a block leaves running is stopped when it ends: the block runs as
the leader of a process group of its own, and that group is killed by its
ID. A fence or `.nf` without a marker, a marker without a block, an unknown
word or a missing reason fails the test, naming the document and the line.
"""

import argparse
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

FENCE = re.compile(r"^(?P<indent> {0,3})(?P<fence>`{3,}|~{3,})(?P<info>.*)$")
MD_MARKER = re.compile(r"^\s*<!--\s*docs-test:(?P<words>.*?)-->\s*$")
ROFF_MARKER = re.compile(r'^\.\\"\s*docs-test:(?P<words>.*)$')
ROFF_BLOCK_START = (".nf", ".EX")
ROFF_BLOCK_END = (".fi", ".EE")
# The escapes a manual page's example may use, and what they stand for.
ROFF_ESCAPES = {"\\-": "-", "\\e": "\\", "\\(aq": "'", "\\(dq": '"', "\\&": "", "\\~": " "}

VERBS = {
    "run": {"expect", "absent", "status", "agent", "timeout", "lab"},
    "file": {"name"},
    "skip": {"reason"},
}


class DocumentError(Exception):
    """A fault of the document's markup, at a line."""

    def __init__(self, line, message):
        super().__init__(message)
        self.line = line


class Block:
    def __init__(self, line, verb, options, text):
        self.line = line  # of its opening fence or .nf
        self.verb = verb
        self.options = options  # name -> list of values
        self.text = text

    def one(self, name, default=None):
        values = self.options.get(name)
        return values[-1] if values else default


def parse_marker(line, words):
    try:
        tokens = shlex.split(words)
    except ValueError as error:
        raise DocumentError(line, f"marker cannot be read: {error}")
    if not tokens:
        raise DocumentError(line, "marker names no action (run, file or skip)")
    verb = tokens[0]
    if verb not in VERBS:
        raise DocumentError(line, f"marker action '{verb}' is not run, file or skip")
    options = {}
    for token in tokens[1:]:
        name, _, value = token.partition("=")
        if name not in VERBS[verb]:
            raise DocumentError(line, f"'{name}' is not an option of '{verb}'")
        options.setdefault(name, []).append(value)
    if verb == "skip" and not options.get("reason", [""])[0]:
        raise DocumentError(line, "a skipped block needs reason=\"...\"")
    if verb == "file" and not options.get("name", [""])[0]:
        raise DocumentError(line, "a file block needs name=\"...\"")
    return verb, options


def markdown_blocks(lines):
    blocks = []
    marker = None  # (line, verb, options) waiting for its fence
    number = 0
    while number < len(lines):
        text = lines[number]
        number += 1
        found = MD_MARKER.match(text)
        if found:
            if marker:
                raise DocumentError(marker[0], "marker without a block after it")
            marker = (number, *parse_marker(number, found.group("words")))
            continue
        fence = FENCE.match(text)
        if not fence:
            if marker and text.strip():
                raise DocumentError(marker[0], "marker without a block after it")
            continue
        opening = number
        indent = len(fence.group("indent"))
        mark = fence.group("fence")
        body = []
        while True:
            if number >= len(lines):
                raise DocumentError(opening, "block without its closing fence")
            text = lines[number]
            number += 1
            closing = FENCE.match(text)
            if (closing and closing.group("fence")[0] == mark[0]
                    and len(closing.group("fence")) >= len(mark) and not closing.group("info").strip()):
                break
            body.append(text[min(indent, len(text) - len(text.lstrip(" "))):])
        if not marker:
            raise DocumentError(opening, "block without a docs-test marker before it")
        blocks.append(Block(opening, marker[1], marker[2], "".join(l + "\n" for l in body)))
        marker = None
    if marker:
        raise DocumentError(marker[0], "marker without a block after it")
    return blocks


def roff_text(line, text):
    out = ""
    at = 0
    while at < len(text):
        if text[at] != "\\":
            out += text[at]
            at += 1
            continue
        for escape, meaning in ROFF_ESCAPES.items():
            if text.startswith(escape, at):
                out += meaning
                at += len(escape)
                break
        else:
            raise DocumentError(line, f"escape {text[at:at + 3]!r} is not one the examples may use")
    return out


def roff_blocks(lines):
    blocks = []
    number = 0
    while number < len(lines):
        text = lines[number]
        number += 1
        if text.split()[:1] and text.split()[0] in ROFF_BLOCK_START:
            opening = number
            previous = lines[opening - 2] if opening >= 2 else ""
            found = ROFF_MARKER.match(previous)
            if not found:
                raise DocumentError(opening, f"{text.split()[0]} block without a docs-test comment "
                                    "on the line before it")
            verb, options = parse_marker(opening - 1, found.group("words"))
            body = []
            while True:
                if number >= len(lines):
                    raise DocumentError(opening, "block without its .fi")
                text = lines[number]
                number += 1
                if text.split()[:1] and text.split()[0] in ROFF_BLOCK_END:
                    break
                body.append(roff_text(number, text) + "\n")
            blocks.append(Block(opening, verb, options, "".join(body)))
        elif ROFF_MARKER.match(text):
            following = lines[number] if number < len(lines) else ""
            if not (following.split()[:1] and following.split()[0] in ROFF_BLOCK_START):
                raise DocumentError(number, "marker without a .nf block right after it")
    return blocks


def scratch_directory(repo, build_dir):
    work = tempfile.mkdtemp(prefix="otnsim-docs.")
    for entry in sorted(os.listdir(repo)):
        if entry in (".git", "build"):
            continue
        os.symlink(os.path.join(repo, entry), os.path.join(work, entry))
    os.symlink(build_dir, os.path.join(work, "build"))
    # net-snmp's clients as Debian sets them up: no MIB modules loaded.
    os.makedirs(os.path.join(work, ".snmp"))
    with open(os.path.join(work, ".snmp", "snmp.conf"), "w") as conf:
        conf.write("mibs :\n")
    return work


def environment(work, build_dir):
    env = {name: value for name, value in os.environ.items()
           if name not in ("MIBS", "MIBDIRS", "MIBFILES", "PREFIX", "SNMP_PERSISTENT_FILE")}
    env.update({
        "PATH": build_dir + os.pathsep + env.get("PATH", "/usr/bin:/bin"),
        "BUILD_DIR": build_dir,
        "HOME": work,
        "TMPDIR": work,
        "SNMPCONFPATH": os.path.join(work, ".snmp"),
        "SNMP_PERSISTENT_DIR": os.path.join(work, ".snmp"),
    })
    return env


AGENT_PRELUDE = """otnsim {args} >.agent.out 2>.agent.err &
for _ in $(seq 1 200); do
  grep -q 'snmp init end' .agent.out 2>/dev/null && break
  sleep 0.1
done
grep -q 'snmp init end' .agent.out || {{ echo "docs-test: the agent did not start: $(cat .agent.err)"; exit 125; }}
"""


def stop_group(leader):
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(leader, sig)
        except ProcessLookupError:
            return
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            try:
                os.killpg(leader, 0)
            except ProcessLookupError:
                return
            time.sleep(0.05)


def run_block(block, work, env, netns_run):
    script = ""
    if block.one("agent") is not None:
        script += AGENT_PRELUDE.format(args=block.one("agent"))
    script += block.text
    timeout = float(block.one("timeout", "120"))
    output_path = os.path.join(work, ".block.out")
    with open(output_path, "wb") as output:
        process = subprocess.Popen([netns_run, "bash", "--noprofile", "--norc", "-c", script],
                                   cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=output,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        timed_out = False
        try:
            status = process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            timed_out = True
            status = None
        # What the block started in the background goes with it.
        stop_group(process.pid)
        if status is None:
            status = process.wait()
    with open(output_path, "rb") as output:
        printed = output.read().decode("utf-8", "replace")
    faults = []
    if timed_out:
        faults.append(f"did not end within {timeout:g} s")
    else:
        wanted = int(block.one("status", "0"))
        if status != wanted:
            faults.append(f"ended with status {status}, not {wanted}")
    for fragment in block.options.get("expect", []):
        if fragment not in printed:
            faults.append(f"printed no {fragment!r}")
    for fragment in block.options.get("absent", []):
        if fragment in printed:
            faults.append(f"printed {fragment!r}")
    return faults, printed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repo", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--lab", action="store_true",
                        help="run only the blocks marked lab (they use podman)")
    parser.add_argument("document")
    arguments = parser.parse_args()
    repo = os.path.realpath(arguments.repo)
    build_dir = os.path.realpath(arguments.build_dir)
    path = os.path.join(repo, arguments.document)
    name = arguments.document

    with open(path, encoding="utf-8") as document:
        lines = document.read().split("\n")
    try:
        blocks = roff_blocks(lines) if name.endswith(".8") else markdown_blocks(lines)
    except DocumentError as error:
        print(f"{name}:{error.line}: {error}")
        return 1

    netns_run = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "e2e", "netns-run")
    if arguments.lab and os.geteuid() != 0:
        print(f"SKIPPED: the lab blocks of {name} run podman as root (scripts/image's setup)")
        return 77
    if arguments.lab:
        # Where scripts/image leaves the image, linked into the scratch
        # directory before a block makes it.
        os.makedirs(os.path.join(repo, "build-image"), exist_ok=True)
    work = scratch_directory(repo, build_dir)
    env = environment(work, build_dir)
    failed = ran = skipped = 0
    try:
        for block in blocks:
            where = f"{name}:{block.line}"
            if block.verb == "skip":
                skipped += 1
                continue
            if block.verb == "file":
                with open(os.path.join(work, block.one("name")), "w", encoding="utf-8") as out:
                    out.write(block.text)
                continue
            if ("lab" in block.options) != arguments.lab:
                skipped += 1
                continue
            started = time.monotonic()
            faults, printed = run_block(block, work, env, netns_run)
            ran += 1
            took = time.monotonic() - started
            if faults:
                failed += 1
                print(f"FAIL {where}: the block " + "; ".join(faults))
                print("  the block:")
                print("".join("    " + l + "\n" for l in block.text.rstrip("\n").split("\n")), end="")
                print("  what it printed:")
                tail = printed.rstrip("\n").split("\n")[-40:]
                print("".join("    " + l + "\n" for l in tail), end="")
            else:
                print(f"ok   {where} ({took:.1f} s)")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    kind = "lab blocks" if arguments.lab else "blocks"
    print(f"{name}: {ran} {kind} run, {skipped} not run here, {failed} failed")
    if ran == 0 and arguments.lab:
        print("SKIPPED: no lab blocks in " + name)
        return 77
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
