#!/usr/bin/env python3
"""The walk against a stand-in program whose menus offer Quit: a run that
quits on the way is followed by a new run until every step is taken, and
the walk says how many steps it took and in how many runs."""

import os
import re
import subprocess
import sys
import tempfile

WALK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "walk.py")
STEPS = 40
SEED = 5

# Answers "/" with its menus (most of them quit), ends at a quit line and
# says what it did for any other; a Ctrl-C has nothing to cancel.
PROGRAM = r'''#!/usr/bin/env python3
import signal
import sys
signal.signal(signal.SIGINT, signal.SIG_IGN)  # the walk's Ctrl-Cs cancel nothing here
while True:
    line = sys.stdin.readline()
    if not line:
        break
    line = line.rstrip("\n")
    if line == "/":
        sys.stderr.write("/File/1 Typeset\n/File/2 Quit\n/File/3 Quit and save\n")
        sys.stderr.flush()
    elif line in ("/File/2", "/File/3", "/Quit"):
        break
    else:
        sys.stdout.write("did %s\n" % line)
        sys.stdout.flush()
'''


def main():
    with tempfile.TemporaryDirectory() as app:
        exe = os.path.join(app, "Kxset")
        with open(exe, "w") as f:
            f.write(PROGRAM)
        os.chmod(exe, 0o755)
        run = subprocess.run([sys.executable, WALK, "--app", app, "--program", "Kxset", "--seed", str(SEED),
                              "--steps", str(STEPS), "--step-seconds", "60", "--verbose"],
                             capture_output=True, text=True, timeout=600)
    out = run.stdout + run.stderr
    failures = []
    if run.returncode != 0:
        failures.append("exit status %d" % run.returncode)
    fed = [int(n) for n in re.findall(r"^ *(\d+)> ", out, re.M)]
    missing = sorted(set(range(1, STEPS + 1)) - set(fed))
    if missing:
        failures.append("steps never fed: %s" % missing)
    m = re.search(r"seed %d: (\d+) steps in (\d+) runs" % SEED, out)
    if not m:
        failures.append("no report of the steps in several runs")
    elif int(m.group(1)) != STEPS or int(m.group(2)) < 2:
        failures.append("reported %s steps in %s runs" % m.groups())
    quits = len(re.findall(r"^ *\d+> /File/[23]$", out, re.M))
    if m and quits + 1 < int(m.group(2)):
        failures.append("more runs (%s) than quits (%d) allow" % (m.group(2), quits))
    if failures:
        print("\n".join(failures))
        print(out[-4000:])
        return 1
    print("the walk took %s steps in %s runs" % m.groups())
    return 0


if __name__ == "__main__":
    sys.exit(main())
