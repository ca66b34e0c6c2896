// Formulas of the kxbasic format as a reader sees them: a probe document
// typeset by Kxset, converted to PostScript and rendered by Ghostscript at
// 600 dpi. Each root sign joins its bar, built-up parentheses are whole and
// their superscripts clear them, and a PDF made from the PostScript by
// Ghostscript's PDF writer shows the same sizes. Every math name of the
// everyday vocabulary typesets; every symbol has ink of a shape of its
// own, shows on the screen where it prints, and relations and operations
// have equal white at both sides; a root's index clears its sign at every
// height. The format's everyday commands make boxes of the sizes a TeX
// user expects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Image.h"
#include "platform/PNG.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "tests/e2e/RunProgram.h"
#include "tests/postscript/RunConverter.h"
#include "tests/util/PixelBox.h"
#include "tests/util/Render.h"
#include "tests/util/TestUtil.h"

namespace {

const std::string kAppDir = KX_APP_DIR;
const std::string kFormat = kAppDir + "/TeX/Formats/kxbasic.fmt";
constexpr int kDpi = 600;

using Blob = TestUtil::PixelBox;

// The pieces of ink of a rendered page.
std::vector<Blob> Blobs(const Render::Image& img) {
  return TestUtil::InkPieces(img.width, img.height, [&](int x, int y) { return img.Black(x, y); });
}

bool InCI() { return std::getenv("CI") != nullptr; }

class MathTest : public TestUtil::SupportTest {
 protected:
  void SetUp() override {
    TestUtil::SupportTest::SetUp();
    if (!TestUtil::Exists(kFormat)) KX_MISSING() << "the build did not dump " << kFormat;
    if (!Render::HaveGhostscript()) {
      if (InCI()) FAIL() << "Ghostscript is not installed";
      KX_MISSING() << "Ghostscript is not installed";
    }
    KxExtras::SetDefaultDir(work.vol(), work.dir());
    // The converter runs from the application folder, with its fonts.
    savedappdir = KxExtras::unxappdir;
    KxExtras::unxappdir = kAppDir + "/";
    TestUtil::WriteFile(work.File("config.ps"), RunConverter::AppConfig(kAppDir, kDpi, "kxlaser"));
  }
  void TearDown() override {
    if (!savedappdir.empty()) KxExtras::unxappdir = savedappdir;
    KxExtras::SetDefaultDir(LowLevel::appVol, LowLevel::appDir);
    TestUtil::SupportTest::TearDown();
  }
  // Typesets NAME.tex with Kxset; with `convert` also makes NAME.ps.
  std::string Typeset(const std::string& name, const std::string& body, bool convert = true) {
    TestUtil::WriteFile(work.File(name + ".tex"), "\\footline={}\\parindent=0pt\n" + body + "\n\\bye\n");
    E2E::Outcome o = E2E::RunProgram("Kxset", {name + ".tex"}, work.path(), home.path());
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_EQ(o.output.find("! "), std::string::npos) << o.output;
    if (convert) {
      RunConverter::Outcome c = RunConverter::Run({"-o", name + ".ps", name + ".dvi"});
      EXPECT_EQ(c.result, 0) << c.terminal;
      EXPECT_EQ(c.terminal.find("Warning"), std::string::npos) << c.terminal;
      EXPECT_EQ(c.terminal.find("not found"), std::string::npos) << c.terminal;
    }
    return o.output;
  }
  Render::Image Page(const std::string& name, int page) {
    std::string messages;
    Render::Image img = Render::Page(work.File(name + ".ps"), page, kDpi, messages, work.File(name + ".png"));
    EXPECT_EQ(messages, "");
    if (const char* keep = std::getenv("KX_KEEP_RENDER"))
      std::system(("cp '" + work.File(name + ".png") + "' '" + keep + "'").c_str());
    return img;
  }
  TestUtil::TempDir work, home;
  std::string savedappdir;
};

// Roots over empty boxes of growing heights: the text-size sign, the three
// larger ones and the root built from pieces, twice.
const char* const kRoots =
    "\\def\\probe#1{\\sqrt{\\hbox to12pt{\\vrule width0pt height#1 depth0pt\\hss}}\\hskip24pt}\n"
    "\\line{$\\probe{4pt}\\probe{10.5pt}\\probe{14pt}\\probe{19pt}\\probe{28pt}\\probe{60pt}$\\hss}\n";
const double kRootHeights[] = {4, 10.5, 14, 19, 28, 60};

TEST_F(MathTest, EveryRootSignJoinsItsBar) {
  Typeset("roots", kRoots);
  Render::Image img = Page("roots", 1);
  ASSERT_GT(img.width, 0);
  // Sign and bar are one piece of ink for each root: a sign that stops
  // short of its bar or floats above it makes two.
  std::vector<Blob> blobs = Blobs(img);
  ASSERT_EQ(blobs.size(), std::size(kRootHeights));
  for (size_t i = 0; i < blobs.size(); ++i) {
    SCOPED_TRACE("root over " + std::to_string(kRootHeights[i]) + "pt");
    // The sign reaches down past the empty box it covers, and the bar
    // runs over the box's whole width (12pt).
    EXPECT_GT(blobs[i].Height(), kRootHeights[i] * kDpi / 72.27);
    EXPECT_GT(blobs[i].right - blobs[i].left, 12 * kDpi / 72.27);
    if (i > 0) {
      EXPECT_GT(blobs[i].Height(), blobs[i - 1].Height());
    }
  }
}

// Parentheses of every size around empty boxes, each with a superscript.
const char* const kParens =
    "\\def\\probe#1{\\left(\\vrule width12pt height0pt depth0pt\\vbox to#1{}\\right)^2\\hskip24pt}\n"
    "\\line{$\\probe{6pt}\\probe{12pt}\\probe{18pt}\\probe{26pt}\\probe{50pt}$\\hss}\n";

TEST_F(MathTest, BuiltUpParenthesesAreWholeAndTheirScriptsClearThem) {
  Typeset("parens", kParens);
  Render::Image img = Page("parens", 1);
  ASSERT_GT(img.width, 0);
  // Each probe: the left parenthesis, the right one and the 2, apart; the
  // parentheses built from pieces show as one stroke each.
  std::vector<Blob> blobs = Blobs(img);
  ASSERT_EQ(blobs.size(), 15u);
  for (size_t i = 0; i < blobs.size(); i += 3) {
    SCOPED_TRACE("probe " + std::to_string(i / 3 + 1));
    const Blob &left = blobs[i], &right = blobs[i + 1], &two = blobs[i + 2];
    EXPECT_NEAR(left.Height(), right.Height(), 2);
    EXPECT_LT(two.Height(), right.Height());
    EXPECT_GT(two.left, right.left);
    if (i > 0) {
      EXPECT_GT(left.Height(), blobs[i - 3].Height());
    }
  }
}

TEST_F(MathTest, APDFMadeByGhostscriptShowsTheSizesOfThePostScript) {
  if (!Render::HavePdftoppm()) {
    if (InCI()) FAIL() << "pdftoppm is not installed";
    KX_MISSING() << "pdftoppm is not installed";
  }
  Typeset("display", std::string(kRoots) + kParens +
                         "$$\\sum_{i=1}^n x_i^2=\\pmatrix{a&b\\cr c&d\\cr e&f\\cr g&h\\cr}"
                         "+\\left[\\matrix{1\\cr2\\cr3\\cr}\\right]+\\int_0^1 f$$\n");
  const std::string ps = work.File("display.ps"), pdf = work.File("display.pdf");
  ASSERT_EQ(std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile='" + pdf + "' '" + ps +
                         "' >/dev/null 2>&1")
                            .c_str()),
            0);
  Render::Image fromps = Page("display", 1);
  std::string messages;
  Render::Image frompdf = Render::PDFPage(pdf, 1, kDpi, messages);
  ASSERT_GT(fromps.width, 0);
  ASSERT_EQ(frompdf.width, fromps.width) << messages;
  ASSERT_EQ(frompdf.height, fromps.height);
  // The tallest pieces of ink (roots, parentheses, brackets, the sum, the
  // integral) at the same places and of the same heights, within what two
  // rasterisers differ by.
  static constexpr size_t kTallest = 16;
  auto tallest = [](std::vector<Blob> blobs) {
    std::sort(blobs.begin(), blobs.end(), [](const Blob& x, const Blob& y) {
      return x.Height() != y.Height() ? x.Height() > y.Height() : x.left < y.left;
    });
    blobs.resize(std::min(blobs.size(), kTallest));
    std::sort(blobs.begin(), blobs.end(), [](const Blob& x, const Blob& y) { return x.left < y.left; });
    return blobs;
  };
  std::vector<Blob> a = tallest(Blobs(fromps)), b = tallest(Blobs(frompdf));
  ASSERT_EQ(a.size(), kTallest);
  ASSERT_EQ(b.size(), kTallest);
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE("piece " + std::to_string(i) + " at " + std::to_string(a[i].left) + "," + std::to_string(a[i].top));
    EXPECT_NEAR(a[i].left, b[i].left, 3);
    EXPECT_NEAR(a[i].top, b[i].top, 3);
    EXPECT_NEAR(a[i].Height(), b[i].Height(), 3);
  }
  // The display's parentheses are larger than text: taller than 18pt.
  int highest = 0;
  for (const Blob& x : a) highest = std::max(highest, x.Height());
  EXPECT_GT(highest, 18 * kDpi / 72.27);
  // The PDF's fonts are real fonts, no Type 3 procedures.
  if (std::system("pdffonts -v >/dev/null 2>&1") == 0) {
    std::string fonts;
    if (std::FILE* p = popen(("pdffonts '" + pdf + "' 2>&1").c_str(), "r")) {
      char buf[256];
      while (std::fgets(buf, sizeof buf, p)) fonts += buf;
      pclose(p);
    }
    EXPECT_NE(fonts.find("KxMath-kxex10"), std::string::npos) << fonts;
    EXPECT_EQ(fonts.find("Type 3"), std::string::npos) << fonts;
  }
}

TEST_F(MathTest, LettersWithTheApostropheCaronAndTheTieAreGlyphs) {
  Typeset("letters", "\xc4\x8f\xc5\xa5\xc4\xbe\xc4\xbd \\v d\\v t\\v l\\v L \\t{oo}\\par");
  std::string ps = TestUtil::ReadFile(work.File("letters.ps"));
  for (const char* glyph : {"/dcaron", "/tcaron", "/lcaron", "/Lcaron", "/tie"})
    EXPECT_NE(ps.find(glyph), std::string::npos) << glyph;
  Render::Image img = Page("letters", 1);
  // Eight letters with their carons, two o's and the tie, each at least
  // one piece of ink.
  EXPECT_GE(Blobs(img).size(), 11u);
}

// ---- The symbols by name ----

// The symbols that have a glyph of their own, by group: each name's glyph
// differs from every other's. Names that are another's alias (\leq for
// \le, \owns for \ni, \setminus for \backslash, \triangle for \bigtriangleup...) are typeset in
// kSymbolContexts only.
struct SymbolGroup {
  const char* name;
  std::vector<std::string> symbols;
};
const SymbolGroup kGlyphGroups[] = {
    {"Greek",
     {"alpha", "beta", "gamma", "delta", "epsilon", "varepsilon", "zeta", "eta", "theta", "vartheta", "iota",
      "kappa", "lambda", "mu", "nu", "xi", "pi", "varpi", "rho", "varrho", "sigma", "varsigma", "tau", "upsilon",
      "phi", "varphi", "chi", "psi", "omega", "Gamma", "Delta", "Theta", "Lambda", "Xi", "Pi", "Sigma", "Upsilon",
      "Phi", "Psi", "Omega"}},
    // The capitals sloped and bold, as \it and \bf give them in formulas.
    {"Greek capitals in styles",
     {"it\\Gamma", "it\\Delta", "it\\Theta", "it\\Lambda", "it\\Xi", "it\\Pi", "it\\Sigma", "it\\Upsilon",
      "it\\Phi", "it\\Psi", "it\\Omega", "bf\\Gamma", "bf\\Delta", "bf\\Theta", "bf\\Lambda", "bf\\Xi",
      "bf\\Pi", "bf\\Sigma", "bf\\Upsilon", "bf\\Phi", "bf\\Psi", "bf\\Omega"}},
    {"binary operations",
     {"pm", "mp", "times", "div", "cdot", "ast", "star", "circ", "bullet", "cap", "cup", "uplus", "sqcap", "sqcup",
      "vee", "wedge", "wr", "diamond", "bigtriangleup", "bigtriangledown", "triangleleft",
      "triangleright", "oplus", "ominus", "otimes", "oslash", "odot", "bigcirc", "dagger", "ddagger", "amalg"}},
    {"relations",
     {"le", "ge", "ne", "equiv", "prec", "succ", "sim", "preceq", "succeq", "simeq", "ll", "gg", "asymp", "subset",
      "supset", "approx", "subseteq", "supseteq", "cong", "sqsubseteq", "sqsupseteq", "bowtie", "in", "ni",
      "propto", "vdash", "dashv", "models", "smile", "mid", "doteq", "frown", "parallel", "perp", "notin"}},
    {"arrows",
     {"leftarrow", "Leftarrow", "rightarrow", "Rightarrow", "leftrightarrow", "Leftrightarrow", "mapsto",
      "hookleftarrow", "leftharpoonup", "leftharpoondown", "rightleftharpoons", "longleftarrow", "Longleftarrow",
      "longrightarrow", "Longrightarrow", "longleftrightarrow", "Longleftrightarrow", "longmapsto",
      "hookrightarrow", "rightharpoonup", "rightharpoondown", "uparrow", "Uparrow", "downarrow", "Downarrow",
      "updownarrow", "Updownarrow", "nearrow", "searrow", "swarrow", "nwarrow"}},
    // The pieces that build arrows with the shafts of others.
    {"arrow pieces", {"lhook", "rhook", "mapstochar"}},
    {"other symbols",
     {"aleph", "hbar", "imath", "jmath", "ell", "wp", "Re", "Im", "partial", "infty", "prime", "emptyset", "nabla",
      "surd", "top", "angle", "backslash", "forall", "exists", "neg", "flat", "natural", "sharp",
      "clubsuit", "diamondsuit", "heartsuit", "spadesuit", "ldots", "vdots", "ddots"}},
    {"large operators",
     {"sum", "prod", "coprod", "int", "oint", "bigcap", "bigcup", "bigsqcup", "bigvee", "bigwedge", "bigodot",
      "bigotimes", "bigoplus", "biguplus", "smallint"}},
    {"delimiters",
     {"lbrace", "rbrace", "langle", "rangle", "lfloor", "rfloor", "lceil", "rceil", "lgroup", "rgroup",
      "lmoustache", "rmoustache", "arrowvert", "Arrowvert", "bracevert"}},
};

// Every name of the math groups in a formula where TeX users write it;
// # stands for the name with its backslash.
struct SymbolContext {
  const char* form;
  std::vector<std::string> names;
};
const SymbolContext kSymbolContexts[] = {
    {"$#$", {"alpha", "epsilon", "varepsilon", "vartheta", "varpi", "varrho", "varsigma", "varphi", "Omega",
             "aleph", "hbar", "imath", "jmath", "ell", "wp", "Re", "Im", "partial", "infty", "prime", "emptyset",
             "nabla", "surd", "top", "bot", "|", "angle", "triangle", "backslash", "forall", "exists", "neg", "lnot",
             "flat", "natural", "sharp", "clubsuit", "diamondsuit", "heartsuit", "spadesuit", "ldots", "cdots",
             "vdots", "ddots", "cdotp", "ldotp"}},
    {"$a# b$", {"pm", "mp", "times", "div", "cdot", "ast", "star", "circ", "bullet", "cap", "cup", "uplus", "sqcap",
               "sqcup", "vee", "wedge", "lor", "land", "setminus", "wr", "diamond", "bigtriangleup",
               "bigtriangledown", "triangleleft", "triangleright", "oplus", "ominus", "otimes", "oslash", "odot",
               "bigcirc", "dagger", "ddagger", "amalg"}},
    {"$a# b$", {"le", "leq", "ge", "geq", "ne", "neq", "equiv", "prec", "succ", "sim", "preceq", "succeq", "simeq",
               "ll", "gg", "asymp", "subset", "supset", "approx", "subseteq", "supseteq", "cong", "sqsubseteq",
               "sqsupseteq", "bowtie", "in", "ni", "owns", "propto", "vdash", "dashv", "models", "smile", "mid",
               "doteq", "frown", "parallel", "perp", "notin", "colon", "relbar", "Relbar"}},
    {"$a# b$", {"leftarrow", "gets", "Leftarrow", "rightarrow", "to", "Rightarrow", "leftrightarrow",
               "Leftrightarrow", "mapsto", "hookleftarrow", "leftharpoonup", "leftharpoondown",
               "rightleftharpoons", "longleftarrow", "Longleftarrow", "longrightarrow", "Longrightarrow",
               "longleftrightarrow", "Longleftrightarrow", "longmapsto", "hookrightarrow", "rightharpoonup",
               "rightharpoondown", "uparrow", "Uparrow", "downarrow", "Downarrow", "updownarrow", "Updownarrow",
               "nearrow", "searrow", "swarrow", "nwarrow", "iff"}},
    {"$a\\not# b$", {"in", "subset", "equiv", "le", "sim"}},
    {"$#_{i=1}^n x$ $$#_{i=1}^n x$$ $#\\limits_a^b$ $$#\\nolimits_a^b$$",
     {"sum", "prod", "coprod", "int", "oint", "bigcap", "bigcup", "bigsqcup", "bigvee", "bigwedge", "bigodot",
      "bigotimes", "bigoplus", "biguplus", "smallint"}},
    {"$\\left#\\vbox to30pt{}\\right.$ $\\big#\\Big#\\bigg#\\Bigg#$ $\\bigl#\\bigr#\\bigm#\\Bigl#\\Bigr#\\Bigm#"
     "\\biggl#\\biggr#\\biggm#\\Biggl#\\Biggr#\\Biggm#$",
     {"lbrack", "rbrack", "lbrace", "rbrace", "langle", "rangle", "lfloor", "rfloor", "lceil", "rceil", "vert",
      "Vert", "lgroup", "rgroup", "lmoustache", "rmoustache", "arrowvert", "Arrowvert", "bracevert", "backslash",
      "uparrow", "Downarrow", "updownarrow"}},
    {"$#{x}$ $#\\imath$", {"hat", "check", "tilde", "acute", "grave", "dot", "ddot", "breve", "bar", "vec"}},
    {"$#{x}$ $#{xy}$ $#{xyz}$ $#{xyzuvw}$ $#{xyzuvwabcdefgh}$", {"widehat", "widetilde"}},
    {"$#{a+b}$ $#{a+b}^n_m$", {"overline", "underline", "overbrace", "underbrace", "overrightarrow",
                               "overleftarrow", "sqrt"}},
    {"${n# k}$ $$a# b$$", {"atop", "over", "choose", "brace", "brack"}},
    {"$#\\displaystyle x^2$ $#\\textstyle x$ $#\\scriptstyle x$ $#\\scriptscriptstyle x$",
     {"displaystyle", "textstyle", "scriptstyle", "scriptscriptstyle"}},
    {"$a# b$", {",", "!", ">", ";"}},
    {"$\\sum#_a^b$ $$\\int#_a^b$$", {"limits", "nolimits"}},
    {"\\hbox{#\\tenrm x}", {"teni", "tensy", "tenex", "seveni", "sevensy", "fivei", "fivesy"}},
    {"${# AB}$", {"mit", "cal", "oldstyle"}},
    {"\\hbox to100pt{#}", {"rightarrowfill", "leftarrowfill", "upbracefill", "downbracefill"}},
};

std::string Replace(std::string form, const std::string& name) {
  const std::string cs = "\\" + name;
  for (size_t at = form.find('#'); at != std::string::npos; at = form.find('#', at + cs.size()))
    form.replace(at, 1, cs);
  return form;
}

TEST_F(MathTest, EveryMathNameTypesetsInItsContext) {
  std::string body = "\\hsize=400pt\n";
  for (const SymbolContext& c : kSymbolContexts)
    for (const std::string& n : c.names) body += "\\noindent " + Replace(c.form, n) + "\\par\n";
  body += "$\\root 3\\of{x}$ $\\skew3\\hat{A}$ $\\buildrel\\rm def\\over=$ "
          "\\def\\pal#1#2{\\hbox{$#1#2$}}$\\mathpalette\\pal{x}$ ${a\\above1pt b}$ $\\relbar\\joinrel\\rightarrow$\\par\n";
  // Typeset checks that the log has no error.
  Typeset("names", body, false);
}

// The symbols of kGlyphGroups one to a cell of 30pt, in rows of 16.
constexpr int kCell = 30, kPerRow = 16;
std::vector<std::string> GlyphSymbols() {
  std::vector<std::string> all;
  for (const SymbolGroup& g : kGlyphGroups) all.insert(all.end(), g.symbols.begin(), g.symbols.end());
  return all;
}
bool IsDelimiter(const std::string& s) {
  for (const std::string& d : kGlyphGroups[std::size(kGlyphGroups) - 1].symbols)
    if (d == s) return true;
  return false;
}
std::string GlyphTable() {
  // The headline takes no room: the table starts at the page's top left
  // corner.
  std::string body = "\\hsize=" + std::to_string(kCell * kPerRow) + "pt \\offinterlineskip\n";
  std::vector<std::string> all = GlyphSymbols();
  for (size_t i = 0; i < all.size(); ++i) {
    if (i % kPerRow == 0) body += "\\hbox{";
    // Delimiters at a size of the extension font, the others as they come.
    std::string f = IsDelimiter(all[i]) ? "\\left\\" + all[i] + "\\vbox to8pt{}\\right." : "\\" + all[i];
    body += "\\hbox to" + std::to_string(kCell) + "pt{\\vrule width0pt height20pt depth10pt\\hss$\\displaystyle" +
            f + "$\\hss}";
    if (i % kPerRow == kPerRow - 1 || i + 1 == all.size()) body += "}\n";
  }
  return body;
}

// The ink of a cell of the rendered table, cropped to its box, as rows of
// 0 and 1.
std::vector<std::string> CellInk(const Render::Image& img, int left, int top, int size) {
  int l = size, t = size, r = -1, b = -1;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      if (img.Black(left + x, top + y)) l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
  std::vector<std::string> rows;
  for (int y = t; y <= b; ++y) {
    std::string row;
    for (int x = l; x <= r; ++x) row += img.Black(left + x, top + y) ? '1' : '0';
    rows.push_back(row);
  }
  return rows;
}

// Shares of pixels two cropped inks differ in, 1 when their sizes differ.
double Difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size() || a.empty() || a[0].size() != b[0].size()) return 1;
  size_t differ = 0, all = 0;
  for (size_t y = 0; y < a.size(); ++y)
    for (size_t x = 0; x < a[y].size(); ++x) differ += a[y][x] != b[y][x], ++all;
  return double(differ) / double(all);
}

TEST_F(MathTest, EverySymbolHasInkOfItsOwnShape) {
  Typeset("glyphs", GlyphTable());
  Render::Image img = Page("glyphs", 1);
  ASSERT_GT(img.width, 0);
  // The table's first cell: the page's top left corner is one inch from
  // the paper's, as the converter places it.
  const double px = kDpi / 72.27;
  const int origin = kDpi, size = int(kCell * px);
  std::vector<std::string> all = GlyphSymbols();
  std::vector<std::vector<std::string>> inks;
  for (size_t i = 0; i < all.size(); ++i) {
    int left = origin + int((i % kPerRow) * kCell * px), top = origin + int((i / kPerRow) * kCell * px);
    inks.push_back(CellInk(img, left, top, size));
    EXPECT_GT(inks.back().size(), 2u) << "\\" << all[i] << " has no ink";
  }
  for (size_t i = 0; i < all.size(); ++i)
    for (size_t j = i + 1; j < all.size(); ++j)
      EXPECT_GT(Difference(inks[i], inks[j]), 0.02) << "\\" << all[i] << " looks like \\" << all[j];
}

// The ink of a window of a picture at the view's 75 dots per inch: dark
// pixels, and their box.
TestUtil::PixelBox InkBoxIn(const std::function<bool(int, int)>& dark, int left, int top, int size) {
  TestUtil::PixelBox box;
  for (int y = top; y < top + size; ++y)
    for (int x = left; x < left + size; ++x)
      if (dark(x, y)) box.Add(x, y);
  return box;
}

TEST_F(MathTest, EverySymbolShowsOnTheScreenWhereItPrints) {
  // The glyph table viewed at 100% (75 dots per inch, the paper's corner
  // at the picture's) and its PostScript rendered at the same resolution:
  // each symbol's ink in the same place, within the drift the viewer
  // allows a character (two pixels) and a pixel of the two rasterisers.
  constexpr int kViewDpi = 75, kDrift = 3;
  Typeset("glyphs", GlyphTable());
  E2E::Outcome o = E2E::RunProgram("Kxset", {}, work.path(), home.path(),
                                   "/View/View DVI File\nglyphs.dvi\n/Picture view.png\n");
  std::string error;
  auto png = Platform::ReadPNG(work.File("view.png"), error);
  ASSERT_TRUE(png.has_value()) << error << "\n" << o.output;
  const Platform::Image& view = *png;
  std::string messages;
  Render::Image printed = Render::Page(work.File("glyphs.ps"), 1, kViewDpi, messages);
  ASSERT_GT(printed.width, 0) << messages;
  auto onscreen = [&](int x, int y) {
    if (x < 2 || y < 2 || x >= view.width() - 16 || y >= view.height() - 16) return false;
    return Platform::Luminance(view.Get(x, y)) < 200;
  };
  auto inprint = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= printed.width || y >= printed.height) return false;
    return printed.pixels[size_t(y) * size_t(printed.width) + size_t(x)] < 200;
  };
  const double px = kViewDpi / 72.27;
  const int size = int(kCell * px);
  std::vector<std::string> all = GlyphSymbols();
  for (size_t i = 0; i < all.size(); ++i) {
    const int left = kViewDpi + int((i % kPerRow) * kCell * px), top = kViewDpi + int((i / kPerRow) * kCell * px);
    // The rows nearest the cell's edges are left out: a deep glyph such
    // as \surd reaches a pixel or two into the cell below, more or less
    // as each rasteriser rounds it.
    auto inside = [&](const std::function<bool(int, int)>& dark) {
      return [&dark, top, size](int x, int y) { return y >= top + kDrift && y < top + size - kDrift && dark(x, y); };
    };
    TestUtil::PixelBox a = InkBoxIn(inside(onscreen), left, top, size), b = InkBoxIn(inside(inprint), left, top, size);
    SCOPED_TRACE("\\" + all[i]);
    ASSERT_FALSE(a.empty()) << "no ink on the screen";
    ASSERT_FALSE(b.empty()) << "no ink in print";
    EXPECT_NEAR(a.left, b.left, kDrift);
    EXPECT_NEAR(a.right, b.right, kDrift);
    EXPECT_NEAR(a.top, b.top, kDrift);
    EXPECT_NEAR(a.bottom, b.bottom, kDrift);
  }
}

// How far the middle of a glyph's ink moves to the right for each pixel
// it rises, between a quarter and three quarters of its height: 0 for an
// upright stem, the font's slant for a slanted one.
double Lean(const std::function<bool(int, int)>& dark, const Blob& glyph) {
  auto middle = [&](int y) {
    TestUtil::PixelBox row;
    for (int x = glyph.left; x <= glyph.right; ++x)
      if (dark(x, y)) row.Add(x, y);
    return (row.left + row.right) / 2.0;
  };
  const int low = glyph.bottom - glyph.Height() / 4, high = glyph.top + glyph.Height() / 4;
  return (middle(high) - middle(low)) / (low - high);
}

// The leans of the pieces of ink of a picture, from left to right.
std::vector<double> Leans(int width, int height, const std::function<bool(int, int)>& dark) {
  std::vector<double> out;
  for (const Blob& b : TestUtil::InkPieces(width, height, dark)) out.push_back(Lean(dark, b));
  return out;
}

TEST_F(MathTest, TheSlantedRomanLeansOnTheScreenInPrintAndInPDF) {
  // A tall I of the roman and of the slanted roman that \sl selects.
  std::string log = Typeset("slanted",
                            "{\\sl\\message{[\\fontname\\font]}}"
                            "\\font\\bigrm=NimbusRoman-Regular-Kx at 60pt "
                            "\\def\\sp{ }\\edef\\x{\\font\\noexpand\\bigsl=\\fontname\\tensl\\sp at 60pt}\\x\n"
                            "\\noindent\\bigrm I\\hskip30pt\\bigsl I\\par");
  EXPECT_NE(log.find("[NimbusRoman-Regular-Slanted-Kx]"), std::string::npos) << log;
  // The same slant as the font's metrics give, within what rounding to
  // the pixels of the picture leaves.
  constexpr double kSlant = 0.167;
  auto expect = [&](const std::string& where, const std::vector<double>& leans, double tolerance) {
    SCOPED_TRACE(where);
    ASSERT_EQ(leans.size(), 2u);
    EXPECT_NEAR(leans[0], 0, tolerance);
    EXPECT_NEAR(leans[1], kSlant, tolerance);
  };
  Render::Image printed = Page("slanted", 1);
  ASSERT_GT(printed.width, 0);
  expect("PostScript", Leans(printed.width, printed.height, [&](int x, int y) { return printed.Black(x, y); }),
         0.02);

  // A PDF made by Ghostscript's PDF writer, and the PDF the printing
  // session draws when it prints without PostScript.
  if (!Render::HavePdftoppm()) {
    if (InCI()) FAIL() << "pdftoppm is not installed";
    KX_MISSING() << "pdftoppm is not installed";
  }
  const std::string pdf = work.File("gs.pdf");
  ASSERT_EQ(std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile='" + pdf + "' '" +
                         work.File("slanted.ps") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  std::string messages;
  Render::Image fromgs = Render::PDFPage(pdf, 1, kDpi, messages);
  expect("Ghostscript's PDF", Leans(fromgs.width, fromgs.height, [&](int x, int y) { return fromgs.Black(x, y); }),
         0.02);
  TestUtil::WriteFile(home.File("Local"), "to_printer = true\nbypass_print_dialog = true\nunix_path = \"" +
                                              work.path() + "\"\n");
  E2E::NameLocalConfig(home.File("Kxset.prefs"), home.File("Local"));
  E2E::SetPreference(home.File("Kxset.prefs"), 203, "Force non-PostScript?", "T");
  E2E::Outcome o = E2E::RunProgram("Kxset", {"--print", "slanted.dvi"}, work.path(), home.path());
  ASSERT_EQ(o.status, 0) << o.output;
  Render::Image session = Render::PDFPage(work.File("slanted.pdf"), 1, kDpi, messages);
  expect("the printing session's PDF",
         Leans(session.width, session.height, [&](int x, int y) { return session.Black(x, y); }), 0.02);

  // On the screen at 100%, where a 60pt letter is 62 pixels tall.
  o = E2E::RunProgram("Kxset", {}, work.path(), home.path(),
                      "/View/View DVI File\nslanted.dvi\n/Picture view.png\n");
  std::string error;
  auto png = Platform::ReadPNG(work.File("view.png"), error);
  ASSERT_TRUE(png.has_value()) << error << "\n" << o.output;
  const Platform::Image& view = *png;
  if (const char* keep = std::getenv("KX_KEEP_RENDER"))
    std::system(("cp '" + work.File("view.png") + "' '" + keep + ".view.png'").c_str());
  // The page's top left four inches, away from the window's edges and the
  // paper's.
  const int corner = std::min({view.width(), view.height(), 4 * 75});
  expect("the screen", Leans(corner, corner, [&](int x, int y) {
           return x >= 2 && y >= 2 && Platform::Luminance(view.Get(x, y)) < 128;
         }),
         0.05);
}

// \j in every style of the text fonts: a j without its dot (one piece of
// ink reaching as low as the j's stem), which takes an accent over it.
TEST_F(MathTest, TheDotlessJTakesAnAccentInEveryStyle) {
  const char* const styles[] = {"rm", "it", "bf", "bi", "sl", "sf", "tt"};
  std::string body = "\\baselineskip=30pt\n";
  for (const char* style : styles)
    body += std::string("\\noindent{\\") + style + " j\\hskip20pt\\j\\hskip20pt\\v\\j}\\par\n";
  Typeset("dotless", body + "\\vskip20pt{\\large\\noindent\\it j\\hskip20pt\\j\\hskip20pt\\v\\j\\par}");
  Render::Image img = Page("dotless", 1);
  ASSERT_GT(img.width, 0);
  // The pieces of ink by line (lines are apart by more than 5pt of white
  // rows), and on a line by the letter they belong to (pieces over one
  // another).
  std::vector<Blob> blobs = Blobs(img);
  std::sort(blobs.begin(), blobs.end(), [](const Blob& a, const Blob& b) { return a.top < b.top; });
  std::vector<std::vector<Blob>> lines;
  int bottom = -1;
  for (const Blob& b : blobs) {
    if (lines.empty() || b.top > bottom + 5 * kDpi / 72) lines.emplace_back();
    lines.back().push_back(b);
    bottom = std::max(bottom, b.bottom);
  }
  ASSERT_EQ(lines.size(), std::size(styles) + 1);
  for (size_t l = 0; l < lines.size(); ++l) {
    SCOPED_TRACE(l < std::size(styles) ? std::string("\\") + styles[l] : "\\large\\it");
    std::vector<Blob>& line = lines[l];
    std::sort(line.begin(), line.end(), [](const Blob& a, const Blob& b) { return a.left < b.left; });
    std::vector<std::vector<Blob>> letters;
    for (const Blob& b : line) {
      if (letters.empty() || b.left > letters.back().front().right) letters.emplace_back();
      letters.back().push_back(b);
    }
    ASSERT_EQ(letters.size(), 3u);
    auto bytop = [](std::vector<Blob>& v) {
      std::sort(v.begin(), v.end(), [](const Blob& a, const Blob& b) { return a.top < b.top; });
    };
    for (auto& letter : letters) bytop(letter);
    // j: its dot over its stem; \j: the stem alone; \v\j: a caron over it.
    ASSERT_EQ(letters[0].size(), 2u);
    ASSERT_EQ(letters[1].size(), 1u);
    ASSERT_EQ(letters[2].size(), 2u);
    const Blob &stem = letters[0][1], &dotless = letters[1][0], &caron = letters[2][0], &under = letters[2][1];
    EXPECT_NEAR(dotless.bottom, stem.bottom, 3);
    EXPECT_NEAR(dotless.top, stem.top, 3);
    EXPECT_NEAR(dotless.right - dotless.left, stem.right - stem.left, 3);
    EXPECT_NEAR(under.bottom, dotless.bottom, 1);
    EXPECT_LT(caron.bottom, under.top);
    EXPECT_GT(caron.right, under.left);
    EXPECT_LT(caron.left, under.right);
  }
}

// The vertical arrows as delimiters of every size: \big and the larger
// sizes are built from a head and a stem, each arrow one piece of ink,
// taller at every size, with a head wider than its stem at each end it
// points to and none at the other.
TEST_F(MathTest, VerticalArrowsGrowAsDelimiters) {
  struct Arrow {
    const char* name;
    bool up, down;
  } arrows[] = {{"uparrow", true, false},   {"downarrow", false, true}, {"updownarrow", true, true},
                {"Uparrow", true, false},   {"Downarrow", false, true}, {"Updownarrow", true, true}};
  constexpr const char* kSizes[] = {"", "\\big", "\\Big", "\\bigg", "\\Bigg"};
  std::string body = "\\baselineskip=40pt\n";
  for (const Arrow& a : arrows) {
    body += "\\noindent$";
    for (const char* size : kSizes) body += std::string(size) + "\\" + a.name + "\\hskip20pt";
    body += "$\\par\n";
  }
  Typeset("arrows", body);
  Render::Image img = Page("arrows", 1);
  ASSERT_GT(img.width, 0);
  std::vector<Blob> blobs = Blobs(img);
  // Line by line, from left to right.
  const double px = kDpi / 72.27;
  std::sort(blobs.begin(), blobs.end(), [&](const Blob& a, const Blob& b) {
    int la = int((a.top + a.bottom) / 2 / (40 * px)), lb = int((b.top + b.bottom) / 2 / (40 * px));
    return la != lb ? la < lb : a.left < b.left;
  });
  ASSERT_EQ(blobs.size(), std::size(arrows) * std::size(kSizes));
  // How wide the ink is at its widest within 3pt of the arrow's end.
  auto widthnear = [&](const Blob& b, bool top) {
    TestUtil::PixelBox ends;
    for (int d = 0; d < int(3 * px); ++d)
      for (int x = b.left; x <= b.right; ++x)
        if (img.Black(x, top ? b.top + d : b.bottom - d)) ends.Add(x, 0);
    return ends.empty() ? 0 : ends.right - ends.left + 1;
  };
  for (size_t i = 0; i < blobs.size(); ++i) {
    const Arrow& a = arrows[i / std::size(kSizes)];
    SCOPED_TRACE(std::string(kSizes[i % std::size(kSizes)]) + "\\" + a.name);
    const Blob& b = blobs[i];
    if (i % std::size(kSizes) > 0) {
      EXPECT_GT(b.Height(), blobs[i - 1].Height() + 2 * px);
    }
    // A head is wider than the stem at the other end, or than the middle
    // of an arrow with two heads.
    TestUtil::PixelBox stem;
    for (int x = b.left; x <= b.right; ++x)
      if (img.Black(x, (b.top + b.bottom) / 2)) stem.Add(x, 0);
    const int stemwidth = stem.right - stem.left + 1;
    EXPECT_GT(widthnear(b, true), a.up ? 3 * stemwidth / 2 : 0);
    EXPECT_GT(widthnear(b, false), a.down ? 3 * stemwidth / 2 : 0);
    if (!a.up) {
      EXPECT_LE(widthnear(b, true), stemwidth + 1);
    }
    if (!a.down) {
      EXPECT_LE(widthnear(b, false), stemwidth + 1);
    }
  }
}

// \vec puts an arrow over its letter: a piece of ink above the letter,
// wider than tall, over its middle, as the other accents are.
TEST_F(MathTest, TheVectorAccentIsAnArrowOverItsLetter) {
  Typeset("vectors", "\\noindent$\\vec x\\qquad\\vec v\\qquad\\vec A\\qquad\\hat x$\\par");
  Render::Image img = Page("vectors", 1);
  ASSERT_GT(img.width, 0);
  std::vector<Blob> blobs = Blobs(img);
  ASSERT_EQ(blobs.size(), 8u);
  const double px = kDpi / 72.27;
  for (size_t i = 0; i < blobs.size(); i += 2) {
    SCOPED_TRACE("formula " + std::to_string(i / 2 + 1));
    const bool first = blobs[i].bottom < blobs[i + 1].bottom;
    const Blob &accent = first ? blobs[i] : blobs[i + 1], &letter = first ? blobs[i + 1] : blobs[i];
    EXPECT_LT(accent.bottom, letter.top);
    EXPECT_LT(letter.top - accent.bottom, 2.5 * px);
    const double middle = (letter.left + letter.right) / 2.0, over = (accent.left + accent.right) / 2.0;
    EXPECT_NEAR(over, middle, 2.5 * px);
    if (i < 6) {
      EXPECT_GT(accent.right - accent.left, 2 * accent.Height());
      EXPECT_GT(accent.right - accent.left, 3 * px);
    }
  }
}

TEST_F(MathTest, RelationsAndOperationsHaveEqualWhiteOnBothSides) {
  // Each symbol as an ordinary atom (no spacing) between two rules taller
  // than it, 2pt from each; the white between each rule and the ink is
  // its side bearing and those 2pt.
  std::vector<std::string> symbols;
  for (const SymbolGroup& g : kGlyphGroups)
    if (std::string(g.name) == "binary operations" || std::string(g.name) == "relations" ||
        std::string(g.name) == "arrows")
      symbols.insert(symbols.end(), g.symbols.begin(), g.symbols.end());
  std::string body = "\\hsize=500pt \\baselineskip=30pt\n";
  const char* rule = "\\vrule width1pt height16pt depth8pt";
  for (size_t i = 0; i < symbols.size(); ++i) {
    if (i % 8 == 0) body += "\\noindent";
    body += std::string(rule) + "\\kern2pt$\\mathord{\\" + symbols[i] + "}$\\kern2pt" + rule + "\\hskip20pt";
    if (i % 8 == 7 || i + 1 == symbols.size()) body += "\\par\n";
  }
  Typeset("sides", body);
  Render::Image img = Page("sides", 1);
  ASSERT_GT(img.width, 0);
  const double px = kDpi / 72.27, tall = 20 * px;
  std::vector<Blob> blobs = Blobs(img);
  // Line by line: the rules are the tall pieces, the glyph's pieces lie
  // between a pair of them. A piece's line is counted from the first
  // line's rules, whose foot is the lowest ink of that line.
  int first = img.height;
  for (const Blob& b : blobs)
    if (b.Height() >= tall) first = std::min(first, b.bottom);
  auto line = [&](const Blob& b) { return std::lround((b.bottom - first) / (30 * px)); };
  std::sort(blobs.begin(), blobs.end(), [&](const Blob& a, const Blob& b) {
    return line(a) != line(b) ? line(a) < line(b) : a.left < b.left;
  });
  size_t symbol = 0;
  for (size_t i = 0; i < blobs.size() && symbol < symbols.size(); ++i) {
    if (blobs[i].Height() < tall) continue;
    size_t j = i + 1;
    Blob ink;
    while (j < blobs.size() && blobs[j].Height() < tall) {
      ink.left = std::min(ink.left, blobs[j].left), ink.right = std::max(ink.right, blobs[j].right);
      ++j;
    }
    ASSERT_LT(j, blobs.size());
    ASSERT_FALSE(ink.empty()) << "\\" << symbols[symbol] << " has no ink";
    const double left = (ink.left - blobs[i].right - 1) / px, right = (blobs[j].left - ink.right - 1) / px;
    EXPECT_NEAR(left, right, 0.3) << "\\" << symbols[symbol] << ": " << left << "pt at the left, " << right
                                  << "pt at the right";
    ++symbol;
    i = j;
  }
  EXPECT_EQ(symbol, symbols.size());
}

TEST_F(MathTest, ARootsIndexClearsTheSignAtEveryHeight) {
  // Roots over empty boxes: the text-size sign, two larger ones and the
  // sign built from pieces.
  const double heights[] = {5, 14, 26, 60};
  std::string body = "\\line{$";
  for (double h : heights)
    body += "\\root 3\\of{\\hbox to12pt{\\vrule width0pt height" + std::to_string(h) + "pt\\hss}}\\hskip24pt";
  Typeset("indexed", body + "$\\hss}");
  Render::Image img = Page("indexed", 1);
  ASSERT_GT(img.width, 0);
  // Each root: the index, then the sign with its bar, two pieces apart.
  std::vector<Blob> blobs = Blobs(img);
  ASSERT_EQ(blobs.size(), 2 * std::size(heights));
  const double px = kDpi / 72.27;
  for (size_t i = 0; i < blobs.size(); i += 2) {
    SCOPED_TRACE("root over " + std::to_string(heights[i / 2]) + "pt");
    const bool first = blobs[i].Height() < blobs[i + 1].Height();
    const Blob &index = first ? blobs[i] : blobs[i + 1], &sign = first ? blobs[i + 1] : blobs[i];
    // In the crook: over the sign's left part, above its foot, below its
    // bar, and not far from it.
    EXPECT_GT(index.right, sign.left);
    EXPECT_LT(index.bottom, sign.bottom);
    EXPECT_GT(index.top, sign.top);
    EXPECT_LT(sign.left - index.left, 8 * px);
  }
}

// The everyday commands: each input's box, measured in the log, against
// the box of a reference input or against fixed sizes.
struct Dimensions {
  double wd = 0, ht = 0, dp = 0;
};

TEST_F(MathTest, TheEverydayCommandsMakeTheBoxesExpected) {
  struct Case {
    const char* name;
    const char* input;  // the contents of an \hbox
  };
  const Case cases[] = {
      {"Mg", "Mg"},
      {"phantom", "\\phantom{Mg}"},
      {"hphantom", "\\hphantom{Mg}"},
      {"vphantom", "\\vphantom{Mg}"},
      {"smash", "\\smash{Mg}"},
      {"xsq", "$x^2$"},
      {"mathphantom", "$\\phantom{x^2}$"},
      {"scriptphantom", "$_{\\phantom{x}}$"},
      {"scriptx", "$_{x}$"},
      {"strut", "\\strut"},
      {"big", "$\\big($"},
      {"Big", "$\\Big($"},
      {"bigg", "$\\bigg($"},
      {"Bigg", "$\\Bigg($"},
      {"bigpair", "$\\bigl(x\\bigr)$"},
      {"Bigm", "$a\\Bigm|b$"},
      {"pair", "$(x)$"},
      {"stack", "\\vbox{\\offinterlineskip\\hrule height2pt\\hbox{\\vrule height3pt}\\hbox{\\vrule height3pt}}"},
      {"sqrt", "$\\sqrt{x}$"},
      {"root", "$\\root 3\\of{x}$"},
      {"wideroot", "$\\root 123\\of{x}$"},
      {"eq", "$=$"},
      {"overbrace", "$\\overbrace{a+b}^{n}$"},
      {"underbrace", "$\\underbrace{a+b}_{n}$"},
      {"aplusb", "$\\displaystyle a+b$"},
      {"buildrel", "$\\buildrel\\rm def\\over=$"},
      {"ab", "$ab$"},
      {"bmod", "$a\\bmod b$"},
      {"pmod", "$a\\pmod{m}$"},
      {"a", "$a$"},
      {"setminus", "$\\setminus$"},
      {"backslash", "$\\backslash$"},
      {"ops", "$\\det\\Pr\\gcd\\lim\\limsup\\liminf\\max\\min\\sup\\inf\\exp\\log\\ln\\sin\\cos\\tan"
              "\\arg\\deg\\dim\\hom\\ker$"},
      {"greek", "$\\varepsilon\\vartheta\\varphi\\varpi\\varsigma\\varrho$"},
      {"lines", "\\vbox{\\hsize=100pt \\noindent$$\\displaylines{a\\cr b\\cr}$$}"},
      {"numbered", "\\vbox{\\hsize=100pt \\noindent$$\\eqalignno{a&=b&(1)\\cr}$$}"},
      {"dotfill", "\\hbox to100pt{\\dotfill}"},
      {"rulefill", "\\hbox to100pt{\\hrulefill}"},
      {"centerline", "\\vbox{\\hsize=100pt \\centerline{x}}"},
      {"narrower", "\\vbox{\\hsize=100pt \\parindent=10pt \\narrower\\noindent x\\endgraf"
                   "\\global\\dimen1=\\leftskip \\global\\dimen2=\\rightskip}"},
  };
  std::string body = "\\let\\endgraf=\\par \\def\\report#1#2{\\setbox0=\\hbox{#2}\\immediate\\write16{BOX #1 \\the\\wd0 \\space"
                     "\\the\\ht0 \\space\\the\\dp0}}\\def\\space{ }\n";
  for (const Case& c : cases) body += std::string("\\report{") + c.name + "}{" + c.input + "}\n";
  body += "\\immediate\\write16{BOX skips \\the\\dimen1 \\space\\the\\dimen2 \\space0pt}\n";
  std::string out = Typeset("commands", body, false);
  std::map<std::string, Dimensions> box;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream w(line);
    std::string tag, name, wd, ht, dp;
    if (!(w >> tag >> name >> wd >> ht >> dp) || tag != "BOX") continue;
    box[name] = {std::atof(wd.c_str()), std::atof(ht.c_str()), std::atof(dp.c_str())};
  }
  ASSERT_EQ(box.size(), std::size(cases) + 1) << out;
  auto same = [&](const char* a, const char* b) {
    EXPECT_DOUBLE_EQ(box[a].wd, box[b].wd) << a << " " << b;
    EXPECT_DOUBLE_EQ(box[a].ht, box[b].ht) << a << " " << b;
    EXPECT_DOUBLE_EQ(box[a].dp, box[b].dp) << a << " " << b;
  };
  same("phantom", "Mg");
  same("mathphantom", "xsq");
  same("scriptphantom", "scriptx");
  // \setminus is the full backslash, as TeX users know it, not the small
  // set-minus sign of Unicode.
  same("setminus", "backslash");
  EXPECT_DOUBLE_EQ(box["hphantom"].wd, box["Mg"].wd);
  EXPECT_EQ(box["hphantom"].ht + box["hphantom"].dp, 0);
  EXPECT_EQ(box["vphantom"].wd, 0);
  EXPECT_DOUBLE_EQ(box["vphantom"].ht, box["Mg"].ht);
  EXPECT_DOUBLE_EQ(box["vphantom"].dp, box["Mg"].dp);
  EXPECT_DOUBLE_EQ(box["smash"].wd, box["Mg"].wd);
  EXPECT_EQ(box["smash"].ht + box["smash"].dp, 0);
  EXPECT_EQ(box["strut"].ht, 8.5);
  EXPECT_EQ(box["strut"].dp, 3.5);
  // The four fixed delimiter sizes, each at least its nominal height.
  const char* sizes[] = {"big", "Big", "bigg", "Bigg"};
  const double nominal[] = {12, 18, 24, 30};
  for (int i = 0; i < 4; ++i) {
    EXPECT_GE(box[sizes[i]].ht + box[sizes[i]].dp, nominal[i] * 0.9) << sizes[i];
    if (i > 0) {
      EXPECT_GT(box[sizes[i]].ht + box[sizes[i]].dp, box[sizes[i - 1]].ht + box[sizes[i - 1]].dp);
    }
  }
  EXPECT_GT(box["bigpair"].ht + box["bigpair"].dp, box["pair"].ht + box["pair"].dp);
  EXPECT_GT(box["Bigm"].ht + box["Bigm"].dp, 17);
  // Boxes stacked without glue: 2 + 3 + 3pt.
  EXPECT_EQ(box["stack"].ht + box["stack"].dp, 8);
  // The index sits in the crook of the sign; a wide one pushes it right.
  EXPECT_GT(box["root"].wd, box["sqrt"].wd - 1);
  EXPECT_GT(box["wideroot"].wd, box["sqrt"].wd + 2);
  EXPECT_GE(box["root"].ht, box["sqrt"].ht);
  EXPECT_GT(box["buildrel"].ht, box["eq"].ht + 2);
  // The braces as wide as what they cover, with their notes beyond them.
  EXPECT_DOUBLE_EQ(box["overbrace"].wd, box["aplusb"].wd);
  EXPECT_GT(box["overbrace"].ht, box["aplusb"].ht + 8);
  EXPECT_DOUBLE_EQ(box["overbrace"].dp, box["aplusb"].dp);
  EXPECT_DOUBLE_EQ(box["underbrace"].wd, box["aplusb"].wd);
  EXPECT_GT(box["underbrace"].dp, box["aplusb"].dp + 8);
  EXPECT_GT(box["bmod"].wd, box["ab"].wd + 10);
  EXPECT_GT(box["pmod"].wd, box["a"].wd + 20);
  EXPECT_GT(box["ops"].wd, 100);
  EXPECT_GT(box["greek"].wd, 20);
  EXPECT_GT(box["lines"].ht + box["lines"].dp, 20);
  EXPECT_EQ(box["lines"].wd, 100);
  EXPECT_EQ(box["numbered"].wd, 100);
  EXPECT_EQ(box["dotfill"].wd, 100);
  EXPECT_GT(box["dotfill"].ht, 0);
  EXPECT_EQ(box["rulefill"].ht, 0.4);
  EXPECT_EQ(box["centerline"].wd, 100);
  EXPECT_EQ(box["skips"].wd, 10);
  EXPECT_EQ(box["skips"].ht, 10);
}

}  // namespace
