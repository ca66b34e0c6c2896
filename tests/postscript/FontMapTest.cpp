// Resident fonts: the font map's line forms and lookups, header charging,
// files named from the document's folder, the copying of headers, fonts
// and figures into the output, and Type 1 subsetting on a small font of
// our own.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "fontutils/AFM2TFM.h"
#include "postscript/DVIPS.h"
#include "postscript/IncludeFile.h"
#include "postscript/PSConfig.h"
#include "postscript/PSOutput.h"
#include "postscript/WriteT1.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "tests/postscript/RunConverter.h"
#include "tests/util/DviBuilder.h"
#include "tests/util/TfmAssembler.h"
#include "tests/util/TestUtil.h"

namespace {

using DVIPS::State;

class FontMapTest : public RunConverter::StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    s->quiet = 1;
  }
  // Reads `text` as the map file "test.map".
  void Map(const std::string& text) {
    TestUtil::WriteFile(tmp.File("test.map"), text);
    PSConfig::revpslists(*s);
    PSConfig::getpsinfo(*s, "test.map");
    PSConfig::revpslists(*s);
  }
  const DVIPS::resfont* Find(const char* tex) {
    for (DVIPS::resfont* r = s->reshash[PSConfig::reshash(tex)]; r; r = r->next)
      if (std::string(r->key) == tex) return r;
    return nullptr;
  }
  // Copies `content` written as `name` into the output.
  std::string Copy(const std::string& name, const std::string& content) {
    TestUtil::WriteFile(tmp.File(name), content);
    IncludeFile::copyfile(*s, name);
    return output();
  }
};

std::string str(const char* p) { return p ? p : "(null)"; }

std::string Hex(uint8_t b) {
  const char* digits = "0123456789ABCDEF";
  return {digits[b >> 4], digits[b & 15]};
}

TEST_F(FontMapTest, MapLinesNameFontsFilesAndInstructions) {
  Map("% a comment\n"
      "*another\n"
      " leading blank\n"
      "ptmr8r Times-Roman \"TeXBase1Encoding ReEncodeFont\" <8r.enc <ptmr8a.pfb\n"
      "plain Plain-Font\n"
      "bare\n"
      "third One Two Three\n"
      "quoted X \"  .167 SlantFont \" \" 1.2 ExtendFont\"\n"
      "files Y < spaced.pfa <<head.pro <[vector.txt <noext <other.pro <font.pfb\n"
      "linux Z <Z.t1 <Second.t1\n");
  struct Case {
    const char* tex;
    std::string ps, fontfile, otherfonts, encoding, instructions, headers;
  } cases[] = {
      {"ptmr8r", "Times-Roman", "ptmr8a.pfb", "(null)", "8r.enc", "TeXBase1Encoding ReEncodeFont", "8r.enc"},
      {"plain", "Plain-Font", "(null)", "(null)", "(null)", "", "(null)"},
      {"bare", "bare", "(null)", "(null)", "(null)", "", "(null)"},
      {"third", "Three", "(null)", "(null)", "(null)", "", "(null)"},
      {"quoted", "X", "(null)", "(null)", "(null)", "  .167 SlantFont   1.2 ExtendFont", "(null)"},
      // After "<<" every later file but an encoding is a header.
      {"files", "Y", "spaced.pfa", "(null)", "vector.txt", "", "head.pro vector.txt noext other.pro font.pfb"},
      {"linux", "Z", "Z.t1", "Second.t1", "(null)", "", "(null)"},
  };
  for (const Case& c : cases) {
    const DVIPS::resfont* r = Find(c.tex);
    ASSERT_NE(r, nullptr) << c.tex;
    EXPECT_EQ(str(r->psfontname), c.ps) << c.tex;
    EXPECT_EQ(str(r->fontfile), c.fontfile) << c.tex;
    EXPECT_EQ(str(r->otherfonts), c.otherfonts) << c.tex;
    EXPECT_EQ(str(r->encodingfile), c.encoding) << c.tex;
    EXPECT_EQ(str(r->instructions), c.instructions) << c.tex;
    EXPECT_EQ(str(r->headers), c.headers) << c.tex;
  }
  EXPECT_EQ(Find("leading"), nullptr);
  EXPECT_EQ(PSConfig::findPSname(*s, "Times-Roman"), Find("ptmr8r"));
  EXPECT_EQ(PSConfig::findPSname(*s, "times-roman"), nullptr);
}

// Codes outside a resident font's metrics (below its first character or
// above its last) are missing characters: not drawn, not counted among
// the font's characters, and they do not move the position.
TEST_F(FontMapTest, CodesOutsideAResidentFontsMetricsAreMissing) {
  TestUtil::TfmAssembler tfm;
  tfm.widths = {0, TestUtil::TfmAssembler::kUnity / 2};
  tfm.AddChar('A', TestUtil::TfmAssembler::CharInfo(1));
  tfm.AddChar('B', TestUtil::TfmAssembler::CharInfo(1));
  tfm.WriteTo(tmp.File("mine.tfm"));
  TestUtil::WriteFile(tmp.File("mine.map"), "mine Times-Roman\n");
  TestUtil::WriteFile(tmp.File("config.ps"), "T " + tmp.path() + "/\nH " + std::string(KX_APP_DIR) +
                                                 "/TeX/PostScript/\np mine.map\n");
  TestDvi::DviBuilder dvi;
  dvi.Bop(1);
  dvi.DefineFont(0, "mine");
  dvi.Font(0);
  for (int code : {int('A'), 255, 5, int('B')}) dvi.SetChar(code);
  dvi.Eop();
  TestUtil::WriteFile(tmp.File("doc.dvi"), dvi.FileText());
  RunConverter::Outcome o = RunConverter::Run({"-q", "-o", tmp.File("doc.ps"), tmp.File("doc.dvi")});
  EXPECT_EQ(o.result, 0) << o.terminal;
  const std::string ps = TestUtil::ReadFile(tmp.File("doc.ps"));
  EXPECT_NE(ps.find("Fa(AB)"), std::string::npos) << o.terminal;
  EXPECT_EQ(ps.find("\\377"), std::string::npos);
  EXPECT_EQ(ps.find("\\005"), std::string::npos);
  EXPECT_NE(ps.find("} 2 "), std::string::npos) << "the font's characters: A and B";
}

TEST_F(FontMapTest, LookupsIgnoreCaseAndFindEarlierMapsFirst) {
  // A TFM file with the one character A: residentfont loads it.
  std::string tfm(56, '\0');
  auto half = [&](size_t at, int v) {
    tfm[at] = static_cast<char>(v >> 8);
    tfm[at + 1] = static_cast<char>(v & 255);
  };
  const int words[] = {14, 2, 65, 65, 2, 1, 1, 1};  // lf lh bc ec nw nh nd ni
  for (size_t i = 0; i < std::size(words); ++i) half(2 * i, words[i]);
  tfm[29] = 0x10;  // design size 1.0 (of 16 points: a fix_word of 1 << 20 shifted by 4)
  tfm[32] = 1;     // A: width 1
  tfm[41] = 0x10;  // width 1: 1.0
  // The metrics are found under the DVI file's name, as a case-sensitive
  // disk holds them: the map's key only chooses the entry.
  TestUtil::WriteFile(tmp.File("PTMR8R.tfm"), tfm);
  TestUtil::WriteFile(tmp.File("first.map"), "ptmr8r First-Name <first.pfb\n");
  TestUtil::WriteFile(tmp.File("8r.enc"), "/E [ ] def\n");
  TestUtil::WriteFile(tmp.File("config.ps"), "p +first.map\n");
  PSConfig::getdefaults(*s, "config.ps");
  Map("ptmr8r Second-Name <8r.enc\n");
  DVIPS::fontdesc f;
  f.name = DVIPS::newpoolstring(*s, "PTMR8R");
  f.area = DVIPS::newpoolstring(*s, "");
  f.scaledsize = f.designsize = 10 * 65536;
  s->alpha = 16;
  s->conv = 1;
  EXPECT_GT(PSConfig::residentfont(*s, &f), 0) << TestUtil::TerminalText();
  ASSERT_NE(f.resfont, nullptr);
  EXPECT_EQ(str(f.resfont->psfontname), "First-Name");
  EXPECT_EQ(str(f.name), "PTMR8R");
  EXPECT_EQ(TestUtil::TerminalText().find("expect bad output"), std::string::npos) << TestUtil::TerminalText();
  EXPECT_TRUE(s->usesPSfonts);
  EXPECT_EQ(s->psfonts, std::vector<std::string>{"First-Name"});
  // A font with a font file is drawn from its bitmaps with -V.
  DVIPS::fontdesc g;
  g.name = DVIPS::newpoolstring(*s, "ptmr8r");
  g.area = DVIPS::newpoolstring(*s, "");
  s->downloadpspk = true;
  EXPECT_EQ(PSConfig::residentfont(*s, &g), 0);
  EXPECT_EQ(g.resfont, nullptr);
  // A font with a folder is never resident.
  g.area = DVIPS::newpoolstring(*s, "./");
  s->downloadpspk = false;
  EXPECT_EQ(PSConfig::residentfont(*s, &g), 0);
}

// A line longer than the line buffer is passed over whole with one
// message naming its font; the lines after it are read as they are.
TEST_F(FontMapTest, ALongLineIsSkippedWhole) {
  std::string longline = "long Long-Name \"" + std::string(3000, 'x') + " .9 SlantFont\" <long.pfb";
  TestUtil::ClearTerminal();
  Map("before Before-Name\n" + longline + "\n%" + std::string(2000, 'c') + "\nafter After-Name\n");
  const std::string said = TestUtil::TerminalText();
  EXPECT_EQ(said, "Font map line for long is too long; line ignored.\n");
  EXPECT_EQ(Find("long"), nullptr);
  ASSERT_NE(Find("before"), nullptr);
  ASSERT_NE(Find("after"), nullptr);
  EXPECT_EQ(str(Find("after")->psfontname), "After-Name");
}

TEST_F(FontMapTest, HeadersAreChargedByTheirVMusageOrSize) {
  TestUtil::WriteFile(tmp.File("a.pro"), "%!\n%%VMusage: 100 2500\n/x 1 def\n");
  TestUtil::WriteFile(tmp.File("b.pro"), std::string(700, 'x'));
  s->fontmem = 10000;
  s->swmem = 50000;
  PSConfig::add_header(*s, "a.pro");
  EXPECT_EQ(s->fontmem, 10000) << "no charge before the headers are ready";
  s->headersready = 1;
  PSConfig::add_header(*s, "b.pro", true);
  EXPECT_EQ(s->fontmem, 10000 - 2500 - 700);
  EXPECT_EQ(s->swmem, 50000 - 2500 - 700);
  EXPECT_FALSE(PSConfig::add_header(*s, "a.pro"));
  ASSERT_EQ(s->headers.size(), 2u);
  EXPECT_EQ(s->headers[0], "b.pro");
  EXPECT_THROW(PSConfig::add_header(*s, "missing.pro"), DVIPS::Failure);
  EXPECT_NE(TestUtil::TerminalText().find("! Couldn't find header file missing.pro"), std::string::npos);
}

TEST_F(FontMapTest, FilesOfTheDocumentsFolderNameNothingOutsideIt) {
  // The map and configuration are found in the current (the document's)
  // folder: the search path starts with its empty element.
  s->configpath = ":" + tmp.path() + "/";
  TestUtil::WriteFile(tmp.File("config.ps"),
                      "h /etc/passwd\nh ../up.pro\nh " + KxExtras::unxappdir + "inside.pro\no !lpr\n"
                      "p ../other.map\n");
  PSConfig::getdefaults(*s, "config.ps");
  ASSERT_EQ(s->headers.size(), 1u);
  EXPECT_EQ(s->headers[0], KxExtras::unxappdir + "inside.pro");
  EXPECT_EQ(s->oname, "");
  EXPECT_EQ(s->psmapfile, "psfonts.map");
  TestUtil::WriteFile(tmp.File("psfonts.map"), "bad Bad <../../x.pfb\ngood Good <good.pfb <sub/h.pro\n");
  PSConfig::getpsinfo(*s, nullptr);
  EXPECT_EQ(Find("bad"), nullptr);
  EXPECT_NE(Find("good"), nullptr);
  EXPECT_NE(TestUtil::TerminalText().find("Font map line for bad names a file outside"), std::string::npos);
  EXPECT_FALSE(s->confined) << "the restriction ends with the file";
}

// A font map in the document's folder adds to the application's map: the
// fonts only the application's map names are still there, and where both
// name a font the document's line wins.
TEST_F(FontMapTest, TheDocumentsMapAddsToTheApplicationsMap) {
  TestUtil::TempDir app;
  s->configpath = ":" + app.path() + "/";
  TestUtil::WriteFile(app.File("psfonts.map"), "body App-Body\nrule App-Rule\n");
  TestUtil::WriteFile(tmp.File("psfonts.map"), "body Doc-Body\nown Doc-Own\n");
  PSConfig::revpslists(*s);
  PSConfig::getpsinfo(*s, nullptr);
  PSConfig::revpslists(*s);
  ASSERT_NE(Find("body"), nullptr);
  EXPECT_EQ(str(Find("body")->psfontname), "Doc-Body");
  ASSERT_NE(Find("rule"), nullptr);
  EXPECT_EQ(str(Find("rule")->psfontname), "App-Rule");
  EXPECT_NE(Find("own"), nullptr);
  // Without a map of its own the document gets the application's.
  std::filesystem::remove(tmp.File("psfonts.map"));
  s = std::make_unique<DVIPS::State>();
  ASSERT_TRUE(s->pool.start());
  DVIPS::initialize(*s);
  s->configpath = ":" + app.path() + "/";
  PSConfig::getpsinfo(*s, nullptr);
  PSConfig::revpslists(*s);
  ASSERT_NE(Find("body"), nullptr);
  EXPECT_EQ(str(Find("body")->psfontname), "App-Body");
}

// The paper lines of configuration files: "@" with a name and size adds a
// paper, "@+" adds PostScript to the paper just defined, "@" alone
// forgets the papers so far. A printer's file (-P) puts its papers first.
TEST_F(FontMapTest, PaperLinesOfConfigurationFiles) {
  const int32_t mm = 186468;
  const char* misplaced = " @+ in config files must immediately following a @ line";
  struct Case {
    std::string config, printer;  // config.ps; config.kx when not empty
    std::string papers;           // name:code of each paper, in list order
    bool warned;
  };
  const Case cases[] = {
      {"@ a5 148mm 210mm\n@+ a5\n@+  more\n", "", "a5:\na5\nmore ", false},
      {"@ a4 210mm 297mm\n@\n@ b5 176mm 250mm\n", "", "b5: ", false},
      {"@+ stray\n", "", "", true},
      {"@ a4 210mm 297mm\nD 600\n@+ late\n", "", "a4: ", true},
      {"@ letter 8.5in 11in\n@ a4 210mm 297mm\n", "@ b5 176mm 250mm\n@ legal 8.5in 14in\n",
       "b5: legal: letter: a4: ", false},
      {"@ letter 8.5in 11in\n", "@\n@ b5 176mm 250mm\n", "b5: ", false},
  };
  for (const Case& c : cases) {
    s = std::make_unique<DVIPS::State>();
    ASSERT_TRUE(s->pool.start());
    DVIPS::initialize(*s);
    s->configpath = tmp.path() + "/";
    TestUtil::ClearTerminal();
    TestUtil::WriteFile(tmp.File("config.ps"), c.config);
    PSConfig::getdefaults(*s, "config.ps");
    if (!c.printer.empty()) {
      TestUtil::WriteFile(tmp.File("config.kx"), c.printer);
      s->printer = "kx";
      PSConfig::getdefaults(*s, nullptr);
    }
    std::string papers;
    for (const DVIPS::PaperSize& p : s->papsizes) papers += p.name + ":" + p.specdat + " ";
    EXPECT_EQ(papers, c.papers) << c.config;
    EXPECT_EQ(TestUtil::TerminalText().find(misplaced) != std::string::npos, c.warned) << c.config;
  }
  ASSERT_FALSE(s->papsizes.empty());
  EXPECT_EQ(s->papsizes.front().xsize, 176 * mm);
  EXPECT_EQ(s->papsizes.front().ysize, 250 * mm);
}

TEST_F(FontMapTest, ModeLineKeepsItsLandscapeMode) {
  s->configpath = ":" + tmp.path() + "/";
  TestUtil::WriteFile(tmp.File("config.ps"), "M kxprinter kxlandscape\n");
  PSConfig::getdefaults(*s, "config.ps");
  EXPECT_EQ(s->mfmode, "kxprinter");
  EXPECT_EQ(s->mflandmode, "kxlandscape");
  TestUtil::WriteFile(tmp.File("config.ps"), "M  kxother\n");
  PSConfig::getdefaults(*s, "config.ps");
  EXPECT_EQ(s->mfmode, "kxother");
  EXPECT_EQ(s->mflandmode, "");
  s->mfmode_option = true;  // a mode given by option wins over the file
  TestUtil::WriteFile(tmp.File("config.ps"), "M kxprinter kxlandscape\n");
  PSConfig::getdefaults(*s, "config.ps");
  EXPECT_EQ(s->mfmode, "kxother");
}

TEST_F(FontMapTest, TextOfTheDVIFileCannotEndACommentOrString) {
  EXPECT_EQ(PSOutput::dsctext("a\nb\rc"), "a?b?c");
  EXPECT_EQ(PSOutput::psstring("a)b\\(\n\xe9"), "(a\\)b\\\\\\(\\012\\351)");
}

TEST_F(FontMapTest, PlainTextHeadersKeepTheirBytes) {
  struct Case {
    std::string content;
    bool removecomments;
    std::string body;  // between the procset comments
  } cases[] = {
      {"a\rb\r", false, "a\nb\n"},
      {"a\r\nb", false, "a\n\nb\n"},
      {"x\4y\n", false, "xy\n"},
      {"%%BoundingBox: 0 0 1 1\n% kept\n%!PS\n/x 1 def\n", true, "% kept\n/x 1 def\n"},
      // Five bytes of binary data, carriage returns among them, unchanged.
      {"%%BeginBinary: 5\nA\rB\rC\n%%EndBinary\nrest\r", false, "%%BeginBinary: 5\nA\rB\rC\n%%EndBinary\nrest\n"},
  };
  for (const Case& c : cases) {
    s->bitfile.reset(std::tmpfile());
    s->removecomments = c.removecomments;
    std::string out = Copy("h.pro", c.content);
    EXPECT_EQ(out, "%%BeginProcSet: h.pro\n" + c.body + "\n%%EndProcSet\n") << c.content;
  }
}

TEST_F(FontMapTest, FontsAndFiguresOfBinaryFormats) {
  // A PFB font: a text segment, a binary segment of 100 bytes, the end.
  std::string pfb = "\x80\x01";
  std::string text = "%!FontType1\rcurrentfile eexec\r";
  for (int i = 0; i < 4; ++i) pfb += static_cast<char>(i == 0 ? text.size() : 0);
  pfb += text + "\x80\x02";
  pfb += std::string("\x64\0\0\0", 4);
  for (int i = 0; i < 100; ++i) pfb += static_cast<char>(i);
  pfb += "\x80\x03";
  s->infont = "Test-Font";
  std::string out = Copy("t.pfb", pfb);
  s->infont.clear();
  std::string hex;
  for (int i = 0; i < 100; ++i) hex += Hex(static_cast<uint8_t>(i));
  EXPECT_EQ(out, "%%BeginFont: Test-Font\n%!FontType1\ncurrentfile eexec\n\n" + hex.substr(0, 76) + "\n" +
                     hex.substr(76, 76) + "\n" + hex.substr(152) + "\n\n\n%%EndFont\n");

  // A damaged PFB font is warned about and copied as far as it reads.
  const std::string three = std::string("\x03\0\0\0", 4);
  struct Damaged {
    const char* what;
    std::string pfb;
    std::string body;
    const char* warning;
  } damaged[] = {
      {"unknown segment kind", "\x80\x07\x80\x01" + three + "abc\x80\x03", "abc",
       "saw type other than 1, 2, or 3 in MS-DOS font file"},
      {"segment cut short", "\x80\x01" + std::string("\x0a\0\0\0", 4) + "abc", "abc",
       "premature EOF in MS-DOS font file"},
      {"length cut short", "\x80\x01" + three + "abc\x80\x02\x01", "abc\n",
       "premature EOF in MS-DOS font file"},
      {"no marker after a segment", "\x80\x01" + three + "abcXYZ\x80\x01" + three + "def", "abc",
       "saw non-MSDOS header in MSDOS font file"},
  };
  for (const Damaged& c : damaged) {
    s->bitfile.reset(std::tmpfile());
    TestUtil::ClearTerminal();
    s->infont = "Test-Font";
    out = Copy("d.pfb", c.pfb);
    s->infont.clear();
    EXPECT_EQ(out, "%%BeginFont: Test-Font\n" + c.body + "\n\n%%EndFont\n") << c.what;
    EXPECT_NE(TestUtil::TerminalText().find(c.warning), std::string::npos) << c.what << TestUtil::TerminalText();
  }

  // A font file with nothing in it fails the run instead of sending an
  // empty font.
  s->bitfile.reset(std::tmpfile());
  s->infont = "Test-Font";
  EXPECT_THROW(Copy("empty.pfa", ""), DVIPS::Failure);
  s->infont.clear();

  // A DOS EPS file whose PostScript part starts at byte 30.
  s->bitfile.reset(std::tmpfile());
  std::string eps = "\xc5\xd0\xd3\xc6";
  eps += std::string("\x1e\0\0\0\x0a\0\0\0", 8);
  eps += std::string(18, '\xff') + "%!PS\nshow\nTIFFDATA";
  s->infigure = 1;
  s->figpath = tmp.path() + "/";
  out = Copy("f.eps", eps);
  s->infigure = 0;
  EXPECT_EQ(out, "%%BeginDocument: f.eps\n%!PS\nshow\n\n%%EndDocument\n");

  // A Type 1 font of clear text with a binary encrypted part: the part
  // goes out in hexadecimal up to the encrypted "closefile", whatever
  // line ends it holds.
  s->bitfile.reset(std::tmpfile());
  std::string plain = "\1\2\3\4dup\rclosefile\n";
  std::string cipher;
  uint16_t r = 55665;
  for (char ch : plain) {
    auto c = static_cast<uint8_t>(static_cast<uint8_t>(ch) ^ (r >> 8));
    r = static_cast<uint16_t>((uint32_t{c} + r) * 52845u + 22719u);
    cipher += static_cast<char>(c);
  }
  std::string cipherhex;
  for (char c : cipher) cipherhex += Hex(static_cast<uint8_t>(c));
  out = Copy("b.t1", "%!PS-AdobeFont-1.0: B\rcurrentfile eexec\r" + cipher + "\r0000\rcleartomark\r");
  EXPECT_EQ(out, "%%BeginProcSet: b.t1\n%!PS-AdobeFont-1.0: B\ncurrentfile eexec\n" + cipherhex +
                     "\n\n0000\ncleartomark\n\n%%EndProcSet\n");
}

// ---- A small Type 1 font ----

std::string Num(int v) {
  std::string out;
  if (v >= -107 && v <= 107) return std::string(1, static_cast<char>(v + 139));
  if (v >= 108 && v <= 1131) {
    out += static_cast<char>((v - 108) / 256 + 247);
    out += static_cast<char>((v - 108) % 256);
    return out;
  }
  out += '\xff';
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 255);
  return out;
}

std::string Encrypt(const std::string& plain, uint16_t r) {
  std::string out;
  for (char ch : plain) {
    auto c = static_cast<uint8_t>(static_cast<uint8_t>(ch) ^ (r >> 8));
    r = static_cast<uint16_t>((uint32_t{c} + r) * 52845u + 22719u);
    out += static_cast<char>(c);
  }
  return out;
}

std::string Decrypt(const std::string& cipher, uint16_t r) {
  std::string out;
  for (char ch : cipher) {
    auto c = static_cast<uint8_t>(ch);
    out += static_cast<char>(c ^ (r >> 8));
    r = static_cast<uint16_t>((uint32_t{c} + r) * 52845u + 22719u);
  }
  return out;
}

// A charstring line's binary part, encrypted, with four leading bytes.
std::string CS(const std::string& commands) { return Encrypt(std::string(4, '\0') + commands, 4330); }

const std::string kHsbw = Num(0) + Num(500) + "\x0d";
const std::string kEndchar = "\x0e";
const std::string kReturn = "\x0b";

// The font's clear text, its encrypted part and the trailer after it:
// Subrs 0-5 (4 and 5 called by A and B), glyphs .notdef, A, B, acute,
// Aacute (accented with seac), C (calls a missing subroutine, so it is
// dropped).
struct FontParts {
  std::string clear, cipher, trailer;
};

// `edit` changes the private part before it is encrypted.
FontParts TestFontParts(bool ownencoding, const std::function<void(std::string&)>& edit = nullptr) {
  auto entry = [](const std::string& head, const std::string& cs, const std::string& tail) {
    return head + " " + std::to_string(cs.size()) + " RD " + cs + " " + tail + "\n";
  };
  std::string priv = "dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n"
                     "/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n/Subrs 6 array\n";
  for (int i = 0; i < 6; ++i) priv += entry("dup " + std::to_string(i), CS(kReturn), "NP");
  priv += "ND\n2 index /CharStrings 6 dict dup begin\n";
  priv += entry("/.notdef", CS(kHsbw + kEndchar), "ND");
  priv += entry("/A", CS(kHsbw + Num(5) + "\x0a" + kEndchar), "ND");
  priv += entry("/B", CS(kHsbw + Num(4) + "\x0a" + kEndchar), "ND");
  priv += entry("/acute", CS(kHsbw + kEndchar), "ND");
  priv += entry("/Aacute", CS(Num(0) + Num(0) + Num(0) + Num(65) + Num(194) + "\x0c\x06"), "ND");
  priv += entry("/C", CS(kHsbw + Num(9) + "\x0a" + kEndchar), "ND");
  priv += "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\n"
          "mark currentfile closefile\n";
  std::string clear = "%!PS-AdobeFont-1.0: Test\n12 dict begin\n/FontName /Test def\n";
  clear += ownencoding ? "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\ndup 65 /A put\n"
                         "dup 66 /B put\ndup 67 /C put\nreadonly def\n"
                       : "/Encoding StandardEncoding def\n";
  clear += "currentdict end\ncurrentfile eexec\n";
  if (edit) edit(priv);
  return {clear, Encrypt("abcd" + priv, 55665), std::string(64, '0') + "\ncleartomark\n"};
}

// The font as a PFA file, its encrypted part in hexadecimal.
std::string TestFont(bool ownencoding) {
  const FontParts parts = TestFontParts(ownencoding);
  std::string hex;
  for (size_t i = 0; i < parts.cipher.size(); ++i) {
    hex += Hex(static_cast<uint8_t>(parts.cipher[i]));
    if (i % 32 == 31) hex += "\n";
  }
  return parts.clear + hex + "\n" + parts.trailer;
}

// A PFB segment of a kind.
std::string Segment(int kind, const std::string& bytes) {
  std::string out = {'\x80', static_cast<char>(kind)};
  for (int i = 0; i < 4; ++i) out += static_cast<char>((bytes.size() >> (8 * i)) & 255);
  return out + bytes;
}

struct Subset {
  std::string clear;    // before the encrypted part
  std::string priv;     // the decrypted private part
  std::set<std::string> glyphs;
  std::set<int> subrs;
  int subrcount = -1;
};

Subset ReadSubset(const std::string& out) {
  Subset sub;
  size_t eexec = out.find("currentfile eexec\n");
  if (eexec == std::string::npos) return sub;
  sub.clear = out.substr(0, eexec);
  std::string cipher;
  size_t i = eexec + 18;
  // The hexadecimal lines, then the zeros of the trailer: the private
  // part ends with its "closefile".
  for (; i + 1 < out.size() && std::isxdigit(static_cast<unsigned char>(out[i + 1])); ++i) {
    if (out[i] == '\n') continue;
    cipher += static_cast<char>(std::stoi(out.substr(i, 2), nullptr, 16));
    ++i;
  }
  sub.priv = Decrypt(cipher, 55665).substr(4);
  sub.priv = sub.priv.substr(0, sub.priv.find("closefile") + 9);
  std::sscanf(sub.priv.c_str() + sub.priv.find("/Subrs"), "/Subrs %d", &sub.subrcount);
  for (size_t p = sub.priv.find("\ndup "); p != std::string::npos; p = sub.priv.find("\ndup ", p + 1)) {
    int n = -1;
    if (std::sscanf(sub.priv.c_str() + p, "\ndup %d", &n) == 1) sub.subrs.insert(n);
  }
  size_t cs = sub.priv.find("/CharStrings");
  for (size_t p = sub.priv.find("\n/", cs); p != std::string::npos; p = sub.priv.find("\n/", p + 1))
    sub.glyphs.insert(sub.priv.substr(p + 2, sub.priv.find(' ', p) - p - 2));
  return sub;
}

class SubsetTest : public FontMapTest {
 protected:
  Subset Run(const std::string& font, std::initializer_list<int> codes, const std::string& enc = "") {
    TestUtil::WriteFile(tmp.File("test.pfa"), font);
    WriteT1::GlyphRequest req;
    req.encoding = enc;
    for (int c : codes) req.grid[c] = true;
    s->bitfile.reset(std::tmpfile());
    WriteT1::t1_subset(*s, "test.pfa", {req});
    return ReadSubset(output());
  }
};

TEST_F(SubsetTest, OnlyTheUsedGlyphsAndTheSubroutinesTheyReach) {
  Subset sub = Run(TestFont(false), {'A'});
  EXPECT_EQ(sub.glyphs, (std::set<std::string>{".notdef", "A"}));
  EXPECT_EQ(sub.subrs, (std::set<int>{0, 1, 2, 3, 5}));
  EXPECT_EQ(sub.subrcount, 6) << "the highest subroutine used plus one";
  EXPECT_NE(sub.clear.find("/Encoding StandardEncoding def\n"), std::string::npos);
  EXPECT_NE(sub.priv.find("/CharStrings 2 dict dup begin"), std::string::npos) << sub.priv;
  EXPECT_NE(sub.priv.find("mark currentfile closefile"), std::string::npos);
  EXPECT_EQ(TestUtil::TerminalText(), "");

  sub = Run(TestFont(false), {'B'});
  EXPECT_EQ(sub.subrcount, 5);
  EXPECT_EQ(sub.subrs, (std::set<int>{0, 1, 2, 3, 4}));

  // An accented character brings its base and accent along.
  TestUtil::WriteFile(tmp.File("my.enc"), "% names\n/MyEnc [ /Aacute\n/C /Q ] def\n");
  TestUtil::ClearTerminal();
  sub = Run(TestFont(false), {0, 1, 2}, "my.enc");
  EXPECT_EQ(sub.glyphs, (std::set<std::string>{".notdef", "Aacute", "A", "acute"})) << TestUtil::TerminalText();
  // C calls a subroutine the font lacks, Q is not in the font.
  std::string t = TestUtil::TerminalText();
  EXPECT_NE(t.find("cannot call subr (9)"), std::string::npos) << t;
  EXPECT_NE(t.find("glyph `Q' undefined"), std::string::npos) << t;
}

TEST_F(SubsetTest, EveryFormOfTheFontGivesTheSameSubset) {
  // The hexadecimal form's subset is the one the others must write: the
  // encrypted part in binary after the clear text, and PFB files whose
  // text segment ends "eexec" with a line end of its own, the encrypted
  // part in one or two binary segments.
  const FontParts p = TestFontParts(false);
  TestUtil::WriteFile(tmp.File("two.enc"), "/Two [ /A /Aacute ] def\n");
  Subset expected = Run(TestFont(false), {0, 1}, "two.enc");
  const std::string hexform = output();
  ASSERT_EQ(expected.glyphs, (std::set<std::string>{".notdef", "A", "Aacute", "acute"}));
  std::string crlf = p.clear;
  crlf.insert(crlf.size() - 1, "\r");
  const size_t half = p.cipher.size() / 2;
  const struct {
    const char* form;
    std::string file, warning;
  } forms[] = {
      {"binary", p.clear + p.cipher + p.trailer, ""},
      {"PFB", Segment(1, p.clear) + Segment(2, p.cipher) + Segment(1, p.trailer) + "\x80\x03", ""},
      {"PFB, CR LF, two binary segments",
       Segment(1, crlf) + Segment(2, p.cipher.substr(0, half)) + Segment(2, p.cipher.substr(half)) +
           Segment(1, p.trailer) + "\x80\x03",
       ""},
      {"PFB, bytes after the eexec line", Segment(1, p.clear + "junk") + Segment(2, p.cipher) + Segment(1, p.trailer) + "\x80\x03",
       "4 bytes more than expected were ignored"},
      {"PFB, bytes after the private part",
       Segment(1, p.clear) + Segment(2, p.cipher + "xyz") + Segment(1, p.trailer) + "\x80\x03",
       "3 bytes more than expected were ignored"},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.form);
    TestUtil::ClearTerminal();
    Subset sub = Run(f.file, {0, 1}, "two.enc");
    EXPECT_EQ(sub.glyphs, expected.glyphs);
    EXPECT_EQ(output(), hexform);
    const std::string t = TestUtil::TerminalText();
    if (f.warning.empty())
      EXPECT_EQ(t, "");
    else
      EXPECT_NE(t.find(f.warning), std::string::npos) << t;
  }
}

// The zeros after a hexadecimal encrypted part may begin on its last
// line: the first two become a line of their own and none is lost. Other
// bytes there are left out with their line, with a warning.
TEST_F(SubsetTest, TheBytesRightAfterTheEncryptedPart) {
  const FontParts p = TestFontParts(false);
  std::string hex;
  for (char c : p.cipher) hex += Hex(static_cast<uint8_t>(c));
  const std::string zeros(64, '0');
  const struct {
    const char* what;
    std::string after, ending, warning;
  } cases[] = {
      {"zeros", zeros + "\n", "\n00\n" + zeros.substr(2) + "\ncleartomark\n", ""},
      {"a line end", "\n" + zeros + "\n", "\n" + zeros + "\ncleartomark\n", ""},
      {"other bytes", "A5" + zeros.substr(2) + "\n" + zeros + "\n", "\n" + zeros + "\ncleartomark\n",
       "unexpected data after eexec"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestUtil::ClearTerminal();
    Subset sub = Run(p.clear + hex + c.after + "cleartomark\n", {'A'});
    EXPECT_EQ(sub.glyphs, (std::set<std::string>{".notdef", "A"}));
    const std::string out = output();
    ASSERT_GE(out.size(), c.ending.size());
    EXPECT_EQ(out.substr(out.size() - c.ending.size()), c.ending) << out.substr(out.size() - 200);
    EXPECT_EQ(out.find("A5" + zeros.substr(2)), std::string::npos);
    const std::string t = TestUtil::TerminalText();
    if (c.warning.empty())
      EXPECT_EQ(t, "");
    else
      EXPECT_NE(t.find(c.warning), std::string::npos) << t;
  }
}

// A font whose Subrs are followed by more than five lines before its
// CharStrings draws with another font's: all its charstrings are kept,
// and its lines up to its definefont are copied, those after it dropped.
TEST_F(SubsetTest, ASyntheticFontKeepsAllItsGlyphsAndItsEnd) {
  const FontParts p = TestFontParts(false, [](std::string& priv) {
    priv.insert(priv.find("2 index /CharStrings"), "% one\n% two\n% three\n% four\n% five\n% six\n");
    priv.insert(priv.find("mark currentfile closefile"), "/Borrowed findfont pop\n");
  });
  std::string hex;
  for (char c : p.cipher) hex += Hex(static_cast<uint8_t>(c));
  Subset sub = Run(p.clear + hex + "\n" + p.trailer, {'A'});
  EXPECT_EQ(sub.glyphs, (std::set<std::string>{".notdef", "A", "B", "acute", "Aacute", "C"}));
  EXPECT_NE(sub.priv.find("end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\n"
                          "mark currentfile closefile"),
            std::string::npos)
      << sub.priv;
  EXPECT_EQ(sub.priv.find("Borrowed"), std::string::npos);
}

TEST_F(SubsetTest, DamagedFontsEndTheRunWithAMessage) {
  // Every cut of the font, and of the same font as a PFB file, either
  // subsets or ends the run with a message of the subsetter.
  const std::string font = TestFont(false);
  std::string pfb = "\x80\x01";
  auto le32 = [](size_t n) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 255);
    return out;
  };
  size_t eexec = font.find("currentfile eexec\n") + 18;
  pfb += le32(eexec) + font.substr(0, eexec) + "\x80\x02" + le32(font.size() - eexec) + font.substr(eexec) +
         "\x80\x03";
  for (const std::string& whole : {font, pfb}) {
    for (size_t cut = 0; cut < whole.size(); cut += 37) {
      TestUtil::ClearTerminal();
      TestUtil::WriteFile(tmp.File("test.pfa"), whole.substr(0, cut));
      WriteT1::GlyphRequest req;
      req.grid['A'] = true;
      try {
        WriteT1::t1_subset(*s, "test.pfa", {req});
      } catch (const DVIPS::Failure&) {
        EXPECT_NE(TestUtil::TerminalText().find("Error: module writet1"), std::string::npos) << cut;
      }
    }
  }
}

// What is wrong in a damaged font, in the subsetter's words; the font's
// lines before the fault are written.
TEST_F(SubsetTest, DamagedFontsAreNamedByWhatIsWrong) {
  auto replaced = [](std::string from, std::string to) {
    return [from, to](std::string& priv) { priv.replace(priv.find(from), from.size(), to); };
  };
  const struct {
    std::function<void(std::string&)> edit;
    std::string message;
  } cases[] = {
      {replaced("/Subrs 6", "/Subrs six"), "a number expected: `/Subrs six array\n'"},
      {replaced("dup 2 ", "dup 9 "), "Subrs array: entry index out of range (9)"},
      {replaced("dup 2 ", "dup two "), "a number expected: `dup two "},
      {replaced("/CharStrings 6", "/CharStrings 2"), "more charstrings than the 2 announced"},
      {replaced("/ND{", "%" + std::string(5000, '-') + "\n/ND{"), "buffer overflow [4096 bytes]"},
      {[](std::string& priv) { priv.resize(priv.find("/B ")); }, "unexpected end of t1 file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const FontParts p = TestFontParts(false, c.edit);
    TestUtil::WriteFile(tmp.File("test.pfa"), p.clear + p.cipher + p.trailer);
    s->bitfile.reset(std::tmpfile());
    TestUtil::ClearTerminal();
    WriteT1::GlyphRequest req;
    req.grid['A'] = true;
    EXPECT_THROW(WriteT1::t1_subset(*s, "test.pfa", {req}), DVIPS::Failure);
    EXPECT_NE(TestUtil::TerminalText().find("Error: module writet1 (file test.pfa): " + c.message), std::string::npos)
        << TestUtil::TerminalText();
    EXPECT_NE(output().find("/FontName /Test def\n/Encoding StandardEncoding def\n"), std::string::npos);
  }
}

TEST_F(SubsetTest, AFontsOwnEncodingKeepsTheUsedCodes) {
  Subset sub = Run(TestFont(true), {'A', 'B'});
  EXPECT_EQ(sub.glyphs, (std::set<std::string>{".notdef", "A", "B"}));
  EXPECT_NE(sub.clear.find("/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
                           "dup 65 /A put\ndup 66 /B put\nreadonly def\n"),
            std::string::npos)
      << sub.clear;
}

// A document's encoding vector names the glyphs of the codes it uses; a
// damaged one ends the run in the converter's words (the vector reader's
// own cases are its tests').
TEST_F(SubsetTest, EncodingVectorsNameTheGlyphsOrEndTheRun) {
  TestUtil::WriteFile(tmp.File("own.enc"), "% codes 1 and 2\n/Own [ /.notdef /B\n/A ] def\n");
  Subset sub = Run(TestFont(false), {1, 2}, "own.enc");
  EXPECT_EQ(sub.glyphs, (std::set<std::string>{".notdef", "A", "B"}));
  const struct {
    const char* text;
    const char* message;
  } bad[] = {
      {"Own [ /a ] def", "invalid encoding vector (a name or `[' missing): `Own [ /a ] def'"},
      {"/Own [ /a\n  b\t /c ] def", "invalid encoding vector: a name or `] def' expected: `b /c ] def'"},
      {"/Own [ /a /b", "unexpected end of enc file"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.text);
    TestUtil::WriteFile(tmp.File("bad.enc"), b.text);
    TestUtil::ClearTerminal();
    EXPECT_THROW(Run(TestFont(false), {1}, "bad.enc"), DVIPS::Failure);
    EXPECT_NE(TestUtil::TerminalText().find(std::string("Error: module writet1 (file bad.enc): ") + b.message),
              std::string::npos)
        << TestUtil::TerminalText();
  }
}

// ---- The shipped font map ----

const std::string kURW = "/usr/share/fonts/type1/urw-base35/";
const std::string kShippedPS = std::string(KX_APP_DIR) + "/TeX/PostScript/";

class ShippedMapTest : public FontMapTest {
 protected:
  void SetUp() override {
    FontMapTest::SetUp();
    if (!TestUtil::Exists(kShippedPS + "psfonts.map")) KX_MISSING() << "the build made no font map";
    map = TestUtil::ReadFile(kShippedPS + "psfonts.map");
  }
  std::string Line(const std::string& tex) {
    size_t at = map.find("\n" + tex + " ");
    return at == std::string::npos ? "" : map.substr(at + 1, map.find('\n', at + 1) - at - 1);
  }
  std::string map;
};

TEST_F(ShippedMapTest, TextFontLinesAreTheLinesAFM2TFMWrites) {
  for (const char* font : {"NimbusRoman-Regular", "NimbusMonoPS-Regular"}) {
    std::string enc = std::string(font) == "NimbusMonoPS-Regular" ? "kxtt.enc" : "kxtext.enc";
    TestUtil::WriteFile(tmp.File(std::string(font) + ".afm"), TestUtil::ReadFile(kURW + font + ".afm"));
    TestUtil::WriteFile(tmp.File(enc), TestUtil::ReadFile(kShippedPS + enc));
    std::string raw = std::string(font) + "-KxRaw";
    std::vector<std::string> args = {"afm2tfm", std::string(font) + ".afm", "-T", enc, raw + ".tfm"};
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    int status = -1;
    TestUtil::ClearTerminal();
    AFM2TFM::RunAFM2TFM(int(argv.size()), argv.data(), status);
    ASSERT_EQ(status, 0) << TestUtil::TerminalText();
    std::string said = TestUtil::TerminalText();
    const std::string intro = "Here is the line for psfonts.map:\n";
    size_t at = said.find(intro);
    ASSERT_NE(at, std::string::npos) << said;
    at += intro.size();
    std::string line = said.substr(at, said.find('\n', at) - at);
    EXPECT_EQ(Line(raw), line + " <" + font + ".t1");
  }
  // The fonts made without an encoding, each from its own file.
  EXPECT_EQ(Line("C059-Roman"), "C059-Roman C059-Roman <C059-Roman.t1");
}

TEST_F(ShippedMapTest, MathFontsAreTypeOneFontsOfTheirOwnInTheCodesOfTheTeXFont) {
  // Each math font is a Type 1 font the build made: the map reencodes it
  // with its glyph vector, which names by code the glyphs the font's own
  // encoding holds (the view draws it by those codes); no Type 3 wrapper.
  const std::string config = TestUtil::ReadFile(std::string(KX_SOURCE_DIR) + "/data/app/TeX/Configs/Default");
  for (const std::string font : {"kxmi10", "kxsy10", "kxex10"}) {
    const std::string ps = "KxMath-" + font;
    std::string vector = font + "Glyphs";
    vector[0] = 'K';
    EXPECT_EQ(Line(font), font + " " + ps + " \" " + vector + " ReEncodeFont \" <" + font + "-glyphs.enc <" + ps + ".t1");
    std::vector<std::string> names;
    WriteT1::load_enc(*s, kShippedPS + font + "-glyphs.enc", names);
    ASSERT_EQ(names.size(), 256u) << font;
    std::string t1 = TestUtil::ReadFile(kShippedPS + ps + ".t1");
    EXPECT_EQ(t1.rfind("%!PS-AdobeFont-1.0: " + ps, 0), 0u) << font;
    int named = 0;
    for (size_t c = 0; c < names.size(); ++c) {
      if (names[c] == ".notdef") continue;
      EXPECT_NE(t1.find("dup " + std::to_string(c) + " /" + names[c] + " put\n"), std::string::npos)
          << font << " character " << c;
      ++named;
    }
    EXPECT_GT(named, 40) << font;
    EXPECT_NE(config.find("\n" + font + " "), std::string::npos);
    std::string entry = config.substr(config.find("\n" + font + " ") + 1);
    entry = entry.substr(0, entry.find('\n'));
    EXPECT_NE(entry.find(":TeX:PostScript:" + ps + ".t1"), std::string::npos) << entry;
  }
  // The roots, the relations and the slanted Greek each have their glyph.
  std::vector<std::string> ex, sy, mi;
  WriteT1::load_enc(*s, kShippedPS + "kxex10-glyphs.enc", ex);
  WriteT1::load_enc(*s, kShippedPS + "kxsy10-glyphs.enc", sy);
  WriteT1::load_enc(*s, kShippedPS + "kxmi10-glyphs.enc", mi);
  // A glyph shown in several places or sizes has the code added to its name.
  auto base = [](const std::string& name) { return name.substr(0, name.find('.')); };
  EXPECT_EQ(base(ex[0304]), "radicaltp");
  EXPECT_EQ(base(ex[0305]), "radicalbt");
  EXPECT_EQ(base(ex[0306]), "radicalvertex");
  EXPECT_EQ(base(ex[0302]), "radical");
  EXPECT_NE(ex[0302], ex[0301]);
  EXPECT_EQ(sy[064], "less");
  EXPECT_EQ(sy[065], "greater");
  EXPECT_EQ(sy[066], "tie");
  EXPECT_EQ(mi[1], "alpha");
}

}  // namespace
