// The kxbasic format as documents written for plain TeX expect it. Each
// case of the table is a small document typeset by Kxset as built, checked
// by what it puts on the page (the DVI file read back glyph by glyph, with
// the math fonts' outlines where a place on the glyph counts) and by the
// figures it writes to the terminal. A plain-style article with all of it
// comes out without an error, on screen and through the converter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data/tools/Type1Outlines.h"
#include "platform/Image.h"
#include "platform/PNG.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "tests/e2e/DVIPages.h"
#include "tests/e2e/RunProgram.h"
#include "tests/postscript/RunConverter.h"
#include "tests/util/Pattern.h"
#include "tests/util/Render.h"
#include "tests/util/TestUtil.h"

namespace {

using DVIPages::Glyph;

const std::string kAppDir = KX_APP_DIR;
const std::string kFormat = kAppDir + "/TeX/Formats/kxbasic.fmt";
constexpr int32_t kPt = 65536;

// What a document gave: its pages, the terminal's text and the log.
struct Typeset {
  std::vector<DVIPages::Page> pages;
  std::string output, log;
  std::string folder;  // where it was typeset

  // The value the document wrote as "KEY=VALUE" on a line of its own.
  std::string Value(const std::string& key) const {
    size_t at = output.find("\n" + key + "=");
    if (at == std::string::npos) return "(" + key + " not written)";
    at += key.size() + 2;
    return output.substr(at, output.find('\n', at) - at);
  }
  // The glyphs of a font (by the start of its name) on the first page.
  std::vector<Glyph> Of(const std::string& font) const {
    std::vector<Glyph> out;
    if (!pages.empty())
      for (const Glyph& g : pages[0].glyphs)
        if (g.font.rfind(font, 0) == 0) out.push_back(g);
    return out;
  }
  bool HasError() const { return output.find("\n! ") != std::string::npos; }
};

// A dimension as TeX shows it ("12.5pt"), in points; a sum of them
// ("8.5pt+3.5pt") added up.
double Points(const std::string& shown) {
  double sum = 0;
  for (size_t at = 0; at < shown.size(); at = shown.find('+', at) + 1) {
    sum += std::atof(shown.c_str() + at);
    if (shown.find('+', at) == std::string::npos) break;
  }
  return sum;
}

// The outlines of a math font (kxmi10, kxsy10) as the build made it, by
// code.
class MathFont {
 public:
  explicit MathFont(const std::string& name) {
    const std::string ps = kAppDir + "/TeX/PostScript/";
    font_ = Type1Outlines::Read(ps + "KxMath-" + name + ".t1");
    std::string enc = TestUtil::ReadFile(ps + name + "-glyphs.enc");
    enc = enc.substr(enc.find('['));
    for (const auto& m : Pattern::FindAll(enc, R"(/([^\s/\]]+))")) names_.push_back(m[1]);
  }
  const Type1Outlines::Glyph* Get(int code) const {
    if (code < 0 || size_t(code) >= names_.size()) return nullptr;
    auto it = font_.glyphs.find(names_[size_t(code)]);
    return it == font_.glyphs.end() ? nullptr : &it->second;
  }

 private:
  Type1Outlines::Font font_;
  std::vector<std::string> names_;
};

// Where the top of a glyph's ink lies across: the middle of the ink in
// the highest sixth of its height (the apex of an A, the bar of a T), in
// thousandths of an em.
double TopMiddle(const Type1Outlines::Glyph& g) {
  std::vector<Type1Outlines::Point> points;
  Type1Outlines::Point at, start;
  for (const Type1Outlines::Segment& s : g.path) {
    if (s.op == 'M') {
      at = start = s.p[0];
      points.push_back(at);
    } else if (s.op == 'L') {
      at = s.p[0];
      points.push_back(at);
    } else if (s.op == 'C') {
      for (int k = 1; k <= 32; ++k) {
        const double t = k / 32.0, u = 1 - t;
        points.push_back({u * u * u * at.x + 3 * u * u * t * s.p[0].x + 3 * u * t * t * s.p[1].x + t * t * t * s.p[2].x,
                          u * u * u * at.y + 3 * u * u * t * s.p[0].y + 3 * u * t * t * s.p[1].y + t * t * t * s.p[2].y});
      }
      at = s.p[2];
    } else if (s.op == 'Z') {
      at = start;
    }
  }
  double low = 1e9, high = -1e9;
  for (const auto& p : points) low = std::min(low, p.y), high = std::max(high, p.y);
  const double cut = high - (high - low) / 6;
  double left = 1e9, right = -1e9;
  for (const auto& p : points)
    if (p.y >= cut) left = std::min(left, p.x), right = std::max(right, p.x);
  return (left + right) / 2;
}

// The middle of an accent's ink in its box, in thousandths of an em: the
// roman's accents as the URW font draws them.
double AccentMiddle(const std::string& glyph) {
  static const Type1Outlines::Font roman =
      Type1Outlines::Read("/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1");
  auto it = roman.glyphs.find(glyph);
  if (it == roman.glyphs.end()) return -1e9;
  Type1Outlines::Box b = Type1Outlines::Ink(it->second);
  return (b.llx + b.urx) / 2;
}

// The codes of a text font's glyphs on the first page, line by line (by
// baseline, from the top).
std::vector<std::vector<int>> Lines(const Typeset& t, const std::string& font) {
  std::map<int32_t, std::vector<int>> byline;
  for (const Glyph& g : t.Of(font)) byline[g.v].push_back(g.code);
  std::vector<std::vector<int>> out;
  for (auto& [v, codes] : byline) out.push_back(codes);
  return out;
}

// The codes of text in the text fonts' encoding: ASCII as it is, the
// letters beyond it that the tests use at their codes, "fl" as its
// ligature.
std::vector<int> Codes(const std::string& utf8) {
  static const std::map<std::string, int> letters = {
      {"Ü", 220}, {"ü", 252}, {"É", 201}, {"é", 233}, {"Ł", 31}, {"ł", 127}, {"Ó", 211}, {"ó", 243},
      {"Ź", 142}, {"ź", 143}, {"Ÿ", 160}, {"ÿ", 255}, {"Ç", 199}, {"ç", 231}, {"«", 171}, {"»", 187},
      {"Ž", 130}, {"ž", 131}, {"à", 224}, {"ż", 145}, {"fl", 20}};
  std::vector<int> out;
  for (size_t i = 0; i < utf8.size();) {
    bool found = false;
    for (const auto& [text, code] : letters)
      if (utf8.compare(i, text.size(), text) == 0) {
        out.push_back(code);
        i += text.size();
        found = true;
        break;
      }
    if (!found) out.push_back(static_cast<unsigned char>(utf8[i++]));
  }
  return out;
}

class PlainFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestUtil::Exists(kFormat)) KX_MISSING() << "the build did not dump " << kFormat;
  }
  // Typesets a document; one with errors ends with a failure status.
  Typeset Run(const std::string& name, const std::string& body, bool errors = false) {
    TestUtil::WriteFile(work.File(name + ".tex"), body + "\n\\bye\n");
    E2E::Outcome o = E2E::RunProgram("Kxset", {name + ".tex"}, work.path(), home.path());
    Typeset t;
    t.output = "\n" + o.output;
    EXPECT_EQ(o.status, errors ? 1 : 0) << o.output.substr(0, 3000);
    t.log = TestUtil::ReadFile(work.File(name + ".log"));
    t.folder = work.path();
    if (!TestUtil::Exists(work.File(name + ".dvi"))) return t;  // no pages
    auto pages = DVIPages::Read(TestUtil::ReadBytes(work.File(name + ".dvi")), DVIPages::AppFontWidths);
    EXPECT_TRUE(pages.has_value()) << o.output.substr(0, 3000);
    t.pages = pages.value_or(std::vector<DVIPages::Page>{});
    return t;
  }
  TestUtil::TempDir work, home;
};

// An allocator run to its end: NAME registers asked for, more than there
// are; the last one given and the error of the first one refused.
std::string Exhaust(const std::string& allocator, int times) {
  return "\\scrollmode\\count255=0 \\loop" + allocator + "\\x \\advance\\count255 by1 \\ifnum\\count255<" +
         std::to_string(times) + " \\repeat\n\\immediate\\write16{last=\\meaning\\x}\n";
}

struct Case {
  const char* what;
  std::string body;
  std::function<void(const Typeset&)> check;
  bool errors = false;  // the document is meant to stop at errors
  // Figures the document writes as KEY=VALUE, and their values.
  std::vector<std::pair<std::string, std::string>> values = {};
};

const int kUpGamma = 0x21, kSlopedGamma = 0x80, kBoldGamma = 0x90;

// Each message stands in the run's output as an error of the format.
void ExpectKxbasicErrors(const Typeset& t, std::initializer_list<const char*> messages) {
  for (const char* message : messages)
    EXPECT_NE(t.output.find("! Kxbasic: " + std::string(message) + "."), std::string::npos) << message << "\n"
                                                                                            << t.output;
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  // The capitals by family: no punctuation of the text fonts in place of
  // a letter, and the form of the style around it.
  cases.push_back(
      {"capital Greek in every style",
       "\\footline={}\\parindent=0pt $\\Gamma$ $\\rm\\Gamma$ $\\it\\Gamma$ $\\sl\\Gamma$ $\\mit\\Gamma$ "
       "$\\bf\\Gamma$ $\\tt\\Gamma$ $\\rm\\Omega$ $\\bf\\Omega$ $\\it\\Omega$ $x_{\\bf\\Delta}$ ${\\bf\\Lambda}^2$\\par",
       [](const Typeset& t) {
         std::vector<int> codes;
         for (const Glyph& g : t.Of("kxmi10")) codes.push_back(g.code);
         EXPECT_EQ(codes, (std::vector<int>{kUpGamma, kUpGamma, kSlopedGamma, kSlopedGamma, kSlopedGamma, kBoldGamma,
                                            kUpGamma, 0x2B, kBoldGamma + 10, kSlopedGamma + 10, 'x', kBoldGamma + 1,
                                            kBoldGamma + 3}));
         for (const Glyph& g : t.pages.at(0).glyphs) EXPECT_FALSE(g.font != "kxmi10" && g.code == '!') << g.font;
         // The subscript's bold Delta is set small.
         auto mi = t.Of("kxmi10");
         ASSERT_GE(mi.size(), 12u);
         EXPECT_EQ(mi[11].size, 7 * kPt);
       }});
  // Case changes of letters typed in UTF-8, as their accent commands
  // change: the other case of the same letter, ß as SS, a letter of the
  // right case and a sign left as they are; nested changes too. The
  // commands are TeX's own: \edef, \message and \write keep them as
  // they are, and the text may come after \expandafter.
  cases.push_back(
      {"case changes of UTF-8 letters",
       "\\footline={}\\parindent=0pt\n"
       "\\uppercase{Straße müller été łódź ÿ «ç»}\\par\n"
       "\\lowercase{ÜBER ŁÓDŹ ÉTÉ Ÿ ÇA}\\par\n"
       "\\lowercase{\\uppercase{ž}\\lowercase{Ž}}\\uppercase{\\lowercase{Ž}}\\par\n"
       "\\lowercase{DIE STRASSE ÜBER DEN FLUSS, À L'ÉTÉ, ŻÓŁW}\\par\n"
       "\\def\\w#1{\\immediate\\write16{roman=#1}}\\uppercase\\expandafter{\\expandafter\\w\\expandafter{\\romannumeral14}}"
       "\\uppercase\\expandafter{\\expandafter\\def\\expandafter\\j\\expandafter{\\jobname}}\\immediate\\write16{job=\\j}"
       "\\edef\\z{\\uppercase{ab}\\lowercase{X}}\\immediate\\write16{edef=\\meaning\\z}\\message{[\\uppercase{x}]}"
       "\\immediate\\openout1=cases \\immediate\\write1{\\uppercase{abc}}\\immediate\\closeout1\n",
       [](const Typeset& t) {
         const std::vector<std::vector<int>> lines = Lines(t, "NimbusRoman-Regular-Kx");
         ASSERT_EQ(lines.size(), 4u);
         EXPECT_EQ(lines[0], Codes("STRASSEMÜLLERÉTÉŁÓDŹŸ«Ç»"));
         EXPECT_EQ(lines[1], Codes("überłódźétéÿça"));
         EXPECT_EQ(lines[2], Codes("Žžž"));
         // A longer text: each letter changed, no error.
         EXPECT_EQ(lines[3], Codes("diestrasseüberdenfluss,àl'été,żółw"));
         EXPECT_NE(t.output.find("[\\uppercase {x}]"), std::string::npos);
         EXPECT_EQ(TestUtil::ReadFile(t.folder + "/cases.tex"), "\\uppercase {abc}\n");
       },
       false,
       {{"roman", "XIV"}, {"job", "CASE2"}, {"edef", "macro:->\\uppercase {ab}\\lowercase {X}"}}});
  // A lead byte that \noexpand keeps in an \edef, its continuation bytes
  // expanded there, still reads them when the text is used: the letter,
  // as without \noexpand, for two- and three-byte characters, also after
  // a second \edef.
  cases.push_back({"a lead byte kept by \\noexpand",
                   "\\footline={}\\parindent=0pt\\edef\\a{\\noexpand é \\noexpand “x\\noexpand ”}\\edef\\b{\\a}"
                   "\\a\\par\\b\\par\n",
                   [](const Typeset& t) {
                     const std::vector<int> letters = {233, 14, 'x', 15};  // é “ x ”
                     EXPECT_EQ(Lines(t, "NimbusRoman-Regular-Kx"), (std::vector<std::vector<int>>{letters, letters}));
                   }});
  // A backslash at a line's end or before a tab is a control space: a
  // word space after the abbreviation's period.
  cases.push_back({"control space at a line end and before a tab",
                   "\\footline={}\\parindent=0pt\\immediate\\write16{space=\\the\\fontdimen2\\tenrm}\n"
                   "Mr.\\\nSmith\\par Mrs.\\\tJones\\par\n",
                   [](const Typeset& t) {
                     const double space = Points(t.Value("space")) * kPt;
                     std::map<int32_t, std::vector<Glyph>> lines;
                     for (const Glyph& g : t.Of("NimbusRoman-Regular-Kx")) lines[g.v].push_back(g);
                     ASSERT_EQ(lines.size(), 2u);
                     for (const auto& [v, line] : lines) {
                       auto dot = std::find_if(line.begin(), line.end(), [](const Glyph& g) { return g.code == '.'; });
                       ASSERT_TRUE(dot != line.end() && dot + 1 != line.end());
                       EXPECT_NEAR((dot + 1)->h - (dot->h + dot->width), space, 0.01 * kPt);
                     }
                   }});
  // The last entry of a \+ line has its natural width: it starts at its
  // tab stop, whatever glue it holds.
  cases.push_back({"the last tab entry at its stop",
                   "\\footline={}\\parindent=0pt\\settabs\\+Item\\qquad&\\$000.00\\qquad&\\cr\n"
                   "\\+Tea&\\hfill\\$4.50&\\hfill\\$54.00\\cr\n"
                   "\\setbox0=\\hbox{Item\\qquad\\$000.00\\qquad}\\immediate\\write16{stop=\\the\\wd0}\n",
                   [](const Typeset& t) {
                     std::vector<const Glyph*> dollars;
                     for (const Glyph& g : t.pages.at(0).glyphs)
                       if (g.code == '$') dollars.push_back(&g);
                     ASSERT_EQ(dollars.size(), 2u);
                     EXPECT_NEAR(dollars[1]->h, Points(t.Value("stop")) * kPt, 0.01 * kPt);
                   }});
  // A note is 8-point type in every style and in its formulas; its mark
  // ends half an em before the text's paragraph indent.
  cases.push_back(
      {"notes in one size",
       "\\footline={}Text\\footnote{$^{12}$}{Plain {\\it italic}, {\\bf bold}, {\\tt tt}, math $x^2+\\Delta T$.}\\par\n",
       [](const Typeset& t) {
         auto roman = t.Of("NimbusRoman-Regular-Kx");
         ASSERT_FALSE(roman.empty());
         const int32_t line = roman[0].v;
         std::map<std::string, std::vector<int32_t>> sizes;
         const Glyph* markEnd = nullptr;  // the last digit of the note's mark
         const Glyph* markStart = nullptr;
         for (const Glyph& g : t.pages.at(0).glyphs) {
           if (g.v <= line) continue;
           sizes[g.font].push_back(g.size);
           if (g.font == "NimbusRoman-Regular-Kx" && (g.code == '1' || g.code == '2') && g.size == 6 * kPt &&
               !markEnd) {
             if (!markStart) markStart = &g;
             else markEnd = &g;
           }
         }
         for (const char* font : {"NimbusRoman-Italic-Kx", "NimbusRoman-Bold-Kx", "NimbusMonoPS-Regular-Kx"}) {
           SCOPED_TRACE(font);
           ASSERT_FALSE(sizes[font].empty());
           for (int32_t size : sizes[font]) EXPECT_EQ(size, 8 * kPt);
         }
         // x, Delta and T of the formula; the exponent 2 at script size.
         ASSERT_EQ(sizes["kxmi10"].size(), 3u);
         for (int32_t size : sizes["kxmi10"]) EXPECT_EQ(size, 8 * kPt);
         ASSERT_TRUE(markStart && markEnd);
         EXPECT_GE(markStart->h, 0);
         // The indent of 15pt less the mark's half em (4pt) and the
         // script's space (0.5pt).
         EXPECT_NEAR(markEnd->h + markEnd->width, 10.5 * kPt, 0.05 * kPt);
       }});
  // A size command keeps the style it finds, also inside a group that
  // set a style before it, and \normalsize comes back to ten points in
  // that style; a style after a size takes that size.
  cases.push_back(
      {"sizes keep the style",
       "\\footline={}\\parindent=0pt {\\bf\\Large B}{\\it\\large I}{\\tt\\small T}{\\sl\\huge S}"
       "{\\bi\\LARGE Q}{\\sf\\footnotesize F}{\\Large\\bf X}{\\it\\large\\normalsize Y}Z\\par\n",
       [](const Typeset& t) {
         const struct {
           const char* font;
           double points;
         } expected[] = {{"NimbusRoman-Bold-Kx", 14.4},        {"NimbusRoman-Italic-Kx", 12},
                         {"NimbusMonoPS-Regular-Kx", 9},       {"NimbusRoman-Regular-Slanted-Kx", 20.74},
                         {"NimbusRoman-BoldItalic-Kx", 17.28}, {"NimbusSans-Regular-Kx", 8},
                         {"NimbusRoman-Bold-Kx", 14.4},        {"NimbusRoman-Italic-Kx", 10},
                         {"NimbusRoman-Regular-Kx", 10}};
         ASSERT_EQ(t.pages.at(0).glyphs.size(), std::size(expected));
         for (size_t k = 0; k < std::size(expected); ++k) {
           const Glyph& g = t.pages[0].glyphs[k];
           EXPECT_EQ(g.font, expected[k].font) << char(g.code);
           EXPECT_NEAR(g.size, expected[k].points * kPt, 1) << char(g.code);
         }
       }});
  // Styles and sizes in expansion: a style gives what plain's gives, a
  // size stays itself and does its work where the text is used.
  cases.push_back({"styles and sizes expanded",
                   "\\footline={}\\parindent=0pt\\message{[\\bf x][{\\em y}][\\Large z]}\\edef\\y{\\small y}"
                   "\\immediate\\write16{y=\\meaning\\y}\\mark{\\sl x}\\y\\par\n",
                   [](const Typeset& t) {
                     EXPECT_NE(t.output.find("[\\fam \\bffam \\tenbf x][{\\fam \\itfam \\tenit y}][\\Large  z]"),
                               std::string::npos)
                         << t.output;
                     auto y = t.Of("NimbusRoman-Regular-Kx");
                     ASSERT_EQ(y.size(), 1u);
                     EXPECT_EQ(y[0].size, 9 * kPt);
                   },
                   false,
                   {{"y", "macro:->\\small  y"}}});
  // A text font redefined by name is what its style sets, at ten points
  // (\normalsize too); the other sizes keep their own fonts.
  cases.push_back({"fonts redefined by name",
                   "\\footline={}\\parindent=0pt\\font\\tenrm=NimbusRoman-Regular-Kx at 12pt "
                   "\\font\\tenbf=NimbusRoman-Bold-Kx at 12pt \\font\\tenit=NimbusRoman-Italic-Kx at 12pt "
                   "\\font\\tentt=NimbusMonoPS-Regular-Kx at 12pt \\font\\tensl=NimbusRoman-Regular-Slanted-Kx at 12pt "
                   "\\rm M{\\bf M}{\\it M}{\\tt M}{\\sl M}{\\large\\normalsize\\bf M}{\\small\\bf M}\\par\n",
                   [](const Typeset& t) {
                     ASSERT_EQ(t.pages.at(0).glyphs.size(), 7u);
                     const double points[] = {12, 12, 12, 12, 12, 12, 9};
                     for (size_t k = 0; k < 7; ++k)
                       EXPECT_EQ(t.pages[0].glyphs[k].size, int32_t(points[k] * kPt)) << t.pages[0].glyphs[k].font;
                   }});
  // \beginsection as plain's: the paragraph after it begun without its
  // indentation (also under a \everypar of the user's), so that a \mark
  // right after the heading cannot be a place to break; the user's box 0
  // is left alone.
  cases.push_back({"\\beginsection begins the next paragraph",
                   "\\footline={}\\vsize=100pt\\setbox0=\\hbox to25.28pt{}"
                   "a\\par b\\par c\\par d\\par e\\par f\\par\n"
                   "\\beginsection Glue\\par\\mark{Glue}Text\\par\\immediate\\write16{box=\\the\\wd0}\n"
                   "\\everypar={}\\beginsection Rules\\par More\\par\n",
                   [](const Typeset& t) {
                     ASSERT_EQ(t.pages.size(), 2u);
                     std::string second;
                     std::map<int, int32_t> starts;  // of the words after the headings
                     for (const Glyph& g : t.pages[1].glyphs) {
                       second += char(g.code);
                       if (g.code == 'T' || g.code == 'M') starts.emplace(g.code, g.h);
                     }
                     EXPECT_EQ(second, "GlueTextRulesMore");
                     EXPECT_EQ(starts['T'], 0);
                     EXPECT_EQ(starts['M'], 0);
                   },
                   false,
                   {{"box", "25.28pt"}}});
  // A letter typed into \csname: TeX's error, whose help names UTF-8
  // letters and \bytesof.
  cases.push_back({"a letter in \\csname",
                   "\\scrollmode\\expandafter\\def\\csname gr\xc3\xb6\xc3\x9f" "e\\endcsname{x}\n",
                   [](const Typeset& t) {
                     EXPECT_NE(t.log.find("! Missing \\endcsname inserted."), std::string::npos) << t.log;
                     EXPECT_NE(t.log.find("A letter typed in UTF-8 is such a command"), std::string::npos) << t.log;
                     EXPECT_NE(t.log.find("\\csname\\bytesof{...}\\endcsname"), std::string::npos);
                   },
                   true});
  // \beginsection shows its heading on the terminal as the run goes.
  cases.push_back({"\\beginsection on the terminal", "\\beginsection Results of the run\\par Text\\par\n",
                   [](const Typeset& t) {
                     EXPECT_NE(t.output.find("Results of the run"), std::string::npos) << t.output;
                   }});
  // An overfull line is marked by a rule 5pt wide, as in plain.
  cases.push_back({"overfull lines marked",
                   "\\footline={}\\immediate\\write16{rule=\\the\\overfullrule}\\hsize=20pt\\noindent Overfull\\par\n",
                   [](const Typeset& t) { EXPECT_EQ(t.pages.at(0).rules, 1); }, false, {{"rule", "5.0pt"}}});
  // The log and the terminal are UTF-8: letters of the text fonts in boxes
  // as the letters they are, a byte that is no part of a UTF-8 character
  // and code 127 in the ^^ notation; in \write files too.
  cases.push_back(
      {"log and terminal in UTF-8",
       "\\scrollmode\\setbox1=\\hbox to2pt{Müller Straße}\\showhyphens{Übergrößenträger}\n"
       "\\message{[\\string^^ff]}\\setbox0=\\hbox{\\teni\\char\"FF}\n"
       "{\\catcode`\\^^?=12 \\immediate\\openout1=bytes \\immediate\\write1{[^^?\\string^^c3]}"
       "\\immediate\\closeout1}\n"
       "\\setbox0=\\hbox to1pt{\\char127 ł „ß“}\n",
       [](const Typeset& t) {
         EXPECT_TRUE(TestUtil::ValidUTF8(t.log)) << t.log;
         EXPECT_TRUE(TestUtil::ValidUTF8(t.output));
         for (const std::string* where : {&t.log, &t.output}) {
           EXPECT_NE(where->find("\\tenrm Müller Straße|"), std::string::npos) << *where;
           EXPECT_NE(where->find("[^^ff]"), std::string::npos);
           EXPECT_NE(where->find("\\tenrm Über"), std::string::npos);
         }
         EXPECT_NE(t.log.find("Missing character: There is no ^^ff in font kxmi10!"), std::string::npos);
         EXPECT_EQ(TestUtil::ReadFile(t.folder + "/bytes.tex"), "[^^?^^c3]\n");
         // Code 127 of the text fonts is the l with stroke.
         EXPECT_NE(t.log.find(".\\tenrm ł\n.\\tenrm ł\n"), std::string::npos) << t.log;
         EXPECT_NE(t.log.find(".\\tenrm „\n.\\tenrm ß\n.\\tenrm “\n"), std::string::npos);
       },
       false});
  // The small Greek letters of formulas stand as high as the Latin ones.
  cases.push_back({"Greek at the math italic's x-height",
                   "\\setbox0=\\hbox{$\\alpha\\sigma\\pi\\omega\\nu$}\\setbox1=\\hbox{$xouv$}"
                   "\\immediate\\write16{greek=\\the\\ht0}\\immediate\\write16{latin=\\the\\ht1}\n",
                   [](const Typeset& t) {
                     EXPECT_NEAR(Points(t.Value("greek")), Points(t.Value("latin")), 0.1);
                   }});
  // \j takes the j of the current font at its size, a font the user loads
  // too; the accent over it is of that size.
  cases.push_back({"\\j of the current font",
                   "\\footline={}\\parindent=0pt\\font\\big=NimbusRoman-Regular-Kx at 24pt \\big\\v\\j\\par "
                   "{\\it\\'\\j}\\par {\\font\\s=NimbusSans-Bold-Kx at 14pt \\s\\j}\\par\n",
                   [](const Typeset& t) {
                     auto j = t.Of("kxdotlessj");
                     ASSERT_EQ(j.size(), 3u);
                     EXPECT_EQ(j[0].size, 24 * kPt);
                     EXPECT_EQ(j[0].code, 0);
                     EXPECT_EQ(j[1].size, 10 * kPt);
                     EXPECT_EQ(j[1].code, 1);
                     EXPECT_EQ(j[2].size, 14 * kPt);
                     EXPECT_EQ(j[2].code, 5);
                     auto caron = t.Of("NimbusRoman-Regular-Kx");
                     ASSERT_EQ(caron.size(), 1u);
                     EXPECT_EQ(caron[0].size, 24 * kPt);
                     // Over the j, not beside it.
                     EXPECT_LT(caron[0].h, j[0].h + j[0].width);
                     EXPECT_GT(caron[0].h + caron[0].width, j[0].h);
                   }});
  // The euro sign, which the text encoding has no code for, comes from
  // kxeuro: the sign of the current style at the current size, after the
  // roman's digit on the same line; in written text it stays \euro.
  cases.push_back({"€ in the text styles",
                   "\\footline={}\\parindent=0pt 5\\,€ {\\it €} {\\bf €} {\\sl €} {\\tt €} "
                   "{\\sf €} {\\large €}\\par\\immediate\\write16{written=€}\n",
                   [](const Typeset& t) {
                     auto euro = t.Of("kxeuro");
                     std::vector<int> codes;
                     for (const Glyph& g : euro) codes.push_back(g.code);
                     EXPECT_EQ(codes, (std::vector<int>{0, 1, 2, 1, 6, 4, 0}));
                     ASSERT_EQ(euro.size(), 7u);
                     EXPECT_EQ(euro[0].size, 10 * kPt);
                     EXPECT_EQ(euro[6].size, 12 * kPt);
                     auto five = t.Of("NimbusRoman-Regular-Kx");
                     ASSERT_FALSE(five.empty());
                     EXPECT_EQ(five[0].v, euro[0].v);
                     EXPECT_LT(five[0].h + five[0].width, euro[0].h);
                     EXPECT_EQ(t.output.find("cannot be set"), std::string::npos);
                   },
                   false,
                   {{"written", "\\euro  "}}});
  // Registers: each kind stops below the insertion classes (footnotes 254,
  // floats 253) with an error naming it; an insertion needs all four.
  const struct {
    const char* allocator;
    const char* last;
  } kinds[] = {{"\\newcount", "\\count252"}, {"\\newdimen", "\\dimen252"}, {"\\newskip", "\\skip252"},
               {"\\newbox", "\\char\"FC"}};
  for (const auto& k : kinds) {
    std::string kind = std::string(k.allocator).substr(4), last = k.last;
    cases.push_back({k.allocator, Exhaust(k.allocator, 250), [kind, last](const Typeset& t) {
                       EXPECT_EQ(t.Value("last"), last);
                       EXPECT_NE(t.output.find("! Kxbasic: no room for a new \\" + kind + " (\\x)."), std::string::npos)
                           << t.output.substr(0, 2000);
                     },
                     true});
  }
  cases.push_back({"\\newinsert with the dimens taken",
                   Exhaust("\\newdimen", 250) + "\\newinsert\\myins\\immediate\\write16{insert=\\meaning\\myins}\n",
                   [](const Typeset& t) {
                     EXPECT_EQ(t.Value("insert"), "undefined");
                     EXPECT_NE(t.output.find("! Kxbasic: no room for a new \\insert (\\myins)."), std::string::npos);
                   },
                   true});
  // Footnotes as plain documents give them: the mark typeset as given, the
  // space before it kept, the note in its insertion at the page's foot.
  cases.push_back(
      {"footnotes with given marks",
       "\\parindent=0pt Text\\footnote{$^1$}{First note.} and \\footnote*{Second note.} end.\\par",
       [](const Typeset& t) {
         auto roman = t.Of("NimbusRoman-Regular-Kx");
         ASSERT_FALSE(roman.empty());
         const int32_t line = roman[0].v;
         std::string text, notes;
         const Glyph *one = nullptr, *star = nullptr, *d = nullptr;
         int ones = 0;  // the mark 1: a 7pt script in the text, 6pt before its 8pt note
         for (const Glyph& g : roman) {
           if (g.v == line && g.size == 10 * kPt) {
             text += char(g.code);
             if (g.code == '*') star = &g;
             if (g.code == 'd' && !star) d = &g;
           } else if (g.code == '1' && (g.size == 7 * kPt ? g.v < line : g.size == 6 * kPt)) {
             ++ones;
             if (g.v < line && !one) one = &g;
           } else if (g.size == 8 * kPt && g.v > line) {
             notes += char(g.code);
           }
         }
         EXPECT_EQ(text, "Textand*end.");
         ASSERT_NE(one, nullptr) << "no raised mark 1";
         ASSERT_TRUE(star && d);
         // A word space between "and" and the star.
         EXPECT_GT(star->h - (d->h + d->width), 2 * kPt);
         EXPECT_EQ(notes, "Firstnote.*Secondnote.");
         EXPECT_EQ(ones, 2);
         // At the foot of the page, far below the text.
         for (const Glyph& g : roman)
           if (g.size == 8 * kPt) {
             EXPECT_GT(g.v, line + 400 * kPt);
           }
       }});
  // Matrices and \cases do not take the distances \openup gives the lines
  // around them.
  {
    std::string body = "\\def\\measure#1#2{\\setbox0=\\hbox{$#2$}\\setbox1=\\vbox{\\openup\\jot\\hbox{$#2$}}"
                       "\\immediate\\write16{#1=\\the\\ht0+\\the\\dp0}\\immediate\\write16{#1open=\\the\\ht1+\\the\\dp1}}\n";
    body += "\\measure{matrix}{\\matrix{a\\cr b\\cr}}\\measure{pmatrix}{\\pmatrix{a&b\\cr c&d\\cr e&f\\cr}}"
            "\\measure{cases}{\\cases{1&if\\cr 0&else\\cr}}\n"
            "$$\\eqalign{A&=\\pmatrix{a\\cr b\\cr}\\cr B&=\\cases{1&if\\cr 0&else\\cr}\\cr}$$\n";
    cases.push_back({"matrices and cases keep their baselines", body, [](const Typeset& t) {
                       for (const char* what : {"matrix", "pmatrix", "cases"}) {
                         SCOPED_TRACE(what);
                         EXPECT_EQ(t.Value(what), t.Value(what + std::string("open")));
                       }
                       // Two rows a baseline apart, and the boxes of the rows.
                       EXPECT_GT(Points(t.Value("matrix")), 12);
                     }});
  }
  // \displaylines: each line is as wide as the display, so \hfill puts a
  // line against a margin; a line without one is centred.
  cases.push_back(
      {"display lines against the margins",
       "\\footline={}\\parindent=0pt\\immediate\\write16{quad=\\the\\fontdimen6\\tenrm}"
       "\\immediate\\write16{hsize=\\the\\hsize}\n"
       "Text $$\\displaylines{\\quad\\rm A\\hfill\\cr \\hfill\\rm B\\quad\\cr \\rm C\\cr}$$\n",
       [](const Typeset& t) {
         std::map<int, Glyph> at;
         for (const Glyph& g : t.Of("NimbusRoman-Regular-Kx")) at.emplace(g.code, g);
         ASSERT_TRUE(at.count('A') && at.count('B') && at.count('C'));
         const double quad = Points(t.Value("quad")) * kPt, hsize = Points(t.Value("hsize")) * kPt;
         EXPECT_NEAR(at['A'].h, quad, 0.01 * kPt);
         EXPECT_NEAR(at['B'].h + at['B'].width, hsize - quad, 0.01 * kPt);
         EXPECT_NEAR(at['C'].h + at['C'].width / 2.0, hsize / 2, 0.01 * kPt);
       }});
  // Page geometry: an empty headline takes no room; the footline's
  // baseline is 24pt below the body's; a headline stands in the margin.
  cases.push_back({"page geometry",
                   "\\vsize=300pt Text\\par\\vfill\\eject\\headline={\\hfil Head} Text\\par",
                   [](const Typeset& t) {
                     ASSERT_EQ(t.pages.size(), 2u);
                     for (size_t p = 0; p < 2; ++p) {
                       SCOPED_TRACE("page " + std::to_string(p + 1));
                       std::map<int, int32_t> at;
                       for (const Glyph& g : t.pages[p].glyphs) at.emplace(g.code, g.v);
                       EXPECT_EQ(at['T'], 10 * kPt);
                       EXPECT_EQ(at['1' + int(p)], 324 * kPt);
                       if (p == 1) {
                         EXPECT_EQ(at['H'], -14 * kPt);
                       }
                     }
                   }});
  // Codes and defaults as plain sets them, with what they do.
  cases.push_back(
      {"codes and defaults",
       "\\immediate\\write16{sf=\\the\\sfcode`\\)\\the\\sfcode`\\'\\the\\sfcode`\\]}"
       "\\immediate\\write16{uchyph=\\the\\uchyph}\\immediate\\write16{lost=\\the\\tracinglostchars}"
       "\\immediate\\write16{newline=\\the\\newlinechar}\n"
       "\\nonfrenchspacing\\setbox0=\\hbox{a.) b}\\setbox1=\\hbox{a.)\\ b}"
       "\\immediate\\write16{wider=\\the\\wd0>\\the\\wd1}\n"
       "{\\catcode`\\^^@=12 \\message{zero[^^@]}}\\setbox0=\\hbox{\\teni\\char61}"
       "\\showhyphens{Typesetting}\\showhyphens{«hyphenation» Übergrößenträger}\n",
       [](const Typeset& t) {
         // The period before ) still gives the sentence's wider space.
         std::string wider = t.Value("wider");
         EXPECT_GT(Points(wider), Points(wider.substr(wider.find('>') + 1))) << wider;
         EXPECT_NE(t.output.find("zero[^^@]"), std::string::npos);
         EXPECT_NE(t.log.find("Missing character: There is no = in font kxmi10!"), std::string::npos);
         // A capitalised word is hyphenated.
         EXPECT_NE(t.log.find("Type-"), std::string::npos) << t.log;
         // So are words in quotes and words with letters typed in UTF-8.
         EXPECT_NE(t.log.find("«hy-phen-ation» Über-"), std::string::npos) << t.log;
       },
       false,
       {{"sf", "000"}, {"uchyph", "1"}, {"lost", "1"}, {"newline", "-1"}}});
  // The names plain documents use, each used as they use it.
  cases.push_back(
      {"names of plain",
       "\\hang\\textindent{(a)}Text\\par\n"
       "\\def\\verbatim{\\begingroup\\def\\do##1{\\catcode`##1=12 }\\dospecials\\endgroup}\\verbatim\n"
       "\\oalign{a\\cr\\hfil.\\hfil\\cr} \\ooalign{O\\cr\\hfil/\\hfil\\cr} \\mathhexbox221\n"
       "$a\\sp2\\sb1 \\Join b \\lhook\\joinrel\\relbar\\joinrel\\rightarrow c \\leftarrow\\joinrel\\rhook "
       "\\mapstochar\\rightarrow$\n"
       "$$\\displaylines{a\\cr b\\cr}$$ \\halign to\\hsize{\\tabskip=\\centering#\\cr x\\cr}\n"
       "\\immediate\\write16{penalties=\\the\\interdisplaylinepenalty,\\the\\interfootnotelinepenalty}\n"
       "\\newhelp\\myhelp{Help of my own.}\\immediate\\write16{help=\\the\\myhelp}\n"
       "$\\sl x\\Gamma$ \\immediate\\write16{slfam=\\the\\slfam}\n"
       "\\hbox{\\hskip\\hideskip}\\def\\body{\\advance\\count1 by1 \\ifnum\\count1<5 }\\count1=0 \\iterate"
       "\\immediate\\write16{iterated=\\the\\count1}\n"
       "{\\catcode`\\@=11 \\immediate\\write16{at=\\the\\p@,\\the\\z@,\\number\\@M,\\number\\m@ne}"
       "\\mathsurround=5pt \\setbox0=\\hbox{$\\m@th\\n@space\\left(x\\right.$}\\setbox1=\\hbox{$\\mathsurround=0pt(x$}"
       "\\immediate\\write16{mth=\\the\\wd0,\\the\\wd1}}\n"
       "\\newcount\\mycount \\edef\\a{\\meaning\\mycount}\\edef\\b{\\string\\count\\number\\allocationnumber}"
       "\\newinsert\\myins \\immediate\\write16{allocated=\\ifx\\a\\b count\\fi,"
       "\\ifnum\\myins=\\allocationnumber insert\\fi}\n"
       "\\loggingall\\immediate\\write16{logged}\n"
       "\\output={\\plainoutput}\\topinsert\\hbox{float}\\endinsert \\supereject\n",
       [](const Typeset& t) {
         // The label in the indentation, left of the paragraph's text.
         auto roman = t.Of("NimbusRoman-Regular-Kx");
         ASSERT_GE(roman.size(), 4u);
         EXPECT_EQ(roman[0].code, '(');
         EXPECT_EQ(roman[3].code, 'T');
         EXPECT_LT(roman[2].h + roman[2].width, roman[3].h);
         EXPECT_EQ(roman[3].h, 15 * kPt);
         // \m@th and \n@space leave no room around the formula and its
         // empty delimiter.
         const std::string mth = t.Value("mth");
         EXPECT_EQ(mth.substr(0, mth.find(',')), mth.substr(mth.find(',') + 1));
         // \loggingall traces into the log only.
         EXPECT_NE(t.log.find("{\\immediate}"), std::string::npos);
         EXPECT_EQ(t.output.find("{\\immediate}"), std::string::npos);
       },
       false,
       {{"penalties", "100,100"}, {"help", "Help of my own."}, {"slfam", "7"}, {"iterated", "5"},
        {"at", "1.0pt,0.0pt,10000,-1"}, {"allocated", "count,insert"}}});
  // A file in Latin-1: each byte that is no UTF-8 is named in hexadecimal
  // with the first token read after it, then set as its Latin-1 letter;
  // what follows it is read as it stands: blanks (caf� au lait), commands
  // (a blank line's \par too), groups, punctuation, a byte of the
  // continuation range (the copyright sign) alone, another byte (named
  // as itself in the message), a command whose text starts with a
  // conditional; inside \edef the bytes wait, as commands, until the text
  // is used. Before the & that ends a table entry the byte is lost, with
  // TeX's own complaint, and the table goes on; a byte that begins an
  // entry keeps the rows after it as they are.
  cases.push_back({"a file in Latin-1",
                   "\\scrollmode\\footline={}\\parindent=0pt caf\xe9 na\xefve\\par\n"
                   "d\xe9j\xe0\\relax\\relax x voil\xe0\n\nEnd\\par\n"
                   "Caf\xe9 au lait, caf\xe9, caf\xe9{\\bf x} \xa9 s\xfbr\\par\n"
                   "\\edef\\x{d\xe9j\xe0 vu \xa9}\\x\\par\n"
                   "cr\xe9\xe9" "e \xe9\xff x\\par\n"
                   "\\def\\m{\\ifhmode m\\fi}caf\xe9\\m\\ caf\xe9\\par\n"
                   "\\halign{#&#\\cr caf\xe9&th\xe9\\cr}\n"
                   "\\halign{#\\hfil&\\hfil#\\cr \xe9t\xe9&\xfc\\cr\n x\xe9&y\\cr\n\\noalign{\\hrule} d\xe9j\xe0&z\\cr}\n",
                   [](const Typeset& t) {
                     ExpectKxbasicErrors(t, {"the byte ^^e9 is not UTF-8", "the byte ^^ef in \"^^efv\" is not UTF-8",
                           "the byte ^^e9 in \"^^e9j\" is not UTF-8", "the byte ^^e0 in \"^^e0\\relax\" is not UTF-8",
                           "the byte ^^e0 is not UTF-8", "the byte ^^e9 in \"^^e9,\" is not UTF-8",
                           "the byte ^^a9 is not UTF-8", "the byte ^^fb is not UTF-8",
                           "the byte ^^e9 in \"^^e9^^e9\" is not UTF-8", "the byte ^^e9 in \"^^e9^^ff\" is not UTF-8",
                           "the byte ^^ff is not UTF-8", "the byte ^^e9 in \"^^e9\\ifhmode\" is not UTF-8"});
                     for (const char* loop : {"Paragraph ended", "interwoven", "Missing \\cr", "incomplete"})
                       EXPECT_EQ(t.output.find(loop), std::string::npos) << loop;
                     // The words as set, a blank wherever glyphs are more
                     // than 1.5pt apart, a line end as "|".
                     std::string text;
                     const Glyph* last = nullptr;
                     for (const Glyph& g : t.Of("NimbusRoman-")) {
                       if (last && g.v != last->v) text += '|';
                       else if (last && g.h - (last->h + last->width) > 1.5 * kPt) text += ' ';
                       text += char(g.code);
                       last = &g;
                     }
                     EXPECT_EQ(text, "caf\xe9 na\xefve|d\xe9j\xe0x voil\xe0|End|"
                                     "Caf\xe9 au lait, caf\xe9, caf\xe9x \xa9 s\xfbr|d\xe9j\xe0 vu \xa9|cr\xe9\xe9" "e \xe9\xff x|"
                                     "caf\xe9m caf\xe9|cafth|\xe9t\xe9 \xfc|x\xe9 y|d\xe9j\xe0 z");
                     // The line of the error shows the byte as its message names it.
                     EXPECT_NE(t.output.find("l.1 \\scrollmode\\footline={}\\parindent=0pt caf^^e9"), std::string::npos);
                     EXPECT_TRUE(TestUtil::ValidUTF8(t.log));
                   },
                   true});
  // The lead bytes of the commonest characters (c2 to c5 and e2) take the
  // token after them as an argument: in a file in Latin-1 such a byte
  // (\xc2 \xc3 \xc4 \xc5 \xe2) is named with that token and set as its
  // Latin-1 letter, a group after it keeps its braces, the blank after it
  // is lost; after a byte that is no UTF-8 it is named as itself. Two
  // bytes of three that stop early, and a character of three bytes in a
  // row the fonts have nothing in, say so too.
  cases.push_back({"short lead bytes in a file in Latin-1",
                   "\\scrollmode\\footline={}\\parindent=0pt \xc4pfel \xc2{\\bf x}y \xe2\x80x \xc3 z "
                   "\xe2\x81\x82 \xe9\xc5, \xe2\x80\x9cq\xe2\x80\x9d\\par\n",
                   [](const Typeset& t) {
                     ExpectKxbasicErrors(t, {"the byte ^^c4 in \"^^c4p\" is not UTF-8",
                           "the byte ^^c2 in \"^^c2\\bfx\" is not UTF-8",
                           "the bytes ^^e2 ^^80 in \"^^e2^^80x\" are not UTF-8", "the byte ^^c3 in \"^^c3z\" is not UTF-8",
                           "the character U+2042 (\xe2\x81\x82) cannot be set",
                           "the byte ^^e9 in \"^^e9^^c5\" is not UTF-8", "the byte ^^c5 in \"^^c5,\" is not UTF-8"});
                     std::string text;
                     for (const Glyph& g : t.Of("NimbusRoman-")) text += char(g.code);
                     EXPECT_EQ(text, "\xc4pfel\xc2xy\xe2x\xc3z\xe9\xc5,\x0eq\x0f");
                     // The bold x alone is bold.
                     auto bold = t.Of("NimbusRoman-Bold-Kx");
                     ASSERT_EQ(bold.size(), 1u);
                     EXPECT_EQ(bold[0].code, 'x');
                   },
                   true});
  // \bytesof gives \csname a name with letters typed in UTF-8 (their
  // bytes, read back by \string) and shows the letters, with the blanks
  // between words, in \message and \write.
  cases.push_back({"names with letters beyond ASCII",
                   "\\expandafter\\def\\csname\\bytesof{größe}\\endcsname{OK}"
                   "\\expandafter\\def\\csname\\bytesof{ł}\\endcsname{L}"
                   "\\immediate\\write16{name=\\csname\\bytesof{größe}\\endcsname,\\csname\\bytesof{ł}\\endcsname,"
                   "\\expandafter\\ifx\\csname\\endcsname\\relax empty\\fi}"
                   "\\immediate\\write16{string=\\expandafter\\string\\csname\\bytesof{größe}\\endcsname}"
                   "\\message{[\\bytesof{Müller Straße, łódź}]}"
                   "\\immediate\\write16{spaced=\\expandafter\\string\\csname\\bytesof{a ü}\\endcsname.}\n",
                   [](const Typeset& t) { EXPECT_NE(t.output.find("[Müller Straße, łódź]"), std::string::npos); },
                   false,
                   {{"name", "OK,L,empty"}, {"string", "\\größe"}, {"spaced", "\\a ü."}}});
  // A byte of Latin-1 from A0 to BF alone is set as the character of its
  // code typed in UTF-8: the sign, a no-break space, or the message that
  // the fonts cannot show it (the currency sign), never the glyph that
  // the text fonts keep at that code (d with caron at A4).
  cases.push_back({"signs of Latin-1",
                   "\\scrollmode\\footline={}\\parindent=0pt a\xa4 b \xa9 c\xa0" "d\\par\n",
                   [](const Typeset& t) {
                     ExpectKxbasicErrors(t, {"the byte ^^a4 is not UTF-8", "the byte ^^a9 is not UTF-8",
                                                 "the character U+00A4 (\xc2\xa4) cannot be set"});
                     std::vector<int> codes;
                     for (const Glyph& g : t.Of("NimbusRoman-Regular-Kx")) codes.push_back(g.code);
                     EXPECT_EQ(codes, (std::vector<int>{'a', 'b', 169, 'c', 'd'}));
                     EXPECT_EQ(t.pages.at(0).rules, 0);
                   },
                   true});
  return cases;
}

TEST_F(PlainFormatTest, EachBehaviourAsPlainDocumentsExpect) {
  int n = 0;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    Typeset t = Run("case" + std::to_string(++n), c.body, c.errors);
    EXPECT_EQ(t.HasError(), c.errors) << t.output.substr(0, 3000);
    for (const auto& [key, value] : c.values) EXPECT_EQ(t.Value(key), value) << key;
    c.check(t);
  }
}

// Accents over the slanted letters of the math italic and the script
// capitals of \cal: the middle of the accent's ink over the middle of the
// letter's top (the apex of A, the bar of T), within 0.3pt at 10pt.
TEST_F(PlainFormatTest, MathAccentsStandOverTheSlantedLettersTops) {
  struct Accented {
    std::string formula;
    const char* font;
    int letter;
    const char* accent;  // the URW glyph of the accent
  };
  std::vector<Accented> cases = {
      {"\\hat A", "kxmi10", 'A', "circumflex"}, {"\\bar T", "kxmi10", 'T', "macron"},
      {"\\hat x", "kxmi10", 'x', "circumflex"}, {"\\hat f", "kxmi10", 'f', "circumflex"},
      {"\\tilde V", "kxmi10", 'V', "tilde"},    {"\\hat\\Gamma", "kxmi10", kUpGamma, "circumflex"}};
  // Script capitals whose tops lean furthest from their middles.
  for (char c : {'A', 'I', 'M', 'S', 'T'})
    cases.push_back({std::string("\\hat{\\cal ") + c + "}", "kxsy10", c, "circumflex"});
  cases.push_back({"\\tilde{\\cal N}", "kxsy10", 'N', "tilde"});
  std::string body = "\\footline={}\\parindent=0pt\n";
  for (const auto& c : cases) body += "$" + c.formula + "$\\par\n";
  Typeset t = Run("accents", body);
  ASSERT_FALSE(t.HasError()) << t.output;
  std::map<std::string, MathFont> fonts;
  fonts.emplace("kxmi10", MathFont("kxmi10"));
  fonts.emplace("kxsy10", MathFont("kxsy10"));
  // Each formula sets its accent, then its letter.
  const std::vector<Glyph>& glyphs = t.pages.at(0).glyphs;
  ASSERT_EQ(glyphs.size(), 2 * cases.size());
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].formula);
    const Glyph &accent = glyphs[2 * k], &letter = glyphs[2 * k + 1];
    EXPECT_EQ(letter.font, cases[k].font);
    EXPECT_EQ(letter.code, cases[k].letter);
    const Type1Outlines::Glyph* g = fonts.at(cases[k].font).Get(letter.code);
    ASSERT_NE(g, nullptr);
    const double perMille = 10.0 * kPt / 1000;
    const double top = letter.h + TopMiddle(*g) * perMille;
    const double middle = accent.h + AccentMiddle(cases[k].accent) * perMille;
    EXPECT_NEAR(middle, top, 0.3 * kPt);
  }
}

bool InCI() { return std::getenv("CI") != nullptr; }

// The text's width in points, with some room for a line that sticks out
// (15.5cm is 441pt).
constexpr double kTextWidth = 450;

// A plain-style article: a headline, footnotes with given marks, a matrix
// in an aligned display, accented math letters and bold capital Greek.
const char* const kArticle = R"(\headline={\tenrm A plain article\hfil Kx}
\centerline{\bf On Capital Letters}
\medskip
Every style of formula has its capitals:\footnote{$^1$}{As plain documents
expect.} $\Gamma$, $\rm\Delta$, $\it\Omega$ and the bold ${\bf\Gamma}$,
${\bf\Sigma}$.\footnote*{A star for a mark.} Accents stand over the
slanted letters: $\hat A+\bar T+\tilde V=\hat x$.
$$\eqalign{{\bf\Phi}&=\pmatrix{\alpha&\beta\cr\gamma&\delta\cr}\cr
  \Psi&=\cases{\hat a&if $a>0$\cr \bar b&otherwise\cr}\cr}$$
\footnote{$^\dagger$}{A dagger.}The end of the article.
)";

TEST_F(PlainFormatTest, APlainArticleComesOutOnScreenAndInPrint) {
  if (!Render::HaveGhostscript()) {
    if (InCI()) FAIL() << "Ghostscript is not installed";
    KX_MISSING() << "Ghostscript is not installed";
  }
  Typeset t = Run("article", kArticle);
  ASSERT_FALSE(t.HasError()) << t.output;
  ASSERT_EQ(t.pages.size(), 1u);
  // In print: the converter's PostScript rendered by Ghostscript.
  constexpr int kDpi = 150;
  TestUtil::ResetSupport();
  KxExtras::SetDefaultDir(work.vol(), work.dir());
  const std::string savedappdir = KxExtras::unxappdir;
  KxExtras::unxappdir = kAppDir + "/";
  TestUtil::WriteFile(work.File("config.ps"), RunConverter::AppConfig(kAppDir, kDpi, "kxlaser"));
  RunConverter::Outcome c = RunConverter::Run({"-o", "article.ps", "article.dvi"});
  KxExtras::unxappdir = savedappdir;
  KxExtras::SetDefaultDir(LowLevel::appVol, LowLevel::appDir);
  ASSERT_EQ(c.result, 0) << c.terminal;
  EXPECT_EQ(c.terminal.find("Warning"), std::string::npos) << c.terminal;
  std::string messages;
  Render::Image printed = Render::Page(work.File("article.ps"), 1, kDpi, messages, work.File("printed.png"));
  ASSERT_GT(printed.width, 0) << messages;
  // On screen: the view's picture at 100% (75 dots per inch).
  E2E::Outcome o = E2E::RunProgram("Kxset", {}, work.path(), home.path(),
                                   "/View/View DVI File\narticle.dvi\n/Picture view.png\n");
  std::string error;
  auto png = Platform::ReadPNG(work.File("view.png"), error);
  ASSERT_TRUE(png.has_value()) << error << "\n" << o.output;
  if (const char* keep = std::getenv("KX_KEEP_RENDER")) {
    std::system(("cp '" + work.File("printed.png") + "' '" + keep + "-printed.png'").c_str());
    std::system(("cp '" + work.File("view.png") + "' '" + keep + "-view.png'").c_str());
  }
  // Both show ink in the top margin (the headline, 14pt above the body),
  // in the body and at the foot of the page (the notes), and none between
  // the headline and the body.
  // The dark pixels over the width of the text between two distances from
  // the top of the page body; -1 when the picture ends before.
  auto rows = [](int height, int width, const std::function<bool(int, int)>& dark, double dpi, double fromPt,
                 double toPt) {
    int ink = 0;
    const int top = int(dpi + fromPt * dpi / 72.27), bottom = int(dpi + toPt * dpi / 72.27);
    const int left = int(dpi / 2), right = std::min(width, int(dpi + kTextWidth * dpi / 72.27));
    if (bottom > height) return -1;
    for (int y = std::max(top, 0); y < bottom; ++y)
      for (int x = left; x < right; ++x) ink += dark(x, y);
    return ink;
  };
  const Platform::Image& view = *png;
  const std::function<bool(int, int)> printedDark = [&](int x, int y) { return printed.Black(x, y); };
  const std::function<bool(int, int)> viewDark = [&](int x, int y) {
    return Platform::Luminance(view.Get(x, y)) < 128;
  };
  const struct {
    const char* where;
    double from, to;
    bool inked;
  } bands[] = {{"headline", -22, -12, true},
                 {"under the headline", -9, -2, false},
                 {"body", 0, 150, true},
                 {"notes", 560, 652, true}};
  for (const auto& b : bands) {
    SCOPED_TRACE(b.where);
    EXPECT_EQ(rows(printed.height, printed.width, printedDark, kDpi, b.from, b.to) > 0, b.inked);
    if (int onscreen = rows(view.height(), view.width(), viewDark, 75, b.from, b.to); onscreen >= 0) {
      EXPECT_EQ(onscreen > 0, b.inked);
    }
  }
}

}  // namespace
