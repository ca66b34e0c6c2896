// Assignments with their prefixes and errors, and the mode-independent
// commands (\message, \errmessage, the \show commands, \uppercase,
// \afterassignment, \aftergroup, the interaction modes), in INITEX runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/tex/MainControlTestUtil.h"

namespace {

using TeXTest::MainControlRun;

class AssignTest : public MainControlRun {};

// One table row: the TeX source of a single run and the fragments that must turn up in its
// terminal output. Text around the fragments is not compared, so a row proves only what it lists.
struct Case {
  const char* source;
  std::vector<const char*> shown;  // in this order on the terminal
};

// Runs each source in scroll mode and looks for the expected texts.
void Check(AssignTest& t, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string out = t.RunScrolled(c.source);
    size_t at = 0;
    for (const char* s : c.shown) {
      size_t found = out.find(s, at);
      EXPECT_NE(found, std::string::npos) << c.source << "\nmissing: " << s << "\n" << out;
      // The next text must start later than this one did, so the order within a row matters. A
      // missing text leaves the position alone, and the remaining texts are still looked for from
      // the last hit.
      if (found != std::string::npos) at = found + 1;
    }
  }
}

// A \globaldefs of 1 lets a plain \def outlive its group, while -1 makes even \gdef local, so \h
// is undefined afterwards. \futurelet gives \z the meaning of the second token after it, here the
// macro \a, and leaves both tokens to be read. \let skips one space after the equals sign, so \z
// becomes \relax and not a space. \output shows an extra pair of braces because TeX encloses the
// routine in a group.
TEST_F(AssignTest, DefinitionsAndPrefixes) {
  Check(*this, {
    {"\\global\\long\\outer\\def\\x{}\\show\\x", {"> \\x=\\long\\outer macro:\n->."}},
    {"\\long\\let\\y=\\relax \\show\\y",
     {"! You can't use `\\long' or `\\outer' with `\\let'.", "> \\y=\\relax."}},
    {"\\global\\message{m}", {"! You can't use a prefix with `\\message'.", "m"}},
    {"\\globaldefs=1 {\\def\\g{G}}\\show\\g", {"> \\g=macro:\n->G."}},
    {"\\globaldefs=-1 {\\gdef\\h{H}}\\show\\h", {"> \\h=undefined."}},
    {"{\\xdef\\h{\\string\\x}}\\show\\h", {"> \\h=macro:\n->\\x."}},
    {"\\def\\a{A}\\futurelet\\z\\relax\\a\\show\\z", {"> \\z=macro:\n->A."}},
    {"\\let\\z= \\relax\\show\\z", {"> \\z=\\relax."}},
    {"\\chardef\\c=65 \\show\\c \\mathchardef\\m=\"7161 \\show\\m",
     {"> \\c=\\char\"41.", "> \\m=\\mathchar\"7161."}},
    {"\\countdef\\n=5 \\n=7 \\dimendef\\d=2 \\d=3pt \\skipdef\\s=1 \\s=1pt plus 1fil "
     "\\toksdef\\t=3 \\t={ab}\\showthe\\count5 \\showthe\\dimen2 \\showthe\\skip1 \\showthe\\toks3",
     {"> 7.", "> 3.0pt.", "> 1.0pt plus 1.0fil.", "> ab."}},
    {"\\def{}", {"! Missing control sequence inserted."}},
    {"\\toks0={a}\\toks1=\\toks0 \\everypar\\toks1 \\showthe\\everypar \\toks2={}\\showthe\\toks2",
     {"> a.", "> ."}},
    {"\\output={\\x}\\showthe\\output", {"> {\\x }."}},
  });
}

// An operation that overflows leaves the register as it was: 1073741824 times 2 is 2147483648, one
// more than the largest integer. Division truncates toward zero, so 7 by -2 gives -3, then adding
// 10 gives 7 and tripling gives 21. When glue is added, the higher order of infinity wins, so
// 2fill plus 1fil stays 2fill. \tolerance starts at 10000 in INITEX, hence 9999.
TEST_F(AssignTest, RegistersAndArithmetic) {
  Check(*this, {
    {"\\count1=1073741824 \\multiply\\count1 by 2 \\showthe\\count1",
     {"! Arithmetic overflow.", "> 1073741824."}},
    {"\\dimen0=1pt \\divide\\dimen0 by 0 \\showthe\\dimen0", {"! Arithmetic overflow.", "> 1.0pt."}},
    {"\\count1=7 \\divide\\count1 by -2 \\advance\\count1 by 10 \\multiply\\count1 3 "
     "\\showthe\\count1",
     {"> 21."}},
    {"\\skip0=1pt plus 2fill \\advance\\skip0 by 1pt plus 1fil minus 2pt \\showthe\\skip0",
     {"> 2.0pt plus 2.0fill minus 2.0pt."}},
    {"\\skip0=1pt plus 2pt minus 1fil \\multiply\\skip0 by 3 \\divide\\skip0 by 2 \\showthe\\skip0",
     {"> 1.5pt plus 3.0pt minus 1.5fil."}},
    {"\\muskip0=1mu \\advance\\muskip0 by 2mu \\showthe\\muskip0", {"> 3.0mu."}},
    {"\\advance\\relax", {"! You can't use `\\relax' after \\advance."}},
    {"\\advance\\tolerance by -1 \\showthe\\tolerance", {"> 9999."}},
  });
}

// Several values sit just outside their range: "1000000 is 16777216 and "8001 is 32769, each one
// too many. After the error for \catcode the code stored is 0, while a bad \spacefactor keeps the
// old 1000. \spacefactor needs horizontal mode, which is why one row begins with \indent.
// Assignments may stand between \accent and its character, but \setbox may not. Box 3 is void, so
// setting its width changes nothing and 0.0pt is read back.
TEST_F(AssignTest, CodesAndParameters) {
  Check(*this, {
    {"\\catcode`\\!=16 \\showthe\\catcode`\\!",
     {"! Invalid code (16), should be in the range 0..15.", "> 0."}},
    {"\\delcode`a=-1 \\showthe\\delcode`a \\delcode`a=\"1000000",
     {"> -1.", "! Invalid code (16777216), should be at most 16777215."}},
    {"\\mathcode`a=\"8001", {"! Invalid code (32769), should be in the range 0..32768."}},
    {"\\sfcode`a=32768", {"! Invalid code (32768), should be in the range 0..32767."}},
    {"\\lccode`a=-1", {"! Invalid code (-1), should be in the range 0..255."}},
    {"\\spacefactor=100", {"! You can't use `\\spacefactor' in vertical mode."}},
    {"\\indent\\spacefactor=0 \\showthe\\spacefactor", {"! Bad space factor (0).", "> 1000."}},
    {"\\prevgraf=-1", {"! Bad \\prevgraf (-1)."}},
    {"\\prevdepth=2pt \\showthe\\prevdepth \\prevgraf=3 \\showthe\\prevgraf", {"> 2.0pt.", "> 3."}},
    {"\\parshape=2 1pt 2pt 3pt 4pt \\showthe\\parshape", {"> 2."}},
    {"\\deadcycles=4 \\insertpenalties=5 \\showthe\\deadcycles \\showthe\\insertpenalties",
     {"> 4.", "> 5."}},
    {"\\font\\t=tbrm \\textfont3=\\t \\showthe\\textfont3", {"> \\t ."}},
    {"\\font\\t=tbrm \\t \\accent`a \\setbox0=\\hbox{}b", {"! Improper \\setbox."}},
    {"\\setbox2=\\hbox{}\\wd2=4pt \\showthe\\wd2 \\wd3=1pt \\showthe\\wd3", {"> 4.0pt.", "> 0.0pt."}},
  });
}

// The test font has a design size of 10pt, so a replaced size prints as plain tbrm, and "scaled
// 2000" and "at 20pt" give one and the same font. Only the font loaded last can gain parameters:
// \a is refused a ninth, while \b grows from 7 to 9 and the skipped eighth reads as zero. The
// \hyphenchar given is 65536 + 45, and 45 is expected back. A font that fails to load leaves its
// control sequence selecting nullfont.
TEST_F(AssignTest, FontsAndTheirParameters) {
  Check(*this, {
    {"\\font\\a=tbrm at 0pt \\font\\b=tbrm at 2048pt \\message{\\fontname\\a,\\fontname\\b}",
     {"! Improper `at' size (0.0pt), replaced by 10pt.",
      "! Improper `at' size (2048.0pt), replaced by 10pt.", "tbrm,tbrm"}},
    {"\\font\\a=tbrm scaled 0 \\font\\b=tbrm scaled 40000 \\message{\\fontname\\b}",
     {"! Illegal magnification has been changed to 1000 (0).",
      "! Illegal magnification has been changed to 1000 (40000).", "tbrm"}},
    {"\\font\\a=tbrm scaled 2000 \\font\\b=tbrm at 20pt \\ifx\\a\\b\\message{same}\\fi"
     "\\message{\\fontname\\b}",
     {"same", "tbrm at 20.0pt"}},
    {"\\font\\a=tbrm at 5pt \\font\\b=tbrm at 6pt \\fontdimen9\\a=1pt \\fontdimen9\\b=2pt "
     "\\showthe\\fontdimen9\\b \\showthe\\fontdimen8\\b",
     {"! Font \\a has only 7 fontdimen parameters.", "> 2.0pt.", "> 0.0pt."}},
    {"\\font\\a=tbrm \\fontdimen2\\a=7pt \\showthe\\fontdimen2\\a", {"> 7.0pt."}},
    {"\\font\\a=tbrm \\hyphenchar\\a=65581 \\showthe\\hyphenchar\\a \\skewchar\\a=-1 "
     "\\showthe\\skewchar\\a",
     {"> 45.", "> -1."}},
    {"\\font\\a=nofont \\show\\a",
     {"! Font \\a=nofont not loadable: Metric (TFM) file not found.", "> \\a=select font nullfont."}},
  });
}

// The saved token comes back right after the assignment or the closing brace, hence AFTER before
// "next" and before "out". Case changes touch character tokens alone, so \message and \X keep
// their names. They follow the code tables: with \lccode of A set to z, the text AB becomes zb.
TEST_F(AssignTest, AfterAssignmentAfterGroupAndCaseChanges) {
  Check(*this, {
    {"\\def\\m{\\message{AFTER}}\\afterassignment\\m \\count1=2 \\message{next}",
     {"AFTER next"}},
    {"\\def\\m{\\message{AFTER}}{\\aftergroup\\m \\message{in}}\\message{out}", {"in AFTER out"}},
    {"\\uppercase{\\message{abc}}\\lowercase{\\message{ABC\\X}}", {"ABC", "abc\\X"}},
    {"\\lccode`\\A=`\\z \\lowercase{\\message{AB}}", {"zb"}},
  });
}

TEST_F(AssignTest, ShowCommands) {
  Check(*this, {
    {"\\showthe\\tolerance", {"> 10000.\nl.3 ...llmode \\showthe\\tolerance\n"}},
    {"\\setbox1=\\hbox{}\\showbox1 \\showbox2",
     {"> \\box1=\n\\hbox(0.0+0.0)x0.0\n\n! OK.", "> \\box2=void\n\n! OK."}},
    {"\\showlists", {"### vertical mode entered at line 0\nprevdepth ignored\n\n! OK."}},
    {"\\tracingonline=0 \\showlists", {"! OK (see the transcript file)."}},
  });
}

TEST_F(AssignTest, MessagesAndInteractionModes) {
  // A message that does not fit on the line starts a new one.
  const std::string a(40, 'a'), b(30, 'b');
  // The opening "(job.tex " takes 9 columns and the 40 letters bring the line to 49, so 30 more do
  // not fit. The single c does fit after b and is set off by a space.
  std::string out = Run("\\message{" + a + "}\\message{" + b + "}\\message{c}\\end\n");
  EXPECT_NE(out.find("(job.tex " + a + "\n" + b + " c )"),
            std::string::npos)
      << out;
  out = RunScrolled("\\batchmode\\message{quiet}\\nonstopmode\\message{loud}");
  EXPECT_EQ(out.find("quiet"), std::string::npos) << out;
  EXPECT_NE(out.find("loud"), std::string::npos) << out;
  // Batch mode silences the terminal only; the transcript still receives the message.
  EXPECT_NE(Log().find("quiet"), std::string::npos);
}

TEST_F(AssignTest, ErrMessageHelp) {
  // Help for \errmessage is \errhelp when set; the long help is given
  // once, then the short one.
  std::string out = Run(
      "\\errhelp{Ask someone.}\\errmessage{First}\\errhelp{}\\errmessage{Second}"
      "\\errmessage{Third}\\end\n",
      {"h", "", "h", "", "h", ""});
  EXPECT_NE(out.find("! First.\nl.3 ...meone.}\\errmessage{First}"), std::string::npos)
      << out;
  EXPECT_NE(out.find("? h\nAsk someone.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("? h\nThe document itself raised this error with \\errmessage and\n"
                     "set no \\errhelp text, so there is no help for it.\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("! Third."), std::string::npos) << out;
}

TEST_F(AssignTest, ReadToAControlSequence) {
  // \x is made \relax first because the search for the keyword "to" expands tokens, and an
  // undefined \x would raise an error of its own. Stream 16 does not exist, so \read turns to the
  // terminal. The replies are, in order, for the missing "to", for \read and for the stop at
  // \show. The end of the line typed becomes the space after hello.
  std::string out = Run("\\let\\x=\\relax \\read16 \\x \\show\\x \\end\n", {"", "hello", ""});
  EXPECT_NE(out.find("! Missing `to' inserted."), std::string::npos) << out;
  EXPECT_NE(out.find("> \\x=macro:\n->hello ."), std::string::npos) << out;
}

}  // namespace

namespace {

class OpenoutTest : public TeXTest::MainControlRun {};

TEST_F(OpenoutTest, WritesOnlyInsideTheDocumentFolder) {
  std::filesystem::create_directory(dir.File("sub"));
  // Each refused \openout asks for another file name, and the three replies answer these prompts
  // in order. The fourth name is accepted and uses up no reply. A name without an extension gets
  // .tex, but in sub/.hidden the dot already counts as the start of one.
  std::string out = Run(
      "\\immediate\\openout1=../up \\immediate\\openout2=/tmp/abs "
      "\\immediate\\openout3=sub/.hidden \\immediate\\openout4=sub/ok "
      "\\immediate\\write4{text}\\immediate\\closeout4 \\end\n",
      {"first", "second", "third"});
  // The refusal is its own reason: no system reason follows it.
  for (const char* name : {"../up.tex", "/tmp/abs.tex", "sub/.hidden"})
    EXPECT_NE(out.find("(\\openout writes only inside the document's folder, not in hidden "
                       "files)\n! I can't write on file `" + std::string(name) + "'.\n"),
              std::string::npos)
        << name << "\n" << out;
  EXPECT_TRUE(std::filesystem::exists(dir.File("first.tex")));
  EXPECT_TRUE(std::filesystem::exists(dir.File("third.tex")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("../up.tex")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("sub/.hidden")));
  EXPECT_EQ(TestUtil::ReadFile(dir.File("sub/ok.tex")), "text\n");
}

TEST_F(OpenoutTest, DecidesOnTheResolvedPlace) {
  // Links that lead out of the folder, a link in place of the file, and
  // the home and variable forms are all refused; a link that stays inside
  // is followed.
  TestUtil::TempDir elsewhere;
  namespace fs = std::filesystem;
  // Five places are prepared: a folder link leading out, a file link leading out, the two
  // environment values set below, and a folder link that stays inside.
  fs::create_directory_symlink(elsewhere.path(), dir.File("away"));
  TestUtil::WriteFile(elsewhere.File("precious.txt"), "keep");
  fs::create_symlink(elsewhere.File("precious.txt"), dir.File("out.tex"));
  fs::create_directory(dir.File("real"));
  fs::create_directory_symlink(dir.File("real"), dir.File("alias"));
  // Both variables point at the other folder, so that if a name were expanded the way a shell does
  // it, the file would land there and be counted below.
  setenv("KX_ELSEWHERE", elsewhere.path().c_str(), 1);
  std::string home = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", elsewhere.path().c_str(), 1);
  std::string out = Run(
      "\\immediate\\openout1=away/x \\immediate\\openout2=out "
      "\\immediate\\openout3=~/home \\immediate\\openout4=$KX_ELSEWHERE/var "
      "\\immediate\\openout5=alias/in \\immediate\\write5{inside}\\immediate\\closeout5 \\end\n",
      {"a1", "a2", "a3", "a4"});
  // The environment belongs to the whole process, so it is put back before the checks for the
  // tests that run later.
  setenv("HOME", home.c_str(), 1);
  unsetenv("KX_ELSEWHERE");
  for (const char* name : {"away/x.tex", "out.tex", "~/home.tex", "$KX_ELSEWHERE/var.tex"})
    EXPECT_NE(out.find("(\\openout writes only inside the document's folder, not in hidden "
                       "files)\n! I can't write on file `" + std::string(name) + "'."),
              std::string::npos)
        << name << "\n" << out;
  EXPECT_EQ(TestUtil::ReadFile(elsewhere.File("precious.txt")), "keep");
  // Only precious.txt may be there; a second entry would mean that one of the refused names had
  // created a file.
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.path()), {}), 1);
  EXPECT_EQ(TestUtil::ReadFile(dir.File("real/in.tex")), "inside\n");
}

// A file of the folder that is a hard link to a file elsewhere is
// replaced by the new output, and the file elsewhere keeps its text; the
// output takes its name when it is closed, at \closeout or at the end.
TEST_F(OpenoutTest, AHardLinkedFileIsReplacedNotWrittenInto) {
  TestUtil::TempDir elsewhere;
  TestUtil::WriteFile(elsewhere.File("precious.txt"), "keep");
  // Both names now stand for one file, so writing into note.txt in place would change precious.txt
  // too. The test stops here if the link cannot be made, since the checks below would then prove
  // nothing.
  ASSERT_EQ(link(elsewhere.File("precious.txt").c_str(), dir.File("note.txt").c_str()), 0);
  TestUtil::WriteFile(dir.File("open.tex"), "earlier");
  // Stream 1 is closed explicitly and stream 2 is left open until \end, so both ways of closing
  // are covered. open.tex has earlier text that must be gone afterwards.
  std::string out = Run(
      "\\immediate\\openout1=note.txt \\immediate\\write1{new}\\immediate\\closeout1 "
      "\\immediate\\openout2=open \\immediate\\write2{left open}\\end\n");
  EXPECT_EQ(TestUtil::ReadFile(elsewhere.File("precious.txt")), "keep");
  EXPECT_EQ(TestUtil::ReadFile(dir.File("note.txt")), "new\n");
  EXPECT_EQ(TestUtil::ReadFile(dir.File("open.tex")), "left open\n");
  // No file with a dot, the output's name and a further dot at the start of its name may remain
  // once the outputs are closed.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".note.txt.")) << e.path();
    EXPECT_FALSE(e.path().filename().string().starts_with(".open.tex.")) << e.path();
  }
}

}  // namespace
