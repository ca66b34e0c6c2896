#!/usr/bin/env python3
"""Random walks through the programs' menus in the console.

Each walk starts one program (Kxset, Kxft or Kxweb) in the console frontend
on a folder of small documents, sound and damaged (documents.py), and feeds
it one input line at a time: menu lines chosen from the menus the program
lists itself (a "/" line lists them), the answers its dialogs, file
dialogs, print questions and terminal prompts ask for (values, "#N VALUE"
lines, Cancel, a name that is not there, a folder, an empty line), and now
and then a line that belongs to no prompt. A step ends when the program
waits for input again; a step that does not end within its time is a hang.

A walk fails on a crash, a sanitizer report, a hang, or an exit status
other than 0 and 1 (1 being a failed run or a cancelled dialog, which the
walk causes often). A failure prints the seed, the lines that were fed (as
a script to rerun without the walker) and the end of the output; the same
--program, --seed and --steps repeat the walk.

    tests/walk/walk.py --app build-sanitize/app                 # the default walks
    tests/walk/walk.py --app build-sanitize/app --walks 30 --steps 200 --seed random
    tests/walk/walk.py --app build/app --program Kxft --seed 17 --steps 40 --keep
"""

import argparse
import os
import random
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import documents  # noqa: E402

PROGRAMS = ("Kxset", "Kxft", "Kxweb")

# The documents each program's file dialogs are given, beside some that
# are not there, a folder and the empty answer.
DOCS = {
    "Kxset": ["doc.tex", "bad.tex", "links.dvi", "other.dvi", "fonts.dvi", "cut.dvi", "damaged.dvi",
              "empty.dvi", "page.ps", "notes.txt", "fig.eps"],
    "Kxft": ["walk.mf", "bad.mf", "walk.pl", "bad.pl", "walk.vpl", "walk.afm", "cut.300gf",
             "damaged.tfm", "kxwalkbad.300pk", "kxwalkcut.300pk", "walk.tfm", "walk.300gf"],
    "Kxweb": ["doc.tex", "bad.tex", "notes.txt"],
}
ODD_FILES = ["nothere.tex", "sub", "/dev/null", "away.eps", "folder.eps", "../outside.eps", ""]

# Lines a terminal prompt of TeX or METAFONT (or a tool's question) is
# given.
TERMINAL_ANSWERS = ["", "x", "q", "s", "r", "h", "1", "5", "i\\relax", "I;", "e", "\\end", "\\bye",
                    "end", "-2", "2:1,2", "1-2", "\\showlists", "show x;", "?", "nothere"]

# Values for text fields and print questions.
FIELD_VALUES = ["", "1", "2", "0", "-1", "9999", "3-1", "abc", "1,2", "0.5", "x" * 300, "99999999999"]

# The marks of a sanitizer's report in the output.
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                   "ERROR: UndefinedBehaviorSanitizer", "AddressSanitizer:DEADLYSIGNAL")

# The share of steps in which a Ctrl-C follows the menu line.
INTERRUPTS = 0.05

# Exit statuses the sanitizers give, so that their reports are told from a
# failed run's status 1.
ASAN_EXIT, UBSAN_EXIT = 86, 87

SYSCALL_READ, SYSCALL_POLL, SYSCALL_PPOLL, SYSCALL_PSELECT, SYSCALL_SELECT = 0, 7, 271, 270, 23

# The variable that marks a walk's processes (its value: the work folder).
WALK_MARK = "KX_WALK_WORK"

# The print routes: what the print dialogs are given most of the time, so
# that walks print to a PDF file, choose page lists and make links.
PRINT_PAGES = ["1", "2", "1-2", "2-1", "all", "3", "0"]
PRINT_OPTIONS = ["-z", "-pp1,2", "-pp2-1", "-z -pp1", "-A", "-B", "-n1", "-l1", "-p2", "-z -r"]
PDF_NAMES = ["out.pdf", "links.pdf", "sub/out.pdf", "folder.eps", "nothere/out.pdf", ""]

DIALOG_LINE = re.compile(r"^\[.*\]( \d+=.*)?$")
ITEM_LINE = re.compile(r"^\s*#(\d+) (.*)$")


class Failure(Exception):
    pass


class AwakeClock:
    """Seconds that the walker itself was running: a gap between two
    readings longer than PAUSE (the machine paused or starved every
    process) does not count, so that a stalled machine is not taken for a
    hung program. The loops that read it do so many times a second."""

    PAUSE = 2.0

    def __init__(self):
        self.last = time.monotonic()
        self.awake = 0.0

    def __call__(self):
        now = time.monotonic()
        gap = now - self.last
        self.last = now
        if gap < self.PAUSE:
            self.awake += gap
        return self.awake


clock = AwakeClock()


class Output:
    """Standard output and error of the program, read as they come."""

    def __init__(self, proc):
        self.lock = threading.Lock()
        self.chunks = []  # (stream, text)
        self.changed = time.monotonic()
        self.threads = [threading.Thread(target=self._read, args=(proc.stdout, "out"), daemon=True),
                        threading.Thread(target=self._read, args=(proc.stderr, "err"), daemon=True)]
        for t in self.threads:
            t.start()

    def _read(self, stream, tag):
        while True:
            data = os.read(stream.fileno(), 65536)
            if not data:
                return
            with self.lock:
                self.chunks.append((tag, data.decode("utf-8", "replace")))
                self.changed = time.monotonic()

    def mark(self):
        with self.lock:
            return len(self.chunks)

    def since(self, mark, tag=None):
        with self.lock:
            return "".join(t for s, t in self.chunks[mark:] if s == tag or (tag is None and s != "in"))

    def transcript(self):
        """The output with the lines fed between, as they came."""
        with self.lock:
            return "".join(t for _, t in self.chunks)

    def all(self):
        return self.since(0)

    def join(self, timeout):
        for t in self.threads:
            t.join(timeout)


def waiting_for_input(pid):
    """True when the program's main thread waits in a read of standard
    input or a poll that includes it."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            fields = f.read().split()
    except OSError:
        return False
    if not fields or fields[0] == "running":
        return False
    try:
        nr = int(fields[0])
        args = [int(a, 16) for a in fields[1:7]]
    except ValueError:
        return False
    if nr == SYSCALL_READ:
        return args[0] == 0
    if nr in (SYSCALL_POLL, SYSCALL_PPOLL):
        try:
            with open("/proc/%d/mem" % pid, "rb") as mem:
                mem.seek(args[0])
                data = mem.read(8 * max(1, min(args[1], 8)))
        except (OSError, OverflowError, ValueError):
            return False
        return any(int.from_bytes(data[i:i + 4], "little", signed=True) == 0 for i in range(0, len(data), 8))
    if nr in (SYSCALL_SELECT, SYSCALL_PSELECT):
        try:
            with open("/proc/%d/mem" % pid, "rb") as mem:
                mem.seek(args[1])
                return bool(mem.read(1)[0] & 1)
        except (OSError, OverflowError, ValueError, IndexError):
            return False
    return False


def pipe_empty(fd):
    import fcntl
    import termios
    buf = bytearray(4)
    try:
        fcntl.ioctl(fd, termios.FIONREAD, buf)
    except OSError:
        return True
    return int.from_bytes(buf, "little") == 0


class Walk:
    def __init__(self, args, program, seed, steps, work):
        self.args = args
        self.program = program
        self.seed = seed
        self.steps = steps
        self.work = work
        self.docs = os.path.join(work, "docs")
        self.rng = random.Random("%s:%s" % (program, seed))
        self.fed = []  # (step, line)
        self.menus = []  # the lines that choose each menu item
        self.proc = None
        self.out = None
        self.earlier = []  # the output of the runs before this one
        self.runs = 0  # the program's runs: a Quit chosen on the way ends one
        self.done = 0  # the steps taken
        self.run_start = 0  # where the lines fed to this run start in self.fed

    # ---- the program ----

    def environment(self):
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        home = os.path.join(self.work, "home")
        os.makedirs(home, exist_ok=True)
        env["HOME"] = home
        env["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
        env["TMPDIR"] = os.path.join(self.work, "tmp")
        os.makedirs(env["TMPDIR"], exist_ok=True)
        # Each walk's programs listen for other starts of themselves in a
        # runtime folder of its own, apart from any other run.
        env["XDG_RUNTIME_DIR"] = os.path.join(self.work, "runtime")
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        env["VISUAL"] = env["EDITOR"] = "true"
        # Every process the walk starts, and every one they start, carries
        # the walk's mark: those still there at its end are found by it.
        env[WALK_MARK] = self.work
        asan = env.get("ASAN_OPTIONS", "detect_leaks=1:allocator_may_return_null=1")
        env["ASAN_OPTIONS"] = asan + ":exitcode=%d" % ASAN_EXIT
        ubsan = env.get("UBSAN_OPTIONS", "halt_on_error=1:print_stacktrace=1")
        env["UBSAN_OPTIONS"] = ubsan + ":exitcode=%d" % UBSAN_EXIT
        return env

    def start(self):
        if not self.runs:
            documents.write_all(self.docs, self.args.app)
        if self.out:
            self.earlier.append(self.out)
            self.run_start = len(self.fed)
        exe = os.path.join(self.args.app, self.program)
        self.proc = subprocess.Popen([exe, "--console"], cwd=self.docs, env=self.environment(),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     start_new_session=True)
        self.out = Output(self.proc)
        self.runs += 1

    def transcript(self):
        """The output of every run of the walk, the lines fed between."""
        return "".join(out.transcript() for out in self.earlier + [self.out] if out)

    def feed(self, step, line):
        self.fed.append((step, line))
        with self.out.lock:
            self.out.chunks.append(("in", "\n%3d> %s\n" % (step, line)))
        if self.args.verbose:
            print("  %3d> %s" % (step, line[:120]), flush=True)
        try:
            self.proc.stdin.write(line.encode() + b"\n")
            self.proc.stdin.flush()
        except (BrokenPipeError, OSError):
            pass

    def settle(self, step, what):
        """Waits until the program waits for input again (or has ended)."""
        limit = clock() + self.args.step_seconds
        idle_since = None
        fd = self.proc.stdin.fileno()
        while clock() < limit:
            if self.proc.poll() is not None:
                return False
            if pipe_empty(fd) and waiting_for_input(self.proc.pid):
                now = time.monotonic()
                if idle_since is None or self.out.changed > idle_since:
                    idle_since = now
                elif now - idle_since >= 0.15:
                    return True
            else:
                idle_since = None
            time.sleep(0.03)
        raise Failure("hang: step %d (%s) did not end within %d s" % (step, what, self.args.step_seconds))

    def interrupt(self, step):
        """Ctrl-C a moment after the line: the console's cancel, in the
        middle of whatever the line started."""
        time.sleep(self.rng.random() * 0.5)
        self.fed.append((step, "<Ctrl-C>"))
        with self.out.lock:
            self.out.chunks.append(("in", "\n%3d> <Ctrl-C>\n" % step))
        try:
            os.kill(self.proc.pid, signal.SIGINT)
        except OSError:
            pass

    def list_menus(self):
        mark = self.out.mark()
        self.feed(0, "/")
        self.settle(0, "the menus' list")
        for line in self.out.since(mark, "err").splitlines():
            m = re.match(r"^(/[^ ]+/\d+(?:/\d+)?) (.*)$", line)
            if m:
                self.menus.append((m.group(1), m.group(2)))
        if not self.menus:
            raise Failure("the program listed no menu items for the line \"/\"")

    # ---- choices ----

    def choose_menu_line(self):
        r = self.rng.random()
        if r < 0.03:
            return self.rng.choice(["/NoSuchMenu/Item", "no slash", "/File/99", "/", "/Picture shot.png"])
        # Items that open a dialog (their text ends in an ellipsis) open
        # documents and set options: a quarter of the steps choose one.
        dialogs = [m for m in self.menus if m[1].endswith(("\u2026", "..."))]
        line, text = self.rng.choice(dialogs if dialogs and self.rng.random() < 0.25 else self.menus)
        while "quit" in text.lower() and self.rng.random() < 0.9:
            line, text = self.rng.choice(self.menus)
        return line

    def file_answer(self):
        r = self.rng.random()
        if r < 0.7:
            return self.rng.choice(DOCS[self.program])
        return self.rng.choice(ODD_FILES)

    def print_answer(self, items):
        """A line that takes a print dialog to one of its routes: a PDF
        file as the destination, a page list, hypertext or other
        converter options; None for a dialog without such items."""
        choices = []
        for number, desc in items:
            d = desc.strip()
            low = d.lower()
            if d.startswith("[ ] PDF file") or d.startswith("[x] PDF file"):
                choices.append("#%s %s" % (number, self.rng.choice(["1", "1", "0"])))
            elif low.startswith("print to:"):
                m = re.search(r"\(([^()]*)\)$", d)
                forms = m.group(1).split(", ") if m else ["PDF file"]
                choices.append("#%s %s" % (number, self.rng.choice(forms + ["PDF file"])))
            elif low.startswith("pdf file:"):
                choices.append("#%s %s" % (number, self.rng.choice(PDF_NAMES)))
            elif low.startswith("pages:") or low.startswith("first page") or low.startswith("final page"):
                choices.append("#%s %s" % (number, self.rng.choice(PRINT_PAGES)))
            elif "options" in low and ('""' in d or low.endswith('"')):
                choices.append("#%s %s" % (number, self.rng.choice(PRINT_OPTIONS)))
            elif d == '""' or (d.startswith('"') and d.endswith('"')):
                choices.append("#%s %s" % (number, self.rng.choice(PRINT_OPTIONS)))
            elif "-z  hypertext" in d:
                m = re.search(r"(\d+)=-z ", d)
                pp = re.search(r"(\d+)=-pp", d)
                picks = [g.group(1) for g in (m, pp) if g]
                if picks:
                    choices.append("#%s %s" % (number, self.rng.choice(picks)))
        return self.rng.choice(choices) if choices else None

    def dialog_answer(self, items):
        """A line for an open dialog, or None to leave it to its default
        button (the next menu line presses it)."""
        if items and self.rng.random() < 0.45:
            line = self.print_answer(items)
            if line is not None:
                return line
        r = self.rng.random()
        if r < 0.15:
            return None
        if r < 0.25:
            return ""
        if r < 0.35:
            return "#%d %s" % (self.rng.choice([0, 999, 1]), self.rng.choice(["x", ""]))
        if not items:
            return None
        number, desc = self.rng.choice(items)
        desc = desc.strip()
        if desc.startswith("[ ]") or desc.startswith("[x]") or desc.startswith("[X]"):
            return "#%s %s" % (number, self.rng.choice(["1", "0", ""]))
        if desc.startswith("( )") or desc.startswith("(*)"):
            return "#%s 1" % number
        m = re.match(r"^(-?\d+) \((-?\d+)\.\.(-?\d+)\)", desc)
        if m:
            lo, hi = int(m.group(2)), int(m.group(3))
            return "#%s %d" % (number, self.rng.choice([lo, hi, self.rng.randint(lo, hi), hi + 1, lo - 1]))
        choices = re.findall(r"(\d+)=", desc)
        if choices:
            return "#%s %s" % (number, self.rng.choice(choices + ["0", str(len(choices) + 1)]))
        return "#%s %s" % (number, self.rng.choice(FIELD_VALUES + self.docs_names()))

    def docs_names(self):
        return DOCS[self.program][:3]

    # ---- the walk ----

    def what_it_asks(self, mark):
        """What the program waits for, judged from its output since `mark`:
        ("file", prompt), ("question", prompt), ("dialog", items),
        ("terminal", prompt) or ("command", None)."""
        err = self.out.since(mark, "err")
        out = self.out.since(mark, "out")
        last_err = err.rsplit("\n", 1)[-1]
        if last_err.endswith(": "):
            # The print dialog and Page Setup ask their questions one a
            # line after their heading; other prompts are file dialogs'.
            asked = err.rsplit("\n", 8)
            if any(l.startswith('Print "') or l == "Page Setup" for l in asked):
                return ("question", last_err)
            return ("file", last_err)
        lines = err.splitlines()
        for k in range(len(lines) - 1, -1, -1):
            if DIALOG_LINE.match(lines[k]):
                items = []
                for line in lines[k + 1:]:
                    m = ITEM_LINE.match(line)
                    if m:
                        items.append((m.group(1), m.group(2)))
                after = [l for l in lines[k + 1:] if not ITEM_LINE.match(l)]
                if not any(l.startswith("Dialog cancelled") for l in after):
                    return ("dialog", items or self.last_items.get(lines[k], []))
                break
        tail = out[-200:]
        if tail and not tail.endswith("\n"):
            return ("terminal", tail.rsplit("\n", 1)[-1])
        return ("command", None)

    def remember_items(self, mark):
        lines = self.out.since(mark, "err").splitlines()
        current = None
        for line in lines:
            if DIALOG_LINE.match(line):
                current = line
            elif current and ITEM_LINE.match(line):
                m = ITEM_LINE.match(line)
                self.last_items.setdefault(current, [])
                if (m.group(1), m.group(2)) not in self.last_items[current]:
                    self.last_items[current].append((m.group(1), m.group(2)))

    def answer(self, step, mark):
        """Answers what the program asks after a step's line, a few rounds
        at most; returns when it waits for a command again."""
        for _ in range(12):
            if self.proc.poll() is not None:
                return
            self.remember_items(mark)
            kind, detail = self.what_it_asks(mark)
            if kind == "command":
                return
            if kind == "file":
                line = self.file_answer()
            elif kind == "question":
                line = self.rng.choice(["", "", "/Cancel"] + FIELD_VALUES[:6])
            elif kind == "dialog":
                line = self.dialog_answer(detail)
                if line is None:
                    return
            else:
                line = self.rng.choice(TERMINAL_ANSWERS + self.docs_names())
            mark = self.out.mark()
            self.feed(step, line)
            self.settle(step, "the answer %r to %s" % (line, kind))

    def run(self):
        """Takes the walk's steps; a run of the program that ends before
        they are all taken (a Quit chosen on the way) is checked as any
        run's end, and a new run on the same documents takes the rest."""
        self.last_items = {}
        try:
            while True:
                self.start()
                self.settle(0, "the start")
                if not self.menus:
                    self.list_menus()
                while self.done < self.steps and self.proc.poll() is None:
                    step = self.done + 1
                    mark = self.out.mark()
                    line = self.choose_menu_line()
                    self.feed(step, line)
                    if self.rng.random() < INTERRUPTS:
                        self.interrupt(step)
                    self.settle(step, line)
                    self.answer(step, mark)
                    self.done = step
                self.finish()
                if self.done >= self.steps:
                    break
                self.check_end()
        except Failure:
            self.kill()
            raise
        return self.check_end()

    def finish(self):
        if self.proc.poll() is None:
            self.feed(self.steps + 1, "/Quit")
            try:
                self.proc.stdin.close()
            except OSError:
                pass
        limit = clock() + self.args.step_seconds
        while self.proc.poll() is None:
            if clock() > limit:
                raise Failure("hang: the program did not end within %d s of /Quit and the end of its input"
                              % self.args.step_seconds)
            time.sleep(0.05)
        self.out.join(10)

    def kill(self):
        if self.proc and self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except OSError:
                pass
            self.proc.wait()
        if self.out:
            self.out.join(5)
        if self.proc:
            self.leftover_processes()

    def leftover_processes(self):
        """The processes of this walk still there a while after the
        program ended (killed, so that none outlives the walk): each as
        "PID COMMAND"."""
        mark = ("%s=%s" % (WALK_MARK, self.work)).encode()
        limit = time.monotonic() + 5
        while True:
            found = []
            for name in os.listdir("/proc"):
                if not name.isdigit() or int(name) == os.getpid():
                    continue
                try:
                    with open("/proc/%s/environ" % name, "rb") as f:
                        if mark not in f.read().split(b"\0"):
                            continue
                    with open("/proc/%s/cmdline" % name, "rb") as f:
                        command = f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
                    with open("/proc/%s/stat" % name) as f:
                        if f.read().rsplit(")", 1)[-1].split()[0] == "Z":
                            continue  # ended, waiting for its parent
                except OSError:
                    continue
                found.append("%s %s" % (name, command[:200]))
            if not found or time.monotonic() > limit:
                break
            time.sleep(0.2)
        for entry in found:
            try:
                os.kill(int(entry.split()[0]), signal.SIGKILL)
            except OSError:
                pass
        return found

    def check_end(self):
        left = self.leftover_processes()
        if left:
            raise Failure("processes of the walk left after the program ended: %s" % "; ".join(left))
        text = self.out.all()
        for mark in SANITIZER_MARKS:
            if mark in text:
                raise Failure("a sanitizer report")
        status = self.proc.returncode
        if status < 0:
            raise Failure("the program ended by signal %d (%s)" % (-status, signal.Signals(-status).name))
        if status not in (0, 1):
            raise Failure("exit status %d" % status)
        return status

    def report(self, why):
        """The failure, the lines to reproduce it, and the end of the output."""
        lines = [
            "WALK FAILED: %s, seed %s, %d steps: %s" % (self.program, self.seed, self.steps, why),
            "rerun: %s --app %s --program %s --seed %s --steps %d --keep" % (
                os.path.relpath(os.path.abspath(__file__)), self.args.shipped, self.program, self.seed, self.steps),
            "the lines fed (step> line):",
        ]
        lines += ["  %3d> %s" % (s, l if len(l) < 200 else l[:200] + "...") for s, l in self.fed]
        script = "".join(l + "\\n" for _, l in self.fed[self.run_start:]
                         if len(l) < 200 and l != "<Ctrl-C>").replace("'", "'\\''")
        if self.runs > 1:
            lines.append("the program quit on the way: this was run %d of the walk, from step %d on" % (
                self.runs, self.fed[self.run_start][0] if self.run_start < len(self.fed) else self.done + 1))
        lines.append("as a script (without its Ctrl-Cs), in a copy of the documents folder %s:" % self.docs)
        lines.append("  printf '%s' | %s --console" % (script.replace("%", "%%"),
                                                       os.path.join(self.args.shipped, self.program)))
        text = self.out.all() if self.out else ""
        report = text[text.find("=================="):] if "==================" in text else ""
        tail = "\n".join(text.splitlines()[-40:])
        lines.append("the end of the output:")
        lines.append(tail)
        if report and report not in tail:
            lines.append("the sanitizer's report:")
            lines.append(report[:8000])
        return "\n".join(lines)


class DesktopWalk(Walk):
    """A walk through the desktop frontend on Qt's offscreen platform: the
    driver loaded into the program chooses each step itself and writes it
    on standard error ("walk-step N: WHAT"). A step that is not followed
    by the next within the time of a step is a hang."""

    STEP_LINE = re.compile(r"^walk-step (\d+): (.*)$", re.M)

    def environment(self):
        env = super().environment()
        env["QT_QPA_PLATFORM"] = "offscreen"
        env["KX_WALK_SEED"] = "%s:%s" % (self.program, self.seed)
        env["KX_WALK_STEPS"] = str(self.steps)
        # Pictures of the windows, asked for when a walk hangs.
        env["KX_GRAB_DIR"] = os.path.join(self.work, "pictures")
        os.makedirs(env["KX_GRAB_DIR"], exist_ok=True)
        preload = [os.path.abspath(self.args.driver)]
        asan = sanitizer_runtime(os.path.join(self.args.app, self.program))
        if asan:
            preload.insert(0, asan)  # the sanitizer's runtime must come first
        env["LD_PRELOAD"] = ":".join(preload)
        return env

    def start(self):
        documents.write_all(self.docs, self.args.app)
        exe = os.path.join(self.args.app, self.program)
        self.proc = subprocess.Popen([exe], cwd=self.docs, env=self.environment(), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        self.out = Output(self.proc)

    def steps_taken(self):
        return self.STEP_LINE.findall(self.out.since(0, "err"))

    def run(self):
        self.start()
        seen, last = 0, clock()
        quit_asked = None
        try:
            while self.proc.poll() is None:
                taken = self.steps_taken()
                # From its last step on, the walk only ends what runs and
                # quits: the program must end within a step's time.
                if quit_asked is None and taken and int(taken[-1][0]) >= self.steps:
                    quit_asked = clock()
                if quit_asked is not None and clock() - quit_asked > self.args.step_seconds:
                    raise Failure("hang: the program did not end within %d s of the walk's last step"
                                  % self.args.step_seconds)
                if len(taken) != seen:
                    if self.args.verbose:
                        for number, what in taken[seen:]:
                            print("  %3s: %s" % (number, what), flush=True)
                    seen, last = len(taken), clock()
                elif clock() - last > self.args.step_seconds:
                    step = taken[-1] if taken else ("0", "the start")
                    raise Failure("hang: nothing happened for %d s after step %s (%s)"
                                  % (self.args.step_seconds, step[0], step[1]))
                time.sleep(0.1)
            self.out.join(10)
        except Failure:
            self.grab_pictures()
            self.kill()
            raise
        self.fed = [(int(n), what) for n, what in self.steps_taken()]
        if not self.fed:
            raise Failure("the driver took no step (was the desktop frontend started?)")
        self.done = self.fed[-1][0]
        return self.check_end()

    def grab_pictures(self):
        """Asks a program that still turns its event loop for pictures of
        its windows (into the work folder's "pictures")."""
        done = os.path.join(self.work, "pictures", "done")
        try:
            os.kill(self.proc.pid, signal.SIGUSR1)
        except OSError:
            return
        limit = time.monotonic() + 5
        while time.monotonic() < limit and not os.path.exists(done):
            time.sleep(0.1)

    def report(self, why):
        self.fed = [(int(n), what) for n, what in self.steps_taken()] if self.out else []
        lines = [
            "WALK FAILED: %s (desktop), seed %s, %d steps: %s" % (self.program, self.seed, self.steps, why),
            "rerun: %s --app %s --frontend desktop --driver %s --program %s --seed %s --steps %d --keep" % (
                os.path.relpath(os.path.abspath(__file__)), self.args.shipped, self.args.driver, self.program,
                self.seed, self.steps),
            "(the steps depend on the program's pace as well: a rerun may need a few tries)",
            "the steps taken:",
        ]
        lines += ["  %3d: %s" % step for step in self.fed]
        if os.path.exists(os.path.join(self.work, "pictures", "done")):
            lines.append("pictures of the windows: %s" % os.path.join(self.work, "pictures"))
        text = self.out.all() if self.out else ""
        lines.append("the end of the output:")
        lines.append("\n".join(l for l in text.splitlines()[-60:] if not l.startswith("walk-step")))
        return "\n".join(lines)


def sanitizer_runtime(exe):
    """The address sanitizer's runtime library the program loads, if any."""
    try:
        out = subprocess.run(["ldd", exe], capture_output=True, text=True, timeout=60).stdout
    except (OSError, subprocess.SubprocessError):
        return None
    m = re.search(r"(\S*libasan\.so\S*) => (\S+)", out)
    return m.group(2) if m else None


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--app", required=True, help="the application folder (build/app, build-sanitize/app)")
    p.add_argument("--program", choices=PROGRAMS, action="append",
                   help="walk only this program (may be given more than once); default: all three")
    p.add_argument("--seed", default="1", help="the first walk's seed, or 'random' (default 1)")
    p.add_argument("--walks", type=int, default=1, help="walks of each program, seeds counting up (default 1)")
    p.add_argument("--steps", type=int, default=25, help="menu lines in each walk (default 25)")
    p.add_argument("--step-seconds", type=int, default=120,
                   help="the time a step may take before it counts as a hang (default 120)")
    p.add_argument("--frontend", choices=("console", "desktop"), default="console",
                   help="drive the console (default) or the desktop frontend offscreen (needs --driver)")
    p.add_argument("--driver", help="the desktop walk's driver module (kxwalkdriver.so of the build)")
    p.add_argument("--keep", action="store_true", help="keep the work folders (and say where)")
    p.add_argument("--verbose", action="store_true", help="show every line fed")
    return p.parse_args(argv)


def main(argv):
    args = parse_args(argv)
    args.app = os.path.abspath(args.app)
    for program in args.program or PROGRAMS:
        if not os.access(os.path.join(args.app, program), os.X_OK):
            print("walk: %s is not in %s (build the programs first)" % (program, args.app), file=sys.stderr)
            return 2
    if args.frontend == "desktop" and not (args.driver and os.path.exists(args.driver)):
        print("walk: the desktop walk needs --driver (kxwalkdriver.so, built with the tests)", file=sys.stderr)
        return 2
    # The walks run on a copy of the application folder: the shipped
    # samples they open (the recent documents name them) and any output
    # written beside them stay out of the build.
    copy_parent = tempfile.mkdtemp(prefix="kxwalk-app-")
    args.shipped = args.app
    args.app = os.path.join(copy_parent, "app")
    shutil.copytree(args.shipped, args.app, symlinks=True)
    try:
        return walk_all(args)
    finally:
        shutil.rmtree(copy_parent, ignore_errors=True)


def walk_all(args):
    first = random.SystemRandom().randrange(1, 10 ** 6) if args.seed == "random" else int(args.seed)
    failures = 0
    walks = 0
    started = time.monotonic()
    for n in range(args.walks):
        seed = first + n
        for program in args.program or PROGRAMS:
            work = tempfile.mkdtemp(prefix="kxwalk-%s-%d-" % (program, seed))
            kind = DesktopWalk if args.frontend == "desktop" else Walk
            walk = kind(args, program, seed, args.steps, work)
            began = time.monotonic()
            failed = False
            try:
                status = walk.run()
                print("walk %s (%s) seed %d: %d steps%s, exit status %d, %.0f s" % (
                    program, args.frontend, seed, walk.done, " in %d runs" % walk.runs if walk.runs > 1 else "",
                    status, time.monotonic() - began), flush=True)
            except Failure as e:
                failures += 1
                failed = True
                print(walk.report(str(e)), flush=True)
            walks += 1
            if walk.out:
                with open(os.path.join(work, "transcript.txt"), "w") as f:
                    f.write(walk.transcript())
            if args.keep or failed:
                print("  work folder: %s" % work)
            else:
                shutil.rmtree(work, ignore_errors=True)
    print("%d walks of %d steps, %d failed, %.0f s" % (walks, args.steps, failures, time.monotonic() - started))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
