// Kxweb as a person runs it: "Kxweb FILE.tex" translates the file with the
// installed tth and the shipped default configuration.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/RunProgram.h"
#include "tests/util/TestUtil.h"

namespace {

TEST(KxwebProgramTest, TranslatesATeXFileIntoHTML) {
  if (!E2E::TranslatorInstalled()) KX_MISSING() << "tth is not installed (Debian package tth)";
  TestUtil::TempDir home, work;
  TestUtil::WriteFile(work.File("small.tex"),
                      "\\section{Greetings}\nThe quick brown fox: $x^2+y^2$.\n\\end\n");
  E2E::Outcome o = E2E::RunProgram("Kxweb", {"small.tex"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("Running: tth small.tex"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("Time elapsed: "), std::string::npos) << o.output;
  ASSERT_TRUE(TestUtil::Exists(work.File("small.html"))) << o.output;
  std::string html = TestUtil::ReadFile(work.File("small.html"));
  EXPECT_NE(html.find("Greetings"), std::string::npos) << html;
  EXPECT_NE(html.find("The quick brown fox"), std::string::npos) << html;
  EXPECT_NE(html.find("<sup>2</sup>"), std::string::npos) << html;
  // A file tth cannot read makes no HTML file, and the status says so.
  o = E2E::RunProgram("Kxweb", {"missing.tex"}, work.path(), home.path());
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_FALSE(TestUtil::Exists(work.File("missing.html")));
}

// A document of the kxbasic format: tth gets the format's definitions,
// so headings and list entries come through whole, and links too.
TEST(KxwebProgramTest, TranslatesTheFormatsCommands) {
  if (!E2E::TranslatorInstalled()) KX_MISSING() << "tth is not installed (Debian package tth)";
  TestUtil::TempDir home, work;
  TestUtil::WriteFile(work.File("doc.tex"),
                      "\\title{A Test}\n"
                      "\\section{First Part}\n"
                      "Words \\endash\\ and \\emdash\\ signs, \\lqq quoted\\rqq.\n"
                      "\\beginlist\n\\item one entry\n\\item another entry\n\\endlist\n"
                      "A note\\note{The note.} here.\n"
                      "\\hypertarget{there}{Target}, \\href{#there}{back}, \\hyperlink{there}{again}.\n"
                      "\\section{Second Part}\nEnd.\n"
                      // Plain names the format has: none is unknown to tth.
                      "\\hang\\textindent{(a)}Entry. \\oalign{o\\cr.\\cr} \\mathhexbox221\n"
                      "$a\\sp2\\sb1\\Join b\\lhook\\joinrel\\relbar\\joinrel\\rightarrow c\\mapstochar\\rightarrow d$\n"
                      "\\newhelp\\myhelp{Help.}\\dosupereject\n\\bye\n");
  E2E::Outcome o = E2E::RunProgram("Kxweb", {"doc.tex"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  ASSERT_TRUE(TestUtil::Exists(work.File("doc.html"))) << o.output;
  std::string html = TestUtil::ReadFile(work.File("doc.html"));
  for (const char* whole : {"<h2>1&nbsp;First Part</h2>", "<h2>2&nbsp;Second Part</h2>",
                            "<li> one entry", "<li> another entry", "&ndash;", "&mdash;",
                            "&ldquo;quoted&rdquo;", "The note.", "<a id=\"there\">Target</a>",
                            "<a href=\"#there\">back</a>", "<a href=\"#there\">again</a>",
                            "(a)&ensp;Entry.", "&infin;", "&#x2A1D;"})
    EXPECT_NE(html.find(whole), std::string::npos) << whole << "\n" << html;
  EXPECT_EQ(html.find("\\section"), std::string::npos) << html;
  // Nothing is left beside the document but the HTML file.
  EXPECT_FALSE(TestUtil::Exists(work.File("kxbasic.html")));

  // A LaTeX document keeps LaTeX's meaning of its commands.
  TestUtil::WriteFile(work.File("latex.tex"),
                      "\\documentclass{article}\n\\begin{document}\n\\section{Intro}\nText.\n"
                      "\\end{document}\n");
  o = E2E::RunProgram("Kxweb", {"latex.tex"}, work.path(), home.path());
  EXPECT_EQ(o.output.find("the format's definitions"), std::string::npos) << o.output;
  EXPECT_NE(TestUtil::ReadFile(work.File("latex.html")).find("Intro"), std::string::npos);
}

// tth gives up on a macro that calls itself ("**** Error: FATAL.") with
// exit status 0: the run fails and the earlier HTML file stays, for a
// kxbasic document and a LaTeX one. A LaTeX document whose HTML name is a
// link out of its folder: the link is replaced, the file it points to
// stays as it was.
TEST(KxwebProgramTest, GivingUpAndLinksLeaveEveryFileAsItWas) {
  if (!E2E::TranslatorInstalled()) KX_MISSING() << "tth is not installed (Debian package tth)";
  TestUtil::TempDir home, work, outside;
  const std::string latex[] = {"\\documentclass{article}\\begin{document}\n", "\\end{document}\n"};
  const std::string plain[] = {"", "\\bye\n"};
  for (const auto* kind : {latex, plain}) {
    TestUtil::WriteFile(work.File("doc.html"), "<html>EARLIER</html>\n");
    TestUtil::WriteFile(work.File("doc.tex"),
                        kind[0] + "Second version.\n\\def\\again{\\again}\\again\n" + kind[1]);
    E2E::Outcome o = E2E::RunProgram("Kxweb", {"doc.tex"}, work.path(), home.path());
    EXPECT_EQ(o.status, 1) << o.output;
    EXPECT_EQ(TestUtil::ReadFile(work.File("doc.html")), "<html>EARLIER</html>\n") << o.output;
  }
  std::remove(work.File("doc.html").c_str());
  TestUtil::WriteFile(outside.File("notes.txt"), "the user's own file\n");
  std::filesystem::create_symlink(outside.File("notes.txt"), work.File("doc.html"));
  TestUtil::WriteFile(work.File("doc.tex"), latex[0] + "Hello.\n" + latex[1]);
  E2E::Outcome o = E2E::RunProgram("Kxweb", {"doc.tex"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(TestUtil::ReadFile(outside.File("notes.txt")), "the user's own file\n");
  EXPECT_FALSE(std::filesystem::is_symlink(work.File("doc.html")));
  EXPECT_NE(TestUtil::ReadFile(work.File("doc.html")).find("Hello."), std::string::npos);
}

// A letter: the date and the signature set with \rightline, letters with
// accents of every kind and the signs of the format come through.
TEST(KxwebProgramTest, ALetterKeepsItsLinesAndLetters) {
  if (!E2E::TranslatorInstalled()) KX_MISSING() << "tth is not installed (Debian package tth)";
  TestUtil::TempDir home, work;
  TestUtil::WriteFile(work.File("letter.tex"),
                      "\\rightline{Brno, 1 May 2026}\n"
                      "Dear \\v Cern\\'y, thank you: the \\H o and \\r u, \\k a and \\l\\ are\n"
                      "right, at 50\\,\\% of the price.\n"
                      "\\rightline{Yours, \\c Serban \\u Ion \\t{oo}}\n\\bye\n");
  E2E::Outcome o = E2E::RunProgram("Kxweb", {"letter.tex"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  std::string html = TestUtil::ReadFile(work.File("letter.html"));
  for (const char* kept : {"Brno, 1 May 2026", "Yours,", "&#x10C;ern", "&#x151;", "&#x16F;", "&#x105;",
                           "&#322;", "&#x15E;erban", "&#x12C;on", "o&#x361;o", "%"})
    EXPECT_NE(html.find(kept), std::string::npos) << kept << "\n" << html;
  EXPECT_NE(html.find("text-align:right"), std::string::npos) << html;
}

// A command tth does not know is a warning, naming it: the HTML file is
// written and the run succeeds. A LaTeX file named ".LTX" is translated
// like any other, and what tth says names it as the user does, never the
// copy tth reads; a translation tth gives up leaves no HTML.
TEST(KxwebProgramTest, UnknownCommandsWarnAndGivingUpFails) {
  if (!E2E::TranslatorInstalled()) KX_MISSING() << "tth is not installed (Debian package tth)";
  TestUtil::TempDir home, work;
  TestUtil::WriteFile(work.File("odd.tex"), "Text \\frobnicate{x} and \\wibble.\n\\bye\n");
  E2E::Outcome o = E2E::RunProgram("Kxweb", {"odd.tex"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("**** Unknown command \\frobnicate"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("*** WARNING ***\ntth does not know these commands, and their text may "
                          "be missing: \\frobnicate \\wibble"),
            std::string::npos)
      << o.output;
  EXPECT_NE(TestUtil::ReadFile(work.File("odd.html")).find("Text"), std::string::npos);

  for (const char* name : {"notes.LTX", "paper.ltx", "old.TEX"}) {
    TestUtil::WriteFile(work.File(name),
                        "\\documentclass{article}\n\\begin{document}\nHello from a file.\n"
                        "\\end{document}\n");
    o = E2E::RunProgram("Kxweb", {name}, work.path(), home.path());
    EXPECT_EQ(o.status, 0) << name << "\n" << o.output;
    std::string html = std::string(name).substr(0, std::string(name).find('.')) + ".html";
    ASSERT_TRUE(TestUtil::Exists(work.File(html))) << name << "\n" << o.output;
    EXPECT_NE(TestUtil::ReadFile(work.File(html)).find("Hello from a file."), std::string::npos);
    EXPECT_NE(o.output.find("Translating " + std::string(name) + " to " + html), std::string::npos)
        << name << "\n" << o.output;
    EXPECT_EQ(o.output.find(".tex"), std::string::npos) << o.output;
  }

  TestUtil::WriteFile(work.File("loop.tex"), "\\def\\again{x\\again}\\again\n\\bye\n");
  o = E2E::RunProgram("Kxweb", {"loop.tex"}, work.path(), home.path());
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(o.output.find("FATAL"), std::string::npos) << o.output;
  EXPECT_FALSE(TestUtil::Exists(work.File("loop.html")));
}

// The table form of the guide, \settabs with a sample line, and the
// shipped document of links, whose second page is a link's target, come
// through whole: the sample line measures and sets nothing.
TEST(KxwebProgramTest, TabsAndTheShippedLinksDocumentTranslateWhole) {
  if (!E2E::TranslatorInstalled()) KX_MISSING() << "tth is not installed (Debian package tth)";
  TestUtil::TempDir home, work;
  TestUtil::WriteFile(work.File("tabs.tex"),
                      "Before.\n\\settabs\\+Sample&Longer sample&\\cr\n\\+x&y\\cr\nAfter the table.\n\\bye\n");
  E2E::Outcome o = E2E::RunProgram("Kxweb", {"tabs.tex"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  std::string html = TestUtil::ReadFile(work.File("tabs.html"));
  for (const char* kept : {"Before.", "x</td>", "y</td>", "After the table."})
    EXPECT_NE(html.find(kept), std::string::npos) << kept << "\n" << html;
  EXPECT_EQ(html.find("Longer sample"), std::string::npos) << html;

  std::filesystem::copy_file(std::string(KX_APP_DIR) + "/TeX/Docs/LaTeX/hyper.tex", work.File("hyper.tex"));
  o = E2E::RunProgram("Kxweb", {"hyper.tex"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(o.output.find("WARNING"), std::string::npos) << o.output;
  html = TestUtil::ReadFile(work.File("hyper.html"));
  for (const char* kept : {"<a href=\"#second\">A link to the second page</a>", "<a id=\"table\">The table</a>",
                           "Esc, Ctrl-period or the status window's button", "3&nbsp;The second page",
                           "<a id=\"second\">You arrived here</a>", "<a href=\"#table\">this link goes back"})
    EXPECT_NE(html.find(kept), std::string::npos) << kept << "\n" << html;
}

// tth's scanner stops half-way ("fatal flex scanner internal error",
// exit status 2) on a document of its own definitions: the HTML it left
// is no translation. The run fails, and the earlier HTML file stays. On
// this input tth itself now and then crashes on its way out instead (its
// memory after the scanner's error depends on where the system put it):
// that run fails the same way, with the crash named.
TEST(KxwebProgramTest, AScannerThatStopsHalfWayFailsTheRun) {
  if (!E2E::TranslatorInstalled()) KX_MISSING() << "tth is not installed (Debian package tth)";
  TestUtil::TempDir home, work;
  TestUtil::WriteFile(work.File("tabdefs.tex"), "\\def\\settabs#1\\columns{}\n");
  TestUtil::WriteFile(work.File("doc.tex"),
                      "\\input tabdefs\nWords.\n\\settabs\\+Sample&Longer sample&\\cr\n\\+x&y\\cr\n"
                      "After the table.\n\\bye\n");
  TestUtil::WriteFile(work.File("doc.html"), "<html>EARLIER</html>\n");
  E2E::Outcome o = E2E::RunProgram("Kxweb", {"doc.tex"}, work.path(), home.path());
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_TRUE(o.output.find("tth gave up: fatal flex scanner internal error") != std::string::npos ||
              o.output.find("tth crashed (signal ") != std::string::npos)
      << o.output;
  EXPECT_NE(o.output.find("No HTML file was written; the earlier doc.html is as it was."), std::string::npos)
      << o.output;
  EXPECT_EQ(TestUtil::ReadFile(work.File("doc.html")), "<html>EARLIER</html>\n");
}

// Under a file-size limit tth's writes past it fail, and tth ends as if
// all were well with the HTML file cut there: the run fails, says so and
// keeps the earlier file.
TEST(KxwebProgramTest, AnHTMLFileCutShortByTheFileSizeLimitFailsTheRun) {
  if (!E2E::TranslatorInstalled()) KX_MISSING() << "tth is not installed (Debian package tth)";
  // Room for the work files and the preferences, not for the HTML file.
  constexpr long kLimit = 8192;
  TestUtil::TempDir home, work;
  // A LaTeX document: tth reads it where it is, with no driver file.
  std::string text = "\\documentclass{article}\n\\begin{document}\n";
  for (int k = 0; k < 400; ++k) text += "Paragraph " + std::to_string(k) + " holds a few words.\n\n";
  TestUtil::WriteFile(work.File("long.tex"), text + "\\end{document}\n");
  TestUtil::WriteFile(work.File("long.html"), "<html>EARLIER</html>\n");
  E2E::Outcome o = E2E::RunProgram("Kxweb", {"long.tex"}, work.path(), home.path(), "", kLimit);
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(o.output.find("tth's HTML file long.html was cut short: it reached the file-size limit"),
            std::string::npos)
      << o.output;
  EXPECT_NE(o.output.find("No HTML file was written; the earlier long.html is as it was."), std::string::npos)
      << o.output;
  EXPECT_EQ(TestUtil::ReadFile(work.File("long.html")), "<html>EARLIER</html>\n");
  // Without the limit the same document is translated whole.
  o = E2E::RunProgram("Kxweb", {"long.tex"}, work.path(), home.path());
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(TestUtil::ReadFile(work.File("long.html")).find("Paragraph 399"), std::string::npos);
}

// A file Kxweb does not translate is named, and the run fails; the TeX
// files beside it on the command line are translated all the same.
TEST(KxwebProgramTest, AFileItDoesNotTranslateFailsTheRun) {
  if (!E2E::TranslatorInstalled()) KX_MISSING() << "tth is not installed (Debian package tth)";
  TestUtil::TempDir home, work;
  TestUtil::WriteFile(work.File("notes.txt"), "Some notes.\n");
  TestUtil::WriteFile(work.File("small.tex"), "Small words.\n\\bye\n");
  E2E::Outcome o = E2E::RunProgram("Kxweb", {"--console", "notes.txt"}, work.path(), home.path());
  EXPECT_NE(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("Kxweb does not translate notes.txt"), std::string::npos) << o.output;
  o = E2E::RunProgram("Kxweb", {"notes.txt", "small.tex"}, work.path(), home.path());
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(o.output.find("notes.txt"), std::string::npos) << o.output;
  EXPECT_NE(TestUtil::ReadFile(work.File("small.html")).find("Small words."), std::string::npos);
}

// The children of a process that run `command` (after their exec).
std::vector<pid_t> ChildrenRunning(pid_t parent, const std::string& command) {
  std::vector<pid_t> found;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    size_t open = line.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    std::string comm = line.substr(open + 1, close - open - 1);
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid == parent && comm == command) found.push_back(pid_t(std::stoi(name)));
  }
  return found;
}

// Ctrl-C at a terminal while tth translates: the interrupt goes to the
// whole process group, tth with Kxweb. That is the user's cancel (tth
// waits here on a file that never comes): the earlier HTML file stays,
// the run fails, and the next document is translated as ever.
TEST(KxwebProgramTest, CtrlCAtATerminalCancelsTheTranslation) {
  if (!E2E::TranslatorInstalled()) KX_MISSING() << "tth is not installed (Debian package tth)";
  TestUtil::TempDir home, work;
  ASSERT_EQ(mkfifo(work.File("never.tex").c_str(), 0600), 0);
  TestUtil::WriteFile(work.File("doc.tex"), "Before.\n\\input never\nAfter.\n\\bye\n");
  TestUtil::WriteFile(work.File("doc.html"), "<html>EARLIER</html>\n");
  TestUtil::WriteFile(work.File("next.tex"), "Next words.\n\\bye\n");
  const std::string log = work.File("kxweb.log");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setpgid(0, 0);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0) _exit(126);
    dup2(out, 1);
    dup2(out, 2);
    dup2(in, 0);
    E2E::ExecProgram("Kxweb", {"doc.tex", "next.tex"}, work.path(), home.path());
  }
  setpgid(pid, pid);
  // Until tth runs (an interrupt before its exec would reach the copy
  // of Kxweb that is still to become tth).
  bool started = false;
  for (int k = 0; k < 600 && !started; ++k) {
    started = !ChildrenRunning(pid, "tth").empty();
    if (!started) usleep(50000);
  }
  if (started) kill(-pid, SIGINT);
  int status = 0;
  if (!started) kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  ASSERT_TRUE(started) << TestUtil::ReadFile(log);
  std::string output = TestUtil::ReadFile(log);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 1) << output;
  EXPECT_NE(output.find("*** CANCELLED ***"), std::string::npos) << output;
  EXPECT_EQ(output.find("crashed"), std::string::npos) << output;
  EXPECT_EQ(TestUtil::ReadFile(work.File("doc.html")), "<html>EARLIER</html>\n");
  EXPECT_NE(TestUtil::ReadFile(work.File("next.html")).find("Next words."), std::string::npos) << output;
}

}  // namespace
