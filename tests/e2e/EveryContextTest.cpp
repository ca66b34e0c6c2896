// Every command of the kxbasic format that users type, each with a
// typical argument, in every place plain documents put commands: expanded
// by \edef, \xdef, \message, \immediate\write and a \write done at
// shipout, kept in a \mark and read back in a headline by \firstmark and
// \topmark, in a \beginsection title, under \uppercase and \lowercase, in
// an \halign preamble and its cells, in an \hbox and in a formula. No case
// may stop the run ("capacity exceeded"), meet an undefined command, or
// show a name of the format's own machinery (kx@...) in the log, a written
// file or the page, but where plain TeX's command is fragile there too
// (the guide lists those).
//
// The commands are those of the vocabulary list and of the guide's lists;
// a name found there without a use in the table below fails the test. The
// cases of one context are typeset in one run (a run a fatal error ends is
// taken up again after the case that ended it).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/DVIPages.h"
#include "tests/e2e/RunProgram.h"
#include "tests/util/TestUtil.h"

namespace {

const std::string kAppDir = KX_APP_DIR;
const std::string kFormat = kAppDir + "/TeX/Formats/kxbasic.fmt";
const std::string kGuide = std::string(KX_SOURCE_DIR) + "/data/app/TeX/Docs/kxbasic.txt";
const std::string kVocabulary = std::string(KX_FIXTURE_DIR) + "/kxbasic-vocabulary.txt";

// What a use is, which says where it can stand:
//  T text (an \hbox, a table entry, a paragraph), B text and formulas,
//  M a formula's contents (put between $ in text), D a display's
//  contents (between $$), V vertical material or a paragraph of its own,
//  A an assignment or declaration that stands anywhere, O a piece of the
//  output routine that sets the headline (as A, but where the headline
//  itself reads the marks), E only expanded (it would end the run).
struct Use {
  std::string name;
  std::string text;
  char kind;
};

// Lines of KIND || PATTERN || NAMES: each name's use is the pattern with
// @@ replaced by the name (words after the names are a comment).
const char* const kUses = R"TABLE(
T || 50\% || \%
T || R\&D || \&
T || \$5 || \$
T || \#1 || \#
T || a\_b || \_
T || \{a\} || \{ \}
T || \lq a\rq || \lq \rq
T || \lqq a\rqq || \lqq \rqq
T || Stra@@ e || \ss
T || @@ x || \ae \AE \oe \OE \o \O \aa \AA \l \L \i \j \euro \dag \ddag \S \P \copyright \pounds \trademark \TeX \endash \emdash \null \fmtname \fmtversion \footstrut \folio \today
T || and so on\dots || \dots
T || a@@ b || \slash \space \empty
T || hy\-phen || \-
T || {\it if\/} so || \/
T || Mr.@@Smith || \  (the control space)
T || @@ a || \` \' \^ \" \~ \= \. \u \v \H \c \d \b \r \k
T || \t{oo} || \t
B || {@@ x} || \rm \it \bf \sl \tt
T || {@@ x} || \bi \sf \em \tenrm \tenit \tenbf \tensl \tentt \teni \tensy \tenex \sevenrm \seveni \sevensy \fiverm \fivei \fivesy \eightrm \footnotesize \small \normalsize \large \Large \LARGE \huge
M || {@@ A} || \mit \cal
B || {@@ 1984} || \oldstyle
A || \count1=@@2 || \magstep
A || \count1=@@ || \magstephalf \pageno \active
A || {\magnification=\magstep0} || \magnification
B || a@@ b || \quad \qquad \strut \, \mathstrut
T || a@@ b || \enspace \enskip \thinspace \negthinspace \break \nobreak \allowbreak \hfill \leavevmode
V || text@@ || \smallskip \medskip \bigskip \smallbreak \medbreak \bigbreak \goodbreak \filbreak \eject \newpage \supereject \vfill \endgraf \nointerlineskip
V || \vskip@@ || \smallskipamount \medskipamount \bigskipamount
T || \hbox to2cm{@@ x} || \hss
T || \vbox to1cm{@@} || \vss
T || a\hglue 1cm b || \hglue
V || \vglue 1cm || \vglue
V || \topglue 1cm || \topglue
A || {@@} || \offinterlineskip \obeyspaces \obeylines \frenchspacing \nonfrenchspacing \raggedright \ttraggedright \raggedbottom \normalbottom \normalbaselines \narrower \nopagenumbers \advancepageno \tracingall \loggingall
A || {\baselineskip=@@} || \normalbaselineskip
A || {\openup 2pt} || \openup
V || \halign{#@@ x@@} || \endline
T || @@{a\hfil b} || \line \leftline \rightline \centerline
B || @@{x} || \rlap \llap \phantom \hphantom \vphantom \smash
T || @@{text} || \underbar
T || \hbox to2cm{@@} || \hrulefill \dotfill \rightarrowfill \leftarrowfill \upbracefill \downbracefill
V || \item{(a)} text || \item
V || \itemitem{(i)} text || \itemitem
V || \beginlist\item one\item[(b)] two\endlist || \beginlist \endlist
V || @@ text || \noindent \indent \hang
V || \textindent{(a)} text || \textindent
V || \proclaim Theorem 1. Statement.\par || \proclaim
V || \beginsection Title\par text || \beginsection
V || @@{Title} || \section \subsection \title
E || \bye || \bye
T || text\footnote*{A note.} || \footnote
T || text\note{A note.} || \note
V || \vfootnote*{A note.} || \vfootnote
V || \topinsert\hbox{float}\endinsert || \topinsert \endinsert
V || \midinsert\hbox{float}\endinsert || \midinsert
V || \pageinsert\hbox{float}\endinsert || \pageinsert
A || {@@={\hfil x}} || \headline \footline
O || {\headline={x}\setbox0=\vbox{@@}} || \makeheadline
A || {\footline={x}\setbox0=\vbox{@@}} || \makefootline \pagebody \pagecontents \footnoterule
A || {\output={\plainoutput}} || \plainoutput
V || \settabs 3\columns \+a&b&c\cr || \settabs
V || \+a&b\cr || \+
V || \tabalign a&b\cr || \tabalign
V || \+a&\cleartabs b\cr || \cleartabs
V || \halign{#&#\cr\multispan2 ab\cr} || \multispan
V || \halign{#\cr\hidewidth x\hidewidth\cr} || \hidewidth
M || @@{a&b\cr c&d\cr} || \matrix \pmatrix
M || \bordermatrix{&1&2\cr a&b&c\cr} || \bordermatrix
M || \cases{1&if\cr 0&else\cr} || \cases
M || \eqalign{a&=b\cr c&=d\cr} || \eqalign
D || @@{a&=b&(1)\cr} || \eqalignno \leqalignno
D || \displaylines{a\cr b\cr} || \displaylines
A || @@\kxreg || \newcount \newdimen \newskip \newmuskip \newbox \newtoks \newread \newwrite \newfam \newinsert \newlanguage
A || \newif\ifkxdraft || \newif
A || \newhelp\kxhelp{Help.} || \newhelp
A || {\count1=0 \loop\advance\count1 by1 \ifnum\count1<3 \repeat} || \loop \repeat
A || \showhyphens{information} || \showhyphens
A || \wlog{a line} || \wlog
A || {\def\kxv{\begingroup\def\do##1{\catcode`##1=12 }\dospecials\endgroup}\kxv} || \dospecials
T || \oalign{a\cr b\cr} || \oalign
T || \ooalign{O\cr/\cr} || \ooalign
T || \mathhexbox221 || \mathhexbox
T || \href{https://example.org/}{the site} || \href
T || \hyperlink{r}{see} || \hyperlink
T || \hypertarget{r}{R} || \hypertarget
T || \bytesof{größe} || \bytesof
M || @@ || \alpha \beta \gamma \delta \epsilon \varepsilon \zeta \eta \theta \vartheta \iota \kappa \lambda \mu \nu \xi \pi \varpi \rho \varrho \sigma \varsigma \tau \upsilon \phi \varphi \chi \psi \omega \Gamma \Delta \Theta \Lambda \Xi \Pi \Sigma \Upsilon \Phi \Psi \Omega
M || a@@ b || \pm \mp \times \div \cdot \ast \star \circ \bullet \cap \cup \uplus \sqcap \sqcup \vee \wedge \lor \land \setminus \wr \diamond \bigtriangleup \bigtriangledown \triangleleft \triangleright \oplus \ominus \otimes \oslash \odot \bigcirc \dagger \ddagger \amalg
M || a@@ b || \le \leq \ge \geq \ne \neq \equiv \prec \succ \sim \preceq \succeq \simeq \ll \gg \asymp \subset \supset \approx \subseteq \supseteq \cong \sqsubseteq \sqsupseteq \bowtie \in \ni \owns \propto \vdash \dashv \models \smile \mid \doteq \frown \parallel \perp \notin \Join
M || a\not=b || \not
M || f\colon A\to B || \colon
M || a\relbar\joinrel\Relbar\joinrel\rightarrow b || \joinrel \relbar \Relbar
M || a\lhook\joinrel\rightarrow b\leftarrow\joinrel\rhook c\mapstochar\rightarrow d || \lhook \rhook \mapstochar
M || a@@ b || \leftarrow \gets \Leftarrow \rightarrow \to \Rightarrow \leftrightarrow \Leftrightarrow \mapsto \hookleftarrow \leftharpoonup \leftharpoondown \rightleftharpoons \longleftarrow \Longleftarrow \longrightarrow \Longrightarrow \longleftrightarrow \Longleftrightarrow \longmapsto \hookrightarrow \rightharpoonup \rightharpoondown \uparrow \Uparrow \downarrow \Downarrow \updownarrow \Updownarrow \nearrow \searrow \swarrow \nwarrow \iff
M || @@ || \aleph \hbar \imath \jmath \ell \wp \Re \Im \partial \infty \prime \emptyset \nabla \surd \top \bot \| \angle \triangle \backslash \forall \exists \neg \lnot \flat \natural \sharp \clubsuit \diamondsuit \heartsuit \spadesuit \ldots \cdots \cdotp \ldotp
B || @@ || \vdots \ddots
M || @@_{i=1}^n x_i || \sum \prod \coprod \int \oint \bigcap \bigcup \bigsqcup \bigvee \bigwedge \bigodot \bigotimes \bigoplus \biguplus \smallint
M || \left@@ x\right. || \lbrack \rbrack \lbrace \rbrace \langle \rangle \lfloor \rfloor \lceil \rceil \vert \Vert \lgroup \rgroup \lmoustache \rmoustache \arrowvert \Arrowvert \bracevert
M || @@ x || \hat \check \tilde \acute \grave \dot \ddot \breve \bar \vec
M || @@{x+y} || \widehat \widetilde \overline \underline \overbrace \underbrace \overrightarrow \overleftarrow \sqrt
M || \root 3\of{x} || \root
M || \skew4\hat A || \skew
M || a\buildrel \rm def\over = b || \buildrel
M || {a@@ b} || \atop \over \choose \brace \brack
M || {a\above1pt b} || \above
M || \mathpalette\kxstyled{x} || \mathpalette
M || {@@ x} || \displaystyle \textstyle \scriptstyle \scriptscriptstyle
M || @@( || \big \Big \bigg \Bigg
M || \bigl(x\bigr) || \bigl \bigr
M || \Bigl(x\Bigr) || \Bigl \Bigr
M || \biggl(x\biggr) || \biggl \biggr
M || \Biggl(x\Biggr) || \Biggl \Biggr
M || a@@| b || \bigm \Bigm \biggm \Biggm
M || a@@ b || \! \> \;
M || \sum@@_1^2 || \limits \nolimits
M || @@ x || \arccos \arcsin \arctan \arg \cos \cosh \cot \coth \csc \deg \det \dim \exp \gcd \hom \inf \ker \lg \lim \liminf \limsup \ln \log \max \min \Pr \sec \sin \sinh \sup \tan \tanh
M || a\bmod b || \bmod
M || a\equiv b\pmod m || \pmod
)TABLE";

std::vector<std::string> Split(const std::string& text, const std::string& by) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t next; (next = text.find(by, at)) != std::string::npos; at = next + by.size())
    out.push_back(text.substr(at, next - at));
  out.push_back(text.substr(at));
  return out;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The names of a list separated by blanks; "\ " (a control space) is one.
std::vector<std::string> Names(const std::string& list) {
  std::vector<std::string> names;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] != '\\' || i + 1 >= list.size()) continue;
    size_t end = i + 1;
    if (std::isalpha(static_cast<unsigned char>(list[end])))
      while (end < list.size() && std::isalpha(static_cast<unsigned char>(list[end]))) ++end;
    else
      ++end;
    names.push_back(list.substr(i, end - i));
    i = end - 1;
  }
  return names;
}

std::vector<Use> Uses() {
  std::vector<Use> uses;
  std::istringstream lines(kUses);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    auto parts = Split(line, " || ");
    EXPECT_EQ(parts.size(), 3u) << line;
    if (parts.size() != 3) continue;
    const std::string pattern = Trim(parts[1]);
    for (const std::string& name : Names(parts[2] + " ")) {
      std::string text = pattern;
      for (size_t at; (at = text.find("@@")) != std::string::npos;) text.replace(at, 2, name);
      uses.push_back({name, text, parts[0][0]});
    }
  }
  return uses;
}

// Names that the guide's lists show but that are TeX's own commands, the
// words of a command's syntax, or names the examples make up.
const std::set<std::string> kNotTheFormats = {"\\cr",  "\\hbox",  "\\hfil",    "\\ifnum", "\\par",
                                              "\\special", "\\vbox", "\\vfil", "\\columns", "\\ifdraft",
                                              "\\f",   "\\h",     "\\m",       "\\n",     "\\s",
                                              "\\w"};

// The commands users type: the vocabulary list's and those the guide's
// lists begin their lines with.
std::set<std::string> CommandsUsersType() {
  std::set<std::string> names;
  std::istringstream vocabulary(TestUtil::ReadFile(kVocabulary));
  for (std::string line; std::getline(vocabulary, line);)
    if (!line.empty() && line[0] != '#')
      for (const std::string& n : Names(line)) names.insert(n);
  std::istringstream guide(TestUtil::ReadFile(kGuide));
  for (std::string line; std::getline(guide, line);) {
    if (line.rfind("    \\", 0) != 0) continue;
    const std::string head = line.substr(4, line.find("  ", 4) == std::string::npos ? std::string::npos
                                                                                       : line.find("  ", 4) - 4);
    for (const std::string& n : Names(head))
      if (!kNotTheFormats.count(n)) names.insert(n);
  }
  return names;
}

// Where plain TeX's own command is fragile or shows plain's own machinery
// when it is expanded (\edef, \message, \write, \mark), the format's may
// show its machinery there too: the guide lists these commands.
const std::set<std::string> kFragileInExpansion = {
    "\\newcount", "\\newdimen", "\\newskip",   "\\newmuskip", "\\newbox",      "\\newtoks",   "\\newread",
    "\\newwrite", "\\newfam",   "\\newinsert", "\\newlanguage", "\\newif", "\\newhelp", "\\dospecials"};

struct Context {
  const char* name;
  const char* kinds;  // the kinds of use that stand in it
  bool expansion;     // the use is only expanded here
};

const std::vector<Context> kContexts = {
    {"\\edef", "TBMDVAOE", true},
    {"\\xdef", "TBMDVAOE", true},
    {"\\message", "TBMDVAOE", true},
    {"\\immediate\\write", "TBMDVAOE", true},
    {"\\write at shipout", "TBMDVAOE", true},
    {"\\mark", "TBMDVAOE", true},
    // The mark's text is expanded there too.
    {"\\firstmark and \\topmark in a headline", "TBMDVA", true},
    {"\\beginsection title", "TBM", false},
    {"\\uppercase and \\lowercase", "TBMDVAO", false},
    {"\\halign preamble", "TBM", false},
    {"\\halign entry", "TBMAO", false},
    {"\\hbox", "TBMAO", false},
    {"math mode", "BMDAO", false},
};

// The use as it stands in text: a formula's contents between dollars.
std::string InText(const Use& u) {
  if (u.kind == 'M') return "$" + u.text + "$";
  if (u.kind == 'D') return "$$" + u.text + "$$";
  return u.text;
}

// The document's lines for one case of a context, after its mark in the
// log (and, when it makes pages, on them).
std::string CaseText(const std::string& context, const Use& u, size_t n) {
  const std::string tag = "[case " + std::to_string(n) + "]";
  const std::string t = InText(u);
  std::string s = "\\immediate\\write-1{" + tag + "}\\special{" + tag + "}";
  if (context == "\\edef") s += "\\edef\\kxx{" + t + "}";
  if (context == "\\xdef") s += "\\xdef\\kxx{" + t + "}";
  if (context == "\\message") s += "\\message{" + t + "}";
  if (context == "\\immediate\\write") s += "\\immediate\\write\\kxout{" + tag + t + "}";
  if (context == "\\write at shipout") s += "\\write\\kxout{" + tag + t + "}\\null\\penalty-10000 ";
  if (context == "\\mark") s += "\\mark{" + t + "}";
  if (context == "\\firstmark and \\topmark in a headline")
    s += "\\gdef\\kxread{\\firstmark}\\mark{" + t + "}\\null\\penalty-10000 \\gdef\\kxread{\\topmark}\\special{" +
         tag + "}\\null\\penalty-10000 \\gdef\\kxread{}";
  if (context == "\\beginsection title") s += "\\beginsection " + t + "\\par text";
  if (context == "\\uppercase and \\lowercase") s += "\\uppercase{" + t + "}\\par\\lowercase{" + t + "}";
  if (context == "\\halign preamble") s += "\\halign{" + t + "#\\cr x\\cr}";
  if (context == "\\halign entry") s += "\\halign{#\\cr " + t + "\\cr}";
  if (context == "\\hbox") s += "\\hbox{" + t + "}";
  if (context == "math mode") s += (u.kind == 'B' || u.kind == 'A' || u.kind == 'O') ? "$" + u.text + "$" : "$$" + u.text + "$$";
  return s + "\\par\\scrollmode\n";
}

class EveryContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestUtil::Exists(kFormat)) KX_MISSING() << "the build did not dump " << kFormat;
  }
  TestUtil::TempDir work, home;
};

// The part of a log from one case's mark to the next, with TeX's error
// reports (the message, the lines of context up to the input line, and
// the help) taken out: what the document itself showed.
std::string WithoutErrorReports(const std::string& log) {
  static const std::regex inputLine("^l\\.[0-9]+ ");
  std::string out;
  std::istringstream lines(log);
  bool inReport = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("! ", 0) == 0 || line.rfind("Runaway ", 0) == 0) inReport = true;
    if (!inReport) out += line;  // lines broken at the log's width join again
    if (inReport && std::regex_search(line, inputLine)) inReport = false;
  }
  return out;
}

// A failure found in a case: the case and what was wrong.
struct Finding {
  size_t n;
  std::string what;
};

// Typesets the cases of one context from case FIRST on; answers the
// number of the case a fatal error ended the run in, or cases.size().
size_t RunCases(const std::string& folder, const std::string& home, const Context& c,
                const std::vector<const Use*>& cases, size_t first, std::vector<Finding>& found) {
  std::string doc =
      "\\scrollmode\\def\\kxstyled#1#2{\\hbox{$#1#2$}}\\def\\kxread{}\\headline={\\vbox{\\kxread}}\n"
      "\\newwrite\\kxout \\immediate\\openout\\kxout=written\n";
  for (size_t n = first; n < cases.size(); ++n) doc += CaseText(c.name, *cases[n], n);
  doc += "\\immediate\\write-1{[case " + std::to_string(cases.size()) + "]}\\immediate\\closeout\\kxout\\bye\n";
  TestUtil::WriteFile(folder + "/cases.tex", doc);
  std::remove((folder + "/written.tex").c_str());
  std::remove((folder + "/cases.dvi").c_str());
  E2E::RunProgram("Kxset", {"cases.tex"}, folder, home);
  const std::string log = TestUtil::ReadFile(folder + "/cases.log");

  // The log, case by case.
  size_t last = first;
  bool ended = false;
  for (size_t n = first; n <= cases.size(); ++n) {
    const std::string tag = "[case " + std::to_string(n) + "]";
    size_t at = log.find(tag);
    if (at == std::string::npos) break;
    if (n == cases.size()) {
      ended = true;
      break;
    }
    size_t end = log.find("[case " + std::to_string(n + 1) + "]", at);
    const std::string part = log.substr(at + tag.size(), end == std::string::npos ? std::string::npos : end - at - tag.size());
    last = n;
    if (part.find("Undefined control sequence") != std::string::npos)
      found.push_back({n, "Undefined control sequence"});
    if (part.find("capacity exceeded") != std::string::npos) found.push_back({n, "capacity exceeded"});
    const std::string shown = WithoutErrorReports(part);
    if (shown.find("kx@") != std::string::npos) found.push_back({n, "machinery in the log: " + shown.substr(0, 300)});
  }
  if (!ended) {
    found.push_back({last, "the run ended here: " + log.substr(log.size() > 600 ? log.size() - 600 : 0)});
    return last + 1;
  }
  // The written file, line by line.
  std::istringstream written(TestUtil::ReadFile(folder + "/written.tex"));
  for (std::string line; std::getline(written, line);) {
    if (line.rfind("[case ", 0) != 0 || line.find("kx@") == std::string::npos) continue;
    found.push_back({std::stoul(line.substr(6)), "machinery in the written file: " + line.substr(0, 300)});
  }
  // The pages: the text each case set (from its special on).
  if (TestUtil::Exists(folder + "/cases.dvi")) {
    auto pages = DVIPages::Read(TestUtil::ReadBytes(folder + "/cases.dvi"), DVIPages::AppFontWidths);
    EXPECT_TRUE(pages.has_value()) << c.name;
    for (const DVIPages::Page& page : pages.value_or(std::vector<DVIPages::Page>{})) {
      std::string text;
      for (const auto& g : page.glyphs) text += char(g.code);
      if (text.find("kx@") == std::string::npos) continue;
      size_t n = cases.size();
      for (const std::string& s : page.specials)
        if (s.rfind("[case ", 0) == 0) n = std::stoul(s.substr(6));
      found.push_back({n, "machinery on the page: " + text.substr(0, 200)});
    }
  }
  return cases.size();
}

TEST_F(EveryContextTest, EveryCommandUsersTypeHasAUse) {
  std::set<std::string> used;
  for (const Use& u : Uses()) used.insert(u.name);
  const std::set<std::string> names = CommandsUsersType();
  EXPECT_GT(names.size(), 400u);
  for (const std::string& n : names) EXPECT_TRUE(used.count(n)) << n << " has no use in the table";
}

TEST_F(EveryContextTest, EveryUseInEveryContext) {
  const std::vector<Use> uses = Uses();
  for (const Context& c : kContexts) {
    std::vector<const Use*> cases;
    for (const Use& u : uses)
      if (std::string(c.kinds).find(u.kind) != std::string::npos) cases.push_back(&u);
    std::vector<Finding> found;
    for (size_t first = 0; first < cases.size();) first = RunCases(work.path(), home.path(), c, cases, first, found);
    for (const Finding& f : found) {
      const std::string name = f.n < cases.size() ? cases[f.n]->name : "(after the last case)";
      if (c.expansion && kFragileInExpansion.count(name) && f.what.find("capacity") == std::string::npos) continue;
      ADD_FAILURE() << name << " in " << c.name << " (" << (f.n < cases.size() ? cases[f.n]->text : "") << "): "
                    << f.what;
    }
  }
}

}  // namespace
