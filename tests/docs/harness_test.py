#!/usr/bin/env python3
"""The docs test's harness on documents made to pass and to fail: it runs
what is marked and checks what it printed, stops what a block left running,
and fails on a block without a marker, a marker without a block, a skip
without a reason or an output that differs, naming the document and line.

    harness_test.py BUILD_DIR
"""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.realpath(__file__))
CASES = os.path.join(HERE, "cases")

# document, exit status, texts its report must hold
EXPECTED = [
    ("good.md", 0, ["ok   good.md:11 ", "ok   good.md:18 ", "good.md: 2 blocks run, 1 not run here, 0 failed"]),
    ("page.8", 0, ["ok   page.8:5 ", "page.8: 1 blocks run, 0 not run here, 0 failed"]),
    ("unmarked.md", 1, ["unmarked.md:8: block without a docs-test marker before it"]),
    ("unmarked.8", 1, ["unmarked.8:4: .nf block without a docs-test comment on the line before it"]),
    ("stray.md", 1, ["stray.md:3: marker without a block after it"]),
    ("noreason.md", 1, ["noreason.md:1: a skipped block needs reason=\"...\""]),
    ("differs.md", 1, ["FAIL differs.md:4: the block printed no 'goodbye'", "    hello",
                       "differs.md: 1 blocks run, 0 not run here, 1 failed"]),
]


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


def main():
    build_dir = sys.argv[1]
    faults = []
    with tempfile.TemporaryDirectory() as pids:
        env = dict(os.environ, DOCS_CASE_PIDS=pids)
        for document, status, texts in EXPECTED:
            run = subprocess.run([sys.executable, os.path.join(HERE, "docs_test.py"), "--repo", CASES,
                                  "--build-dir", build_dir, document],
                                 env=env, capture_output=True, text=True, timeout=300)
            report = run.stdout + run.stderr
            if run.returncode != status:
                faults.append(f"{document}: exit status {run.returncode}, not {status}:\n{report}")
            for text in texts:
                if text not in report:
                    faults.append(f"{document}: the report lacks {text!r}:\n{report}")
        with open(os.path.join(pids, "left")) as left:
            pid = int(left.read())
        if alive(pid):
            os.kill(pid, 9)
            faults.append(f"the process a block left running ({pid}) still runs after the test")
    for fault in faults:
        print("FAIL: " + fault)
    print(f"harness: {len(EXPECTED)} documents, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
