#!/usr/bin/env python3
"""Writes cmake/KxStartText.ld: the functions a one-page run of Kxset
executes, which the linker then places together at the start of the
program's code.

    bench/starttext.py [--app build/app]

The programs' code is mapped from the file a page-sized piece at a time
as it is first executed (the kernel maps a few neighbouring pages with
each), so code spread over the whole program costs a page fault for
every piece that a start touches. Compiled with one section a function,
the functions listed here are linked one after the other, and a run's
start touches a few pieces instead of most of them. Run it again after
larger changes; a function no longer there is simply not found by the
linker, and one not listed is only placed with the rest of the code.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run as bench  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def executed(kxset, work):
    """The names, as in the symbol table, of every function of the
    program that a one-page run executes."""
    with open(os.path.join(work, "doc1.tex"), "w") as f:
        f.write(bench.document(1))
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"))
    # The first runs write the preferences, folder lists and recent
    # documents that a later one reads (the second finds a recent list to
    # sort).
    for _ in range(2):
        subprocess.run([kxset, "doc1.tex"], cwd=work, env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    out = os.path.join(work, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no",
                    "--callgrind-out-file=" + out, kxset, "doc1.tex"],
                   cwd=work, env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    names = set()
    with open(out) as f:
        for line in f:
            m = re.match(r"c?fn=\(\d+\) (\S+)", line)
            if m:
                names.add(m.group(1))
    symbols = subprocess.run(["nm", kxset], capture_output=True, text=True,
                             check=True).stdout
    functions = {l.split()[2] for l in symbols.splitlines()
                 if len(l.split()) == 3 and l.split()[1] in "tTwW"}
    found = names & functions
    # A constructor or destructor that the program calls by its complete
    # object name is compiled into the section of its base object name.
    for name in list(found):
        for whole, base in (("C1E", "C2E"), ("D1E", "D2E")):
            if whole in name:
                found.add(name.replace(whole, base))
    return sorted(found)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", default=os.path.join(ROOT, "build", "app"))
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        names = executed(os.path.join(os.path.abspath(args.app), "Kxset"), work)
    lines = ["/* Made by bench/starttext.py: the functions a one-page run of Kxset",
             "   executes, placed together before the rest of the code. */",
             "SECTIONS",
             "{",
             "  .text.kxstart :",
             "  {",
             "    *(.text.startup .text.startup.*)",
             # The C start files' and libc_nonshared's code is not in
             # sections of its own: the program's entry, _init's
             # neighbours and atexit would each take a piece of code of
             # their own elsewhere.
             "    *crt1.o(.text) *crti.o(.text) *crtbeginS.o(.text)",
             "    *libc_nonshared.a:*(.text)"]
    lines += ["    *(.text.%s)" % n for n in names if not n.startswith("_GLOBAL__sub_I")]
    lines += ["  }", "}", "INSERT BEFORE .text;", ""]
    with open(os.path.join(ROOT, "cmake", "KxStartText.ld"), "w") as f:
        f.write("\n".join(lines))
    print("%d functions" % len(names))


if __name__ == "__main__":
    main()
