#!/usr/bin/env python3
"""Benchmarks of the Kx programs, run by hand (never by the tests).

Generates its own documents, runs the built programs on them and prints
pages per second, wall times and peak resident memory, each also as a
ratio to a fixed calibration loop timed in the same run, so that figures
from different machines can be compared.

    bench/run.py [--app build/app] [--repeat 3] [--only tex,mf,dvips,view,desktop,fonts,print]
"""
import argparse
import os
import random
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time
import unicodedata

WORDS = ("the of and a to in is was that for it as with be on not he by are "
         "this had at from but which or have an they his one all were her "
         "she there been if more when will would who so no typesetting "
         "paragraph document formula measure justified hyphenation margin "
         "alignment penalty glue kerning ligature baseline character font "
         "output page column section remark proof theorem example").split()


def calibration_seconds():
    """A fixed amount of integer work: the yardstick of this machine."""
    start = time.perf_counter()
    x = 0
    for i in range(3_000_000):
        x = (x * 1103515245 + 12345 + i) & 0x7FFFFFFF
    return time.perf_counter() - start


def paragraph(rng):
    words = [rng.choice(WORDS) for _ in range(rng.randint(60, 140))]
    words[0] = words[0].capitalize()
    if rng.random() < 0.3:
        k = rng.randrange(len(words))
        words[k] = "$a_{%d}+b^2\\le c$" % rng.randint(1, 9)
    return " ".join(words) + "."


def document(pages, seed=1):
    """About `pages` pages of ordinary paragraphs with sections."""
    rng = random.Random(seed)
    out = []
    for p in range(pages):
        if p % 4 == 0:
            out.append("\\section{Part %d}" % (p // 4 + 1))
        for _ in range(5):
            out.append(paragraph(rng))
            out.append("")
    out.append("\\bye")
    return "\n".join(out) + "\n"


# Words of French, German, Polish and Czech prose: most hold a letter
# beyond ASCII, as such text does.
ACCENTED = ("été déjà über Größe Straße naïve façade crème brûlée "
            "Müller fünf schön Mädchen Übung żółw łódź źródło ślad gęś "
            "przyjaciółka pięć Dvořák příliš žluťoučký kůň úpěl ďábelské "
            "ódy garçon où élève forêt Ärger Öl können während la et der die "
            "und się nie je to a le").split()


# The share of words from the accented ones that gives one character in
# ten beyond ASCII (spaces counted).
ORDINARY_SHARE = 0.25


def accented_document(pages, accents, seed=3, share=1.0):
    """About `pages` pages of prose in those words, a few in quotes and
    with dashes between clauses: with its letters and signs as typed
    (UTF-8), or each letter as the ASCII letter under its accent and the
    quotes and dashes as ligatures of ASCII (the same words and lines,
    with no byte beyond ASCII). With a `share` below 1 only that share of
    the words comes from the accented ones, the others from the English
    words above: ordinary prose of a letter in several languages."""
    rng = random.Random(seed)
    out = []

    def word():
        if share >= 1.0 or rng.random() < share:
            return rng.choice(ACCENTED)
        return rng.choice(WORDS)
    for p in range(pages):
        for _ in range(10):
            words = [word() for _ in range(rng.randint(60, 140))]
            for k in range(0, len(words) - 1, 12):
                words[k] = "\u201c%s\u201d" % words[k]
                words[k + 1] += " \u2013"
            text = " ".join(words) + "."
            if not accents:
                text = text.replace("\u201c", "``").replace("\u201d", "''").replace("\u2013", "--")
                text = unicodedata.normalize("NFD", text.replace("\u00df", "ss")
                                             .replace("\u0142", "l").replace("\u0141", "L"))
                text = "".join(c for c in text if not unicodedata.combining(c))
            out.append(text)
            out.append("")
    out.append("\\bye")
    return "\n".join(out) + "\n"


def run(cmd, cwd):
    """Runs a command; answers (wall seconds, peak resident KiB of it)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    start = time.perf_counter()
    done = subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    if done.returncode != 0:
        raise SystemExit("failed (%d): %s" % (done.returncode, " ".join(cmd)))
    return wall, max(peak, before)


def best(cmd, cwd, repeat):
    times = []
    for _ in range(repeat):
        times.append(run(cmd, cwd)[0])
    return min(times)


def peak_of(cmd, cwd):
    """Peak resident memory of one run in kilobytes. A process started
    from Python carries Python's own peak into its figure (the kernel
    keeps the largest resident size across exec), so the program is
    started and measured by /usr/bin/time when it is there."""
    if os.path.exists("/usr/bin/time"):
        out = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, cwd=cwd,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True)
        lines = out.stderr.strip().splitlines()
        return int(lines[-1]) if lines and lines[-1].isdigit() else 0
    probe = ("import resource,subprocess,sys;"
             "subprocess.run(sys.argv[1:],stdin=subprocess.DEVNULL,"
             "stdout=subprocess.DEVNULL,stderr=subprocess.DEVNULL);"
             "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    out = subprocess.run([sys.executable, "-c", probe] + cmd, cwd=cwd,
                         capture_output=True, text=True)
    return int(out.stdout.strip() or 0)


def pages_of(dvi):
    """The page count in a DVI file's postamble."""
    data = open(dvi, "rb").read()
    k = len(data) - 1
    while data[k] == 223:
        k -= 1
    post = int.from_bytes(data[k - 4:k], "big")
    return int.from_bytes(data[post + 27:post + 29], "big")


def bench_tex(app, work, repeat, cal, report):
    kxset = os.path.join(app, "Kxset")
    for pages in (1, 10, 100, 500, 2000):
        name = "doc%d.tex" % pages
        with open(os.path.join(work, name), "w") as f:
            f.write(document(pages))
        t = best([kxset, name], work, 1 if pages >= 500 else repeat)
        n = pages_of(os.path.join(work, "doc%d.dvi" % pages))
        report("tex %5d pages" % pages, t, cal,
               "%d pages, %.0f pages/s" % (n, n / t))
    # The same 200 pages of prose with its letters typed in UTF-8 and with
    # their ASCII letters alone: what the letters beyond ASCII cost, in
    # dense prose (nearly every word has one) and in ordinary prose (one
    # character in ten beyond ASCII). The two runs of a pair alternate.
    for label, share in (("accented", 1.0), ("ordinary", ORDINARY_SHARE)):
        names = {}
        for accents in (False, True):
            names[accents] = "%s%d" % (label, accents)
            with open(os.path.join(work, names[accents] + ".tex"), "w", encoding="utf-8") as f:
                f.write(accented_document(200, accents, share=share))
        times = {False: float("inf"), True: float("inf")}
        for _ in range(repeat):
            for accents in (False, True):
                times[accents] = min(times[accents], run([kxset, names[accents] + ".tex"], work)[0])
        for accents in (False, True):
            n = pages_of(os.path.join(work, names[accents] + ".dvi"))
            report("tex %d pages %s" % (n, ("%s, typed" % label) if accents else ("%s, in ASCII" % label)),
                   times[accents], cal, "%.0f pages/s" % (n / times[accents]))
        report("tex %s / ASCII" % label, None, cal, "%.2f times the time" % (times[True] / times[False]))
    peak = peak_of([kxset, "doc1.tex"], work)
    report("tex one-page peak memory", None, cal, "%.1f MB" % (peak / 1024))


# The guards of a one-page run, judged by bench_start: its time beside the
# empty program's on a calm machine, its own page faults (perf stat) and
# its system calls (strace -c).
GUARD_RATIO = 4.0
GUARD_FAULTS = 160
GUARD_CALLS = 160


def guard(value, limit):
    """What a guarded figure adds to its line: nothing within the limit."""
    try:
        over = float(value) > limit
    except ValueError:
        return ""
    return "  ** over the guard of %s **" % limit if over else ""


# The pages a one-page run writes beyond those the empty program writes
# (perf record of its page faults: the engine's arrays, the heap, the
# pages of the format and of the program's own data that it changes).
ONE_PAGE_FRESH_PAGES = 75

START_FLOOR_SOURCE = r"""
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
int main(int argc, char** argv) {
  int fd = open(argv[1], O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return 1;
  volatile const char* format =
      mmap(0, st.st_size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  if (format == MAP_FAILED) return 1;
  long page = sysconf(_SC_PAGESIZE), sum = 0;
  for (off_t at = 0; at < st.st_size; at += page) sum += format[at];
  long fresh = atol(argv[2]);
  volatile char* pages = mmap(0, fresh * page, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) return 1;
  for (long k = 0; k < fresh; ++k) pages[k * page] = (char)sum;
  return 0;
}
"""


def build_start_floor(app, work):
    """The least memory work of a one-page run: an empty program that
    reads every page of the format through a private mapping, as the run
    maps it, and writes as many fresh pages as the run writes beyond the
    empty program. What the run takes beyond this is its instructions and
    the program's code and data it maps."""
    source = os.path.join(work, "startfloor.c")
    with open(source, "w") as f:
        f.write(START_FLOOR_SOURCE)
    program = os.path.join(work, "startfloor")
    if subprocess.run(["cc", "-O2", "-o", program, source]).returncode != 0:
        return None
    fmt = os.path.join(app, "TeX", "Formats", "kxbasic.fmt")
    return [program, fmt, str(ONE_PAGE_FRESH_PAGES)]


def bench_start(app, work, repeat, cal, report):
    """A one-page run beside an empty dynamic C program, started in turns
    so that both see the same load; the run's page faults (by
    /usr/bin/time) and system calls (by strace -c) when those are there."""
    kxset = os.path.join(app, "Kxset")
    empty = os.path.join(work, "empty")
    with open(empty + ".c", "w") as f:
        f.write("int main(void) { return 0; }\n")
    if subprocess.run(["cc", "-O2", "-o", empty, empty + ".c"]).returncode != 0:
        print("start: no C compiler for the empty program")
        return
    floor = build_start_floor(app, work)
    one, none, least = [], [], []
    for _ in range(max(repeat, 10)):
        one.append(run([kxset, "doc1.tex"], work)[0])
        none.append(run([empty], work)[0])
        if floor:
            least.append(run(floor, work)[0])
    report("empty program", min(none), cal, "")
    ratio = min(one) / min(none)
    report("tex 1 page beside it", min(one), cal,
           "%.2f times the empty program%s" % (ratio, guard(ratio, GUARD_RATIO)))
    if least:
        report("its memory alone", min(least), cal,
               "%.2f times the empty program" % (min(least) / min(none)))
    if os.path.exists("/usr/bin/time"):
        # /usr/bin/time's count takes in the faults of its own child
        # between fork and exec, so the empty program's is given beside it.
        def faults(cmd):
            out = subprocess.run(["/usr/bin/time", "-f", "%R"] + cmd,
                                 cwd=work, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE,
                                 text=True).stderr.strip().splitlines()
            return out[-1] if out else "?"
        report("tex 1 page page faults", None, cal,
               "%s (the empty program %s)" % (faults([kxset, "doc1.tex"]),
                                              faults([empty])))
    if shutil.which("perf"):
        # The program's own faults, without those of a parent's child
        # before exec: the guarded figure.
        out = subprocess.run(["perf", "stat", "-x,", "-e", "page-faults", kxset, "doc1.tex"],
                             cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True).stderr
        found = re.search(r"^(\d+),+page-faults", out, re.M)
        own = found.group(1) if found else "?"
        report("tex 1 page own page faults", None, cal, own + guard(own, GUARD_FAULTS))
    if shutil.which("readelf"):
        # A library named here is mapped at every start (the mathematics
        # library was some ten page faults and eight system calls).
        out = subprocess.run(["readelf", "-d", kxset], capture_output=True,
                             text=True).stdout
        needed = re.findall(r"\(NEEDED\).*\[(.*)\]", out)
        report("tex shared libraries", None, cal, " ".join(needed))
    if shutil.which("strace"):
        trace = os.path.join(work, "calls.txt")
        subprocess.run(["strace", "-c", "-o", trace, kxset, "doc1.tex"],
                       cwd=work, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        total = [l for l in open(trace) if l.rstrip().endswith("total")]
        calls = total[-1].split()[3] if total else "?"
        report("tex 1 page system calls", None, cal, calls + guard(calls, GUARD_CALLS))


def bench_mf(app, work, repeat, cal, report, src):
    kxft = os.path.join(app, "Kxft")
    shutil.copy(src, work)
    for dpi, mode in ((300, "kxprinter"), (2400, None)):
        if mode:
            line = "\\mode:=%s; input kxdemo" % mode
        else:
            line = ("\\mode:=kxprinter; mag:=%s; input kxdemo" % (dpi / 300))
        with open(os.path.join(work, "mf%d.mf" % dpi), "w") as f:
            f.write("%s\n" % line)
        t = best([kxft, "mf%d.mf" % dpi], work, repeat)
        report("mf kxdemo %d dpi" % dpi, t, cal, "")


def bench_terminal(app, work, repeat, cal, report):
    """One long line typed at TeX's first prompt (INITEX) and at
    METAFONT's prompt for another file name: 100,000 and 200,000
    characters; the time must double, not grow fourfold."""
    kxset, kxft = os.path.join(app, "Kxset"), os.path.join(app, "Kxft")
    with open(os.path.join(work, "missing.mf"), "w") as f:
        f.write("input nothere\n")
    for what, cmd in (("tex", [kxset, "--ini"]), ("mf", [kxft, "--console", "missing.mf"])):
        times = []
        for length in (100000, 200000):
            line = ("x" * length + "\n").encode()
            best_t = None
            for _ in range(repeat):
                start = time.perf_counter()
                subprocess.run(cmd, cwd=work, input=line, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
                t = time.perf_counter() - start
                best_t = t if best_t is None else min(best_t, t)
            times.append(best_t)
            report("%s terminal line %d" % (what, length), best_t, cal, "")
        report("%s terminal line growth" % what, None, cal,
               "%.2f times for twice the line (1 to 2 is linear)" % (times[1] / times[0]))


def run_console(cmd, lines, cwd):
    """Runs a program in the console with menu lines on its input; answers
    the wall seconds."""
    start = time.perf_counter()
    done = subprocess.run(cmd + ["--console"], cwd=cwd, input=lines.encode(),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    if done.returncode != 0:
        raise SystemExit("failed (%d): %s" % (done.returncode, " ".join(cmd)))
    return wall


def bench_dvips(app, work, repeat, cal, report):
    """The PostScript converter on 10 and 100 pages of the kxbasic format,
    with its Type 1 fonts subset and sent."""
    kxset = os.path.join(app, "Kxset")
    for pages in (10, 100, 500):
        name = "ps%d" % pages
        with open(os.path.join(work, name + ".tex"), "w") as f:
            f.write(document(pages, seed=2))
        run([kxset, name + ".tex"], work)
        n = pages_of(os.path.join(work, name + ".dvi"))
        lines = "/Tools/DVIPS\n%s.dvi\n/Quit\n" % name
        t = min(run_console([kxset], lines, work) for _ in range(repeat))
        if not os.path.exists(os.path.join(work, name + ".ps")):
            raise SystemExit("no PostScript written for %s.dvi" % name)
        report("dvips %4d pages" % n, t, cal, "%.0f pages/s" % (n / t))


def typeset(kxset, folder, name, pages, seed):
    """Writes `document(pages, seed)` as NAME.tex in the folder, typesets
    it and answers the real page count of its DVI file."""
    with open(os.path.join(folder, name + ".tex"), "w") as f:
        f.write(document(pages, seed=seed))
    run([kxset, name + ".tex"], folder)
    return pages_of(os.path.join(folder, name + ".dvi"))


def console_peak(cmd, lines, cwd):
    """Peak resident memory in kilobytes of a console run with menu lines
    on its input, measured by /usr/bin/time; 0 without it."""
    if not os.path.exists("/usr/bin/time"):
        return 0
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd + ["--console"],
                         cwd=cwd, input=lines.encode(),
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    found = out.stderr.decode(errors="replace").strip().splitlines()
    return int(found[-1]) if found and found[-1].isdigit() else 0


def bench_dvips_scaling(app, work, repeat, cal, report):
    """The converter on about 5,000 pages (a DVI file of some 44 MB): pages
    a second and peak resident memory, which must not grow with the
    document (beside it the 500-page case's)."""
    kxset = os.path.join(app, "Kxset")
    folder = os.path.join(work, "scaling")
    os.makedirs(folder, exist_ok=True)
    name = "ps5000"
    n = typeset(kxset, folder, name, 9600, 2)
    lines = "/Tools/DVIPS\n%s.dvi\n/Quit\n" % name
    t = min(run_console([kxset], lines, folder) for _ in range(max(1, repeat // 2)))
    peak = console_peak([kxset], lines, folder)
    small = console_peak([kxset], "/Tools/DVIPS\nps500.dvi\n/Quit\n", work)
    report("dvips %d pages" % n, t, cal, "%.0f pages/s, peak %.1f MB (500-page case %.1f MB)"
           % (n / t, peak / 1024, small / 1024))


def bench_viewer(app, work, repeat, cal, report):
    """The previewer in the console: the first page of a DVI file of
    ordinary paragraphs shown (the file read, its fonts loaded, the page
    drawn), and each further page drawn by Next Page. The program's start
    and end are taken off by a run that only quits."""
    kxset = os.path.join(app, "Kxset")
    name = "view10"
    n = typeset(kxset, work, name, 10, 3)
    opening = "/View/View DVI File\n%s.dvi\n" % name
    turns = "/View/Next Page\n" * (n - 1)
    # The last page drawn is written once as a picture: the runs timed
    # below really draw.
    run_console([kxset], opening + turns + "/Picture last.png\n/Quit\n", work)
    if not os.path.exists(os.path.join(work, "last.png")):
        raise SystemExit("the previewer wrote no picture of %s.dvi" % name)

    def timed(lines):
        return min(run_console([kxset], lines, work) for _ in range(repeat))

    start = timed("/Quit\n")
    first = timed(opening + "/Quit\n")
    every = timed(opening + turns + "/Quit\n")
    report("view first page", first - start, cal,
           "file opened, fonts loaded, page drawn")
    report("view %d more pages" % (n - 1), every - first, cal,
           "%.1f ms a page" % ((every - first) * 1000 / max(1, n - 1)))


def start_display(work):
    """Starts Xvfb on a free display; answers (process, display name).
    The display stays as a desktop's does (-noreset): by default the server
    starts afresh each time its last client leaves (after each program
    timed and each of xdotool's questions), compiling its keyboard map
    again, and a program that connects meanwhile waits for that."""
    name = os.path.join(work, "display.txt")
    with open(name, "w") as out:
        server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(out.fileno()), "-screen", "0",
             "1280x1024x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(out.fileno(),),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        text = open(name).read().strip()
        if text:
            return server, ":" + text
        time.sleep(0.05)
    server.kill()
    raise SystemExit("Xvfb did not start")


# The floor of the desktop case: the simplest Qt Widgets program with a
# window like Kxset's (a menu bar of seven menus over an empty content),
# linked to Qt directly, shown and left running.
FLOOR_SOURCE = r"""
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QWidget>
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  for (const char* title : {"Floor", "File", "Edit", "TeX", "View", "Tools", "Help"})
    window.menuBar()->addMenu(title)->addAction("Item");
  window.setCentralWidget(new QWidget);
  window.resize(750, 530);
  window.show();
  return app.exec();
}
"""


def build_floor(work):
    """The floor program compiled against the Qt that pkg-config names;
    None when there is no compiler or no Qt to compile it with."""
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "Qt6Widgets"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           text=True) if shutil.which("pkg-config") else None
    if not flags or flags.returncode != 0 or not shutil.which("c++"):
        return None
    floor = os.path.join(work, "qtfloor")
    with open(floor + ".cpp", "w") as f:
        f.write(FLOOR_SOURCE)
    made = subprocess.run(["c++", "-O2", "-fPIC", "-o", floor, floor + ".cpp"]
                          + flags.stdout.split(), stderr=subprocess.DEVNULL)
    return floor if made.returncode == 0 else None


def until_mapped(cmd, work, env):
    """Seconds from a program's start until one of its windows is mapped
    (asked of xdotool in a loop), the program then ended. xdotool's own
    waiting polls twice a second: asked in a loop instead, each answer some
    milliseconds apart."""
    start = time.perf_counter()
    program = subprocess.Popen(cmd, cwd=work, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    while subprocess.run(["xdotool", "search", "--onlyvisible",
                          "--pid", str(program.pid)], env=env,
                         stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL).returncode != 0:
        if program.poll() is not None:
            raise SystemExit("%s ended before its window showed" % cmd[0])
    seconds = time.perf_counter() - start
    program.terminate()
    program.wait()
    return seconds


def bench_desktop(app, work, repeat, cal, report):
    """The desktop frontend's start: Kxset on a display of its own (Xvfb)
    from its start until its window is mapped, at least ten times. Beside
    it, in turns, the floor: a minimal Qt program with a menu bar, timed
    the same way, when it can be compiled here."""
    if not shutil.which("Xvfb") or not shutil.which("xdotool"):
        print("desktop: Xvfb or xdotool missing")
        return
    kxset = os.path.join(app, "Kxset")
    floor = build_floor(work)
    server, display = start_display(work)
    env = dict(os.environ, DISPLAY=display)
    env.pop("QT_QPA_PLATFORM", None)
    times, floors = [], []
    try:
        for _ in range(max(repeat, 10)):
            times.append(until_mapped([kxset], work, env))
            if floor:
                floors.append(until_mapped([floor], work, env))
    finally:
        server.terminate()
        server.wait()
    times.sort()
    floors.sort()
    report("desktop start", times[0], cal, "window mapped; median %.1f ms"
           % (times[len(times) // 2] * 1000))
    if floors:
        report("desktop floor", floors[0], cal,
               "a Qt window with a menu bar; median %.1f ms"
               % (floors[len(floors) // 2] * 1000))
    else:
        print("desktop floor: no compiler or Qt (pkg-config Qt6Widgets)")


def bench_fonts(app, work, repeat, cal, report, afm_folder):
    """The font tools: afm2tfm on every URW font, then TFtoPL and PLtoTF
    on what it made, and GFtoPK on the METAFONT case's 2400-dpi font."""
    kxft = os.path.join(app, "Kxft")
    afms = sorted(f for f in os.listdir(afm_folder) if f.endswith(".afm"))
    if not afms:
        print("fonts: no AFM files in %s" % afm_folder)
        return
    fonts = os.path.join(work, "fonts")
    os.makedirs(fonts, exist_ok=True)
    for f in afms:
        shutil.copy(os.path.join(afm_folder, f), fonts)
    t = best([kxft] + afms, fonts, repeat)
    report("afm2tfm %d fonts" % len(afms), t, cal,
           "%.1f ms a font" % (t * 1000 / len(afms)))
    tfms = sorted(f for f in os.listdir(fonts) if f.endswith(".tfm"))
    t = best([kxft] + tfms, fonts, repeat)
    report("tftopl %d fonts" % len(tfms), t, cal,
           "%.1f ms a font" % (t * 1000 / max(1, len(tfms))))
    pls = sorted(f for f in os.listdir(fonts) if f.endswith(".pl"))
    t = best([kxft] + pls, fonts, repeat)
    report("pltotf %d fonts" % len(pls), t, cal,
           "%.1f ms a font" % (t * 1000 / max(1, len(pls))))
    gfs = sorted(f for f in os.listdir(work) if f.endswith("gf"))
    for gf in gfs:
        t = best([kxft, gf], work, repeat)
        report("gftopk %s" % gf, t, cal, "")


def print_to_file(work):
    """Makes the preferences of $XDG_CONFIG_HOME name a local configuration
    that prints to a PDF file without the print dialog, through the printing
    session rather than the PostScript converter; answers the preferences
    file and its earlier bytes."""
    prefs = os.path.join(os.environ["XDG_CONFIG_HOME"], "Kxset.prefs")
    local = os.path.join(work, "print-local")
    with open(local, "w") as f:
        f.write("to_printer = false\nbypass_print_dialog = true\n")
    saved = open(prefs, "rb").read()
    text = re.sub(rb'199 "Local config file" "[^"]*"',
                  b'199 "Local config file" "' + local.encode() + b'"', saved)
    text = re.sub(rb'203 "Force non-PostScript\?" "[TF]"',
                  b'203 "Force non-PostScript?" "T"', text)
    with open(prefs, "wb") as f:
        f.write(text)
    return prefs, saved


def bench_print(app, work, repeat, cal, report):
    """Printing through the printing session (not the PostScript converter)
    of 500 pages of ordinary paragraphs to a PDF file, in the console (Print
    DVI File), where no other Kxset can take the print: pages a second and
    the file's size a page. The preferences name a local configuration
    that prints to a file without the print dialog."""
    kxset = os.path.join(app, "Kxset")
    name = "print500"
    with open(os.path.join(work, name + ".tex"), "w") as f:
        f.write(document(500, seed=2))
    run([kxset, name + ".tex"], work)
    prefs, saved = print_to_file(work)
    try:
        n = pages_of(os.path.join(work, name + ".dvi"))
        lines = "/File/Print DVI File\n%s.dvi\n/Quit\n" % name
        t = min(run_console([kxset], lines, work) for _ in range(repeat))
        pdf = os.path.join(work, name + ".pdf")
        if not os.path.exists(pdf):
            raise SystemExit("printing wrote no PDF file for %s.dvi" % name)
        size = os.path.getsize(pdf)
        report("print %d pages" % n, t, cal, "%.0f pages/s, %.1f KB a page"
               % (n / t, size / 1024 / n))
    finally:
        with open(prefs, "wb") as f:
            f.write(saved)


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", default=os.path.join(top, "build", "app"))
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--only", default="tex,mf,terminal,dvips,view,desktop,fonts,print")
    ap.add_argument("--afm", default="/usr/share/fonts/type1/urw-base35",
                    help="the folder of the AFM files of the fonts case")
    args = ap.parse_args()
    app = os.path.abspath(args.app)
    cal = min(calibration_seconds() for _ in range(3))
    print("calibration loop: %.3f s" % cal)

    def report(what, seconds, cal, extra):
        if seconds is None:
            print("%-28s %s" % (what, extra))
        else:
            print("%-28s %8.1f ms  %6.3f cal  %s" %
                  (what, seconds * 1000, seconds / cal, extra))

    only = set(args.only.split(","))
    with tempfile.TemporaryDirectory(prefix="kxbench-") as work:
        # The programs keep their preferences (recent documents and the
        # like) in the bench's own folder, so that the figures do not
        # depend on what was done with them on this machine before.
        os.environ["XDG_CONFIG_HOME"] = os.path.join(work, "config")
        if "tex" in only:
            bench_tex(app, work, args.repeat, cal, report)
            bench_start(app, work, args.repeat, cal, report)
        if "mf" in only:
            bench_mf(app, work, args.repeat, cal, report,
                     os.path.join(top, "data", "fonts", "mf", "kxdemo.mf"))
        if "terminal" in only:
            bench_terminal(app, work, args.repeat, cal, report)
        if "dvips" in only:
            bench_dvips(app, work, args.repeat, cal, report)
            bench_dvips_scaling(app, work, args.repeat, cal, report)
        if "view" in only:
            bench_viewer(app, work, args.repeat, cal, report)
        if "desktop" in only:
            bench_desktop(app, work, args.repeat, cal, report)
        if "fonts" in only:
            bench_fonts(app, work, args.repeat, cal, report, args.afm)
        if "print" in only:
            bench_print(app, work, args.repeat, cal, report)


if __name__ == "__main__":
    main()
