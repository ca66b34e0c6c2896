"""The small set of documents a walk works on, written afresh into a folder.

Sound files and damaged ones side by side: a TeX source with links (one to
a target that is not there, one into another DVI file), pictures (one
missing, one a folder) and a font that is not there; DVI files written here
byte by byte, among them one cut short, one with a damaged postamble and
one naming a missing font; damaged PK and TFM files of a font the DVI file
names; METAFONT sources, property lists and AFM text for the font tools.
"""

import os
import struct

# DVI units: sp at a magnification of 1000.
NUM, DEN, MAG = 25400000, 473628672, 1000
PT = 65536
DESIGN = 10 * PT


class DVI:
    """A DVI file of a few pages, written as TeX writes one."""

    def __init__(self):
        self.out = bytearray()
        self.bops = []
        self.fonts = {}
        self.out += bytes([247, 2]) + struct.pack(">iii", NUM, DEN, MAG)
        comment = b" written for a walk"
        self.out += bytes([len(comment)]) + comment

    def font_def(self, k, name):
        self.fonts[k] = name.encode()
        return self._font_def_bytes(k)

    def _font_def_bytes(self, k):
        name = self.fonts[k]
        return bytes([243, k]) + struct.pack(">III", 0, DESIGN, DESIGN) + bytes([0, len(name)]) + name

    def page(self, number, body):
        self.bops.append(len(self.out))
        prev = self.bops[-2] if len(self.bops) > 1 else -1
        self.out += bytes([139]) + struct.pack(">10i", number, *([0] * 9)) + struct.pack(">i", prev)
        self.out += body
        self.out += bytes([140])

    def finish(self):
        post = len(self.out)
        self.out += bytes([248]) + struct.pack(">iiiiiiHH", self.bops[-1], NUM, DEN, MAG,
                                               800 * PT, 500 * PT, 4, len(self.bops))
        for k in sorted(self.fonts):
            self.out += self._font_def_bytes(k)
        self.out += bytes([249]) + struct.pack(">i", post) + bytes([2])
        self.out += bytes([223]) * (4 + (-(len(self.out) + 4) % 4))
        return bytes(self.out)


def down(sp):
    return bytes([160]) + struct.pack(">i", sp)


def right(sp):
    return bytes([146]) + struct.pack(">i", sp)


def special(text):
    data = text.encode()
    return bytes([239, len(data)]) + data


def text(s):
    return bytes(ord(c) for c in s)


def rule(height, width):
    return bytes([132]) + struct.pack(">ii", height, width)


def links_dvi():
    """Three pages: links of every kind, a target, pictures."""
    d = DVI()
    page1 = d.font_def(0, "NimbusRoman-Regular-Kx") + bytes([171])
    page1 += down(72 * PT) + right(72 * PT) + special('html:<a name="top">') + text("Top") + special("html:</a>")
    for n, href in enumerate(["#there", "#nowhere", "other.dvi#start", "other.dvi", "gone.dvi#x",
                              "https://example.org/walk", "fig.eps"]):
        page1 += bytes([141]) + down((20 + 16 * n) * PT) + special('html:<a href="%s">' % href)
        page1 += text("link %d" % n) + special("html:</a>") + bytes([142])
    d.page(1, page1)
    page2 = bytes([171]) + down(100 * PT) + right(72 * PT) + special("psfile=fig.eps")
    page2 += right(100 * PT) + special("psfile=missing.eps") + right(100 * PT) + special("psfile=folder.eps")
    page2 += down(100 * PT) + special("epsf=fig.pdf width=100") + rule(10 * PT, 50 * PT)
    d.page(2, page2)
    page3 = bytes([171]) + down(300 * PT) + right(72 * PT) + special('html:<a name="there">')
    page3 += text("There") + special("html:</a>") + special("src:12 doc.tex") + text("end")
    d.page(3, page3)
    return d.finish()


def other_dvi():
    d = DVI()
    body = d.font_def(0, "NimbusRoman-Regular-Kx") + bytes([171]) + down(72 * PT) + right(72 * PT)
    body += special('html:<a name="start">') + text("Other") + special("html:</a>")
    body += special('html:<a href="links.dvi#there">') + text("back") + special("html:</a>")
    d.page(1, body)
    return d.finish()


def fonts_dvi():
    """A page in a missing font, one in a font whose files are damaged."""
    d = DVI()
    d.page(1, d.font_def(0, "kxwalknosuch") + bytes([171]) + down(72 * PT) + text("Missing"))
    d.page(2, d.font_def(1, "kxwalkbad") + bytes([172]) + down(72 * PT) + text("Damaged"))
    d.page(3, d.font_def(2, "kxwalkcut") + bytes([173]) + down(72 * PT) + text("Cut"))
    return d.finish()


EPS = """%!PS-Adobe-3.0 EPSF-3.0
%%BoundingBox: 0 0 60 40
%%EndComments
newpath 0 0 moveto 60 0 lineto 60 40 lineto closepath 0.5 setgray fill
showpage
%%EOF
"""

PDF_OBJECTS = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 60 40] /Contents 4 0 R >>",
]
PDF_CONTENT = "0 0 60 40 re f"


def pdf():
    out = "%PDF-1.4\n"
    offsets = []
    objects = PDF_OBJECTS + ["<< /Length %d >>\nstream\n%s\nendstream" % (len(PDF_CONTENT), PDF_CONTENT)]
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += "%d 0 obj\n%s\nendobj\n" % (n, body)
    xref = len(out)
    out += "xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += "".join("%010d 00000 n \n" % o for o in offsets)
    out += "trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return out.encode()


DOC_TEX = r"""%&kxbasic
\hypertarget{top}{Top.} \href{#there}{there}, \href{#nowhere}{nowhere},
\href{other.dvi#start}{other}, \href{https://example.org/}{web}.
\vbox to 40bp{\vfil\hbox to 60bp{\special{psfile=fig.eps}\hfil}}
\vbox to 40bp{\vfil\hbox to 60bp{\special{psfile=missing.eps}\hfil}}
\vfill\eject
Second page. \hypertarget{there}{There.}
\vfill\eject
Third page.
\bye
"""

# A run that stops at errors: an undefined command, a missing font, a
# damaged one, and no \bye (TeX asks for more at its "*" prompt).
BAD_TEX = r"""%&kxbasic
\undefinedcommand
\font\x=kxwalknosuch \x missing
\font\y=kxwalkbad \y damaged
\input nosuchfile
"""

WALK_MF = """mode_setup;
beginchar("A", 10pt#, 10pt#, 0);
fill unitsquare scaled 8pt;
endchar;
end
"""

BAD_MF = """mode_setup;
beginchar("B", 10pt#, 10pt#, 0);
fill (0,0)--(1,1);
draw z1;
x = ;
"""

WALK_PL = """(FAMILY WALK)
(DESIGNSIZE R 10.0)
(FONTDIMEN
   (SLANT R 0.0)
   (SPACE R 0.3)
   )
(CHARACTER C A
   (CHARWD R 0.5)
   (CHARHT R 0.7)
   )
(CHARACTER C B
   (CHARWD R 0.6)
   (CHARHT R 0.7)
   )
(LIGTABLE
   (LABEL C A)
   (KRN C B R -0.05)
   (STOP)
   )
"""

BAD_PL = """(DESIGNSIZE R -3)
(CHARACTER C A (CHARWD R 99999)
(LIGTABLE (LABEL C A) (LIG C A C A) (STOP)
"""

WALK_VPL = """(VTITLE walk)
(DESIGNSIZE R 10.0)
(MAPFONT D 0 (FONTNAME walk) (FONTAT R 1.0))
(CHARACTER C A
   (CHARWD R 0.5)
   (MAP (SELECTFONT D 0) (SETCHAR C A))
   )
"""

WALK_AFM = """StartFontMetrics 2.0
FontName Walk-Regular
FullName Walk Regular
FamilyName Walk
Weight Regular
ItalicAngle 0
IsFixedPitch false
FontBBox 0 -200 600 700
CapHeight 700
XHeight 500
Ascender 700
Descender -200
EncodingScheme AdobeStandardEncoding
StartCharMetrics 3
C 32 ; WX 250 ; N space ; B 0 0 0 0 ;
C 65 ; WX 600 ; N A ; B 0 0 600 700 ;
C 66 ; WX 550 ; N B ; B 0 0 550 700 ;
EndCharMetrics
StartKernData
StartKernPairs 1
KPX A B -40
EndKernPairs
EndKernData
EndFontMetrics
"""

# A GF file of one character cut after its preamble.
CUT_GF = bytes([247, 131, 4]) + b"walk" + bytes([67, 0, 0, 0, 0])


def write_all(folder, app):
    """Writes the documents into `folder`; `app` is the application folder
    (a sound PK file of its own is cut short for the damaged font)."""
    os.makedirs(folder, exist_ok=True)
    files = {
        "doc.tex": DOC_TEX.encode(),
        "bad.tex": BAD_TEX.encode(),
        "links.dvi": links_dvi(),
        "other.dvi": other_dvi(),
        "fonts.dvi": fonts_dvi(),
        "fig.eps": EPS.encode(),
        "fig.pdf": pdf(),
        "walk.mf": WALK_MF.encode(),
        "bad.mf": BAD_MF.encode(),
        "walk.pl": WALK_PL.encode(),
        "bad.pl": BAD_PL.encode(),
        "walk.vpl": WALK_VPL.encode(),
        "walk.afm": WALK_AFM.encode(),
        "cut.300gf": CUT_GF,
        "notes.txt": b"A text file to print.\n\tTabbed line.\n",
        "page.ps": b"%!PS\n/Times-Roman findfont 12 scalefont setfont 72 720 moveto (walk) show showpage\n",
    }
    links = files["links.dvi"]
    files["cut.dvi"] = links[: len(links) * 2 // 3]
    damaged = bytearray(links)
    damaged[-12:-6] = b"\xff" * 6  # the postamble's pointer and identification
    files["damaged.dvi"] = bytes(damaged)
    files["empty.dvi"] = b""
    for dpi in (72, 300, 600):
        files["kxwalkbad.%dpk" % dpi] = bytes([247, 89, 0]) + b"\x00" * 40 + bytes([245, 0xFF, 0xFF])
    files["kxwalkbad.tfm"] = bytes([0, 99, 0, 2]) + b"\xff" * 60
    files["damaged.tfm"] = files["kxwalkbad.tfm"]
    sound = os.path.join(app, "TeX", "Fonts", "PK", "kxdemo.300pk")
    if os.path.exists(sound):
        with open(sound, "rb") as f:
            data = f.read()
        for dpi in (72, 300, 600):
            files["kxwalkcut.%dpk" % dpi] = data[: len(data) // 2]
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(folder, "folder.eps"), exist_ok=True)
    os.makedirs(os.path.join(folder, "sub"), exist_ok=True)
    with open(os.path.join(folder, "sub", "one.tex"), "w") as f:
        f.write("%&kxbasic\nOne.\n\\bye\n")
    outside = os.path.join(os.path.dirname(folder), "outside.eps")
    with open(outside, "w") as f:
        f.write(EPS)
    link = os.path.join(folder, "away.eps")
    if not os.path.lexists(link):
        os.symlink(outside, link)
