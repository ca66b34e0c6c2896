#!/usr/bin/env python3
"""Pictures of the printing session's PDF files, before and after a change.

Typesets a few documents (paragraphs, mathematics, rules, a METAFONT
font's PK glyphs, links and colour), prints each to a PDF file through the
printing session of two builds (`--before` and `--after`, folders of built
programs) and renders every page with pdftoppm at several resolutions: the
two builds' pictures must be the same pixel for pixel. The same pages are
also converted to PostScript by the `--after` build and rendered with
Ghostscript beside its PDF file: the glyphs must stand in the same places
(the two renderers differ in their anti-aliasing, so that comparison is of
each page's ink at a coarse grid, not of pixels).

    bench/compare_print.py --before OLD/app --after build/app
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run as bench  # noqa: E402

DOCUMENTS = {
    "paragraphs": None,  # bench.document(12, seed=4)
    "mathematics": (
        "\\footline={}\n"
        + "".join("$$\\sum_{i=1}^{%d} {a_i+b^2\\over\\sqrt{c_{%d}+x^3}}"
                  "\\le\\int_0^\\infty e^{-t^2}\\,dt\\quad(%d)$$\n"
                  "The bound $x_%d^2\\le y\\cdot z$ holds for all $n>%d$.\n\n"
                  % (k + 2, k, k, k, k) for k in range(12))
        + "\\bye\n"),
    "rules": (
        "\\footline={}\n"
        + "".join("\\hrule height %dpt\\medskip\\noindent\\vrule width %dpt height 12pt depth 3pt"
                  "\\ Rule %d\\hfil\\vrule width 0.4pt\\par\\medskip\n" % (k % 4 + 1, 3 * k + 1, k)
                  for k in range(20))
        + "\\bye\n"),
    "pkfont": "\\footline={}\\font\\demo=kxdemo \\demo ABCDEFGH ABCDEFGH\\par\\rm Text beside it.\\bye\n",
    "links": (
        "\\footline={}\\special{html:<a href=\"https://example.org/x\">}Website\\special{html:</a>}\n\n"
        "\\special{html:<a href=\"\\string#there\">}Inward\\special{html:</a>} and\n"
        "\\special{color push rgb 1 0 0}red text\\special{color pop} beside.\n"
        "\\vfill\\eject\n\\special{html:<a name=\"there\">}Target.\\bye\n"),
}

RESOLUTIONS = (72, 100, 150)


def prepare(app, work):
    """Typesets the documents in `work` with `app`; the preferences then
    name a local configuration that prints to a file without the dialog,
    with the printing session rather than the converter."""
    kxset = os.path.join(app, "Kxset")
    names = []
    for name, text in DOCUMENTS.items():
        with open(os.path.join(work, name + ".tex"), "w") as f:
            f.write(bench.document(12, seed=4) if text is None else text)
        bench.run([kxset, name + ".tex"], work)
        names.append(name)
    bench.print_to_file(work)
    return names


def pages_of_pdf(pdf):
    out = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
    return int(re.search(r"Pages:\s+(\d+)", out).group(1))


def read_pgm(path):
    """Width, height and pixels of a binary PGM file (comments allowed in
    its header, as Ghostscript writes one)."""
    data = open(path, "rb").read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    return int(fields[1]), int(fields[2]), data[at + 1:]


def pdftoppm(pdf, page, dpi, stem):
    subprocess.run(["pdftoppm", "-r", str(dpi), "-f", str(page), "-l", str(page), "-gray",
                    "-singlefile", pdf, stem], check=True)
    return stem + ".pgm"


def ghostscript(path, page, dpi, out):
    done = subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw",
                    "-r%d" % dpi, "-dFirstPage=%d" % page, "-dLastPage=%d" % page,
                    "-dTextAlphaBits=1", "-dGraphicsAlphaBits=1",
                    "-sOutputFile=" + out, path], capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit("Ghostscript failed on %s page %d: %s" % (path, page, done.stdout + done.stderr))
    return out


def ink_grid(pgm, cell):
    """Black pixels in each cell of a grid over the page."""
    w, h, pixels = read_pgm(pgm)
    cols, rows = (w + cell - 1) // cell, (h + cell - 1) // cell
    grid = [0] * (cols * rows)
    for y in range(h):
        row = pixels[y * w:(y + 1) * w]
        base = (y // cell) * cols
        for x in range(w):
            if row[x] < 128:
                grid[base + x // cell] += 1
    return grid


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--before", required=True)
    ap.add_argument("--after", required=True)
    args = ap.parse_args()
    failures = 0
    with tempfile.TemporaryDirectory(prefix="kxcompare-") as work:
        os.environ["XDG_CONFIG_HOME"] = os.path.join(work, "config")
        names = prepare(os.path.abspath(args.after), work)
        pdfs = {}
        for which, app in (("before", args.before), ("after", args.after)):
            kxset = os.path.join(os.path.abspath(app), "Kxset")
            for name in names:
                bench.run([kxset, "--print", name + ".dvi"], work)
                pdfs[which, name] = os.path.join(work, "%s-%s.pdf" % (name, which))
                os.replace(os.path.join(work, name + ".pdf"), pdfs[which, name])
        kxset = os.path.join(os.path.abspath(args.after), "Kxset")
        for name in names:
            # The converter takes the document typeset last.
            bench.run([kxset, name + ".tex"], work)
            bench.run_console([kxset], "/Tools/DVIPS\n\n/Quit\n", work)
        for name in names:
            before, after = pdfs["before", name], pdfs["after", name]
            n = pages_of_pdf(after)
            same = pages_of_pdf(before) == n
            worst_ink = 0
            for page in range(1, n + 1):
                for dpi in RESOLUTIONS:
                    a = pdftoppm(before, page, dpi, os.path.join(work, "b"))
                    b = pdftoppm(after, page, dpi, os.path.join(work, "a"))
                    if open(a, "rb").read() != open(b, "rb").read():
                        same = False
                        print("%s page %d at %d dpi: the pictures differ" % (name, page, dpi))
                # The converter's PostScript and the PDF file, both drawn by
                # Ghostscript without anti-aliasing at 300 dpi: the ink of
                # each 10-pixel cell may differ by a few pixels where a
                # glyph edge falls on the other side of a pixel, never by a
                # glyph.
                ps = ghostscript(os.path.join(work, name + ".ps"), page, 300, os.path.join(work, "ps.pgm"))
                pdf = ghostscript(after, page, 300, os.path.join(work, "pdf.pgm"))
                g1, g2 = ink_grid(ps, 10), ink_grid(pdf, 10)
                worst = max(abs(p - q) for p, q in zip(g1, g2)) if len(g1) == len(g2) else None
                worst_ink = max(worst_ink, worst or 0)
                if worst is None or worst > 30:
                    failures += 1
                    print("%s page %d: the PDF and the PostScript differ (cell ink %s)" % (name, page, worst))
            size = (os.path.getsize(before), os.path.getsize(after))
            print("%-12s %d pages  %s  PDF %d -> %d bytes; against the PostScript at most %d pixels a cell" %
                  (name, n, "same pictures" if same else "PICTURES DIFFER", size[0], size[1], worst_ink))
            failures += 0 if same else 1
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
