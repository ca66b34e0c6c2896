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

The zeroed variables (.bss) that the run reads or writes are placed
together the same way, first after the initialised data: each page of
them costs a fresh page when first touched, and the ones a start uses
were spread over all of them. They are found by tracing the run's
memory accesses (valgrind's lackey), which takes a minute.
"""
import argparse
import bisect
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
    run_twice_first(kxset, work, env)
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


def run_twice_first(kxset, work, env):
    """The first runs write the preferences, folder lists and recent
    documents that a later one reads (the second finds a recent list to
    sort)."""
    for _ in range(2):
        subprocess.run([kxset, "doc1.tex"], cwd=work, env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def zeroed_range(kxset):
    """The address and size of the program's zeroed variables: its .bss
    section and the .bss.kxstart that an earlier list made."""
    out = subprocess.run(["readelf", "-SW", kxset], capture_output=True, text=True,
                         check=True).stdout
    spans = []
    for line in out.splitlines():
        m = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)", line)
        if m and m.group(1) in (".bss", ".bss.kxstart"):
            spans.append((int(m.group(2), 16), int(m.group(2), 16) + int(m.group(3), 16)))
    if not spans:
        raise SystemExit("no .bss section in %s" % kxset)
    low = min(s for s, _ in spans)
    return low, max(e for _, e in spans) - low


def zeroed_used(kxset, work):
    """The names of the zeroed variables (.bss) that a one-page run reads
    or writes, in the order of their addresses."""
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"))
    trace = os.path.join(work, "lackey.txt")
    subprocess.run(["valgrind", "--tool=lackey", "--trace-mem=yes", "--log-file=" + trace,
                    kxset, "doc1.tex"], cwd=work, env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    header = subprocess.run(["readelf", "-hW", kxset], capture_output=True, text=True,
                            check=True).stdout
    entry = int(re.search(r"Entry point address:\s+0x([0-9a-f]+)", header).group(1), 16)
    low, size = zeroed_range(kxset)
    symbols = []
    for line in subprocess.run(["nm", "-S", kxset], capture_output=True, text=True,
                               check=True).stdout.splitlines():
        f = line.split()
        if len(f) == 4 and f[2] in "bBu":
            at = int(f[0], 16)
            if low <= at < low + size:
                symbols.append((at, int(f[1], 16), f[3]))
    symbols.sort()
    starts = [at for at, _, _ in symbols]
    # Valgrind loads the program where it likes: the first instruction
    # executed below the dynamic loader (which it places at 0x4000000 and
    # above) is the program's entry point.
    base = None
    used = set()
    with open(trace) as f:
        for line in f:
            if line.startswith("I"):
                if base is None:
                    at = int(line[3:line.index(",")], 16)
                    if at < 0x4000000:
                        base = at - entry
                continue
            if base is None or line[1:2] not in ("L", "S", "M"):
                continue
            at = int(line[3:line.index(",")], 16) - base
            if not low <= at < low + size:
                continue
            k = bisect.bisect_right(starts, at) - 1
            if k >= 0 and at < symbols[k][0] + max(symbols[k][1], 1):
                used.add(symbols[k][2])
    return [name for _, _, name in symbols if name in used]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", default=os.path.join(ROOT, "build", "app"))
    args = parser.parse_args()
    kxset = os.path.join(os.path.abspath(args.app), "Kxset")
    with tempfile.TemporaryDirectory() as work:
        names = executed(kxset, work)
        variables = zeroed_used(kxset, work)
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
    lines += ["  }", "}", "INSERT BEFORE .text;", "",
              "/* The zeroed variables it uses, placed together after the",
              "   initialised data. */",
              "SECTIONS",
              "{",
              "  .bss.kxstart :",
              "  {",
              # The C library's variables that the program refers to
              # (stdout, environ), which the loader copies in.
              "    *(.dynbss)"]
    # Names with a version (stdout@GLIBC_2.2.5) are the C library's copied
    # variables, which .dynbss already holds; a linker script cannot name
    # them.
    lines += ["    *(.bss.%s)" % n for n in variables if "@" not in n]
    lines += ["  }", "}", "INSERT BEFORE .bss;", ""]
    with open(os.path.join(ROOT, "cmake", "KxStartText.ld"), "w") as f:
        f.write("\n".join(lines))
    print("%d functions, %d zeroed variables" % (len(names), len(variables)))


if __name__ == "__main__":
    main()
