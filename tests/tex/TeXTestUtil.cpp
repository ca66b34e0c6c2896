/*
 * Runs the engine against a scripted keyboard and hands back what reached the terminal. SetUp
 * moves the engine into a temporary folder with its own pool file and small table sizes, and
 * TearDown puts the former sizes back. In between, RunINITEX queues the typed lines, which
 * SupplyLine feeds out one at a time, and can replace main control with a test body such as
 * TypesetTokens. Config, g and the hooks are global, so two runs cannot overlap.
 */
#include "tests/tex/TeXTestUtil.h"

#include "platform/Events.h"
#include "support/Config.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "tex/TeX.h"
#include "tex/TeXPool.h"
#include "tex/TeXPrint.h"
#include "tex/TeXProcs.h"
#include "tex/TeXSyntax.h"
#include "tex/TeXSysDep.h"

namespace TeXTest {

// One call types one line and its Return; an empty string gives a bare Return. Once the queue is
// empty, each further call posts Escape again.
void ScriptedTerminal::SupplyLine() {
  if (lines.empty()) {
    Platform::PostKey(Platform::kEscapeChar);
    return;
  }
  std::string line = lines.front();
  lines.pop_front();
  for (char c : line) Platform::PostKey(uint8_t(c));
  Platform::PostKey(Platform::kReturnChar);
}

TeXGlobals::Sizes TeXRunTest::TestSizes() {
  TeXGlobals::Sizes s{};
  s.memmin = 0;
  // INITEX insists that memmax equals memtop, so change the two together.
  s.memtop = 20000;
  s.memmax = 20000;
  s.fontmemsize = 20000;
  s.poolsize = 60000;
  s.stringvacancies = 8000;
  s.maxstrings = 3000;
  s.triesize = 1000;
  s.hashsize = 2100;
  s.hashprime = 1777;
  s.fontmax = 10;
  s.bufsize = 500;
  s.stacksize = 50;
  s.maxinopen = 6;
  s.paramsize = 30;
  s.nestsize = 20;
  s.savesize = 600;
  s.trieopsize = 50;
  s.hyphsize = 61;
  s.errorline = 64;
  s.halferrorline = 32;
  s.maxprintline = 72;
  s.poolname = "test.pool";
  return s;
}

void TeXRunTest::SetUp() {
  TestUtil::SupportTest::SetUp();
  TeX::Init();
  Platform::SetFrontend(&term);
  LowLevel::appVol = dir.vol();
  LowLevel::appDir = dir.dir();
  KxExtras::SetDefaultDir(dir.vol(), dir.dir());
  // Must come before UseSizes overwrites the Config values, since TearDown restores from this
  // copy.
  saved = TeXSysDep::ReadSizes();
  UseSizes(TestSizes());
  TeXSysDep::failalloc.clear();
  WritePool(TeXPool::PoolFileText());
  TestUtil::ClearTerminal();
}

void TeXRunTest::TearDown() {
  TeX::testmaincontrol = nullptr;
  UseSizes(saved);
  // term is a member of the fixture and dies with it, so the platform must not keep its address.
  Platform::SetFrontend(nullptr);
}

void TeXRunTest::WritePool(const std::string& text) {
  TestUtil::WriteFile(dir.File("test.pool"), text);
}

std::string TeXRunTest::RunINITEX(std::vector<std::string> typed, std::function<void()> body) {
  term.lines.assign(typed.begin(), typed.end());
  TeX::testmaincontrol = std::move(body);
  TestUtil::ClearTerminal();
  TeX::RunTeX("", "");
  TeX::testmaincontrol = nullptr;
  return TestUtil::TerminalText();
}

void UseSizes(const TeXGlobals::Sizes& s) {
  Config::memmin = s.memmin;
  Config::memtop = s.memtop;
  Config::memmax = s.memmax;
  Config::fontmemsize = s.fontmemsize;
  Config::poolsize = s.poolsize;
  Config::stringvacancies = s.stringvacancies;
  Config::maxstrings = s.maxstrings;
  Config::triesize = s.triesize;
  Config::hashsize = s.hashsize;
  Config::hashprime = s.hashprime;
  Config::fontmax = s.fontmax;
  Config::bufsize = s.bufsize;
  Config::stacksize = s.stacksize;
  Config::maxinopen = s.maxinopen;
  Config::paramsize = s.paramsize;
  Config::nestsize = s.nestsize;
  Config::savesize = s.savesize;
  Config::trieopsize = s.trieopsize;
  Config::hyphsize = s.hyphsize;
  Config::errorline = s.errorline;
  Config::halferrorline = s.halferrorline;
  Config::maxprintline = s.maxprintline;
  Config::write8bit = s.write8bit;
  Config::poolname = s.poolname;
}

std::string Printed(const std::function<void()>& f) {
  using namespace TeXGlobals;
  int16_t old = g->selector;
  g->selector = termonly;
  // This break lets f start on a fresh line and is already counted in `before`. The trailing
  // newlines are stripped afterwards, those f printed itself included.
  TeXPrint::println();
  size_t before = TestUtil::TerminalText().size();
  f();
  TeXPrint::println();
  std::string text = TestUtil::TerminalText().substr(before);
  g->selector = old;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace TeXTest

namespace TeXTest {

void TypesetTokens() {
  using namespace TeXGlobals;
  g->interaction = scrollmode;
  // INITEX starts with these four characters as plain "other" ones, so macros and groups need the
  // codes set here.
  catcode('^') = supmark;
  catcode('#') = macparam;
  catcode('{') = leftbrace;
  catcode('}') = rightbrace;
  TeXPrint::printnl(TeXPool::s_empty);
  for (;;) {
    TeXSyntax::getxtoken();
    switch (g->curcmd) {
      case stop:
        TeXPrint::println();
        return;
      case letter:
      case otherchar:
      case spacer:
      case leftbrace:
      case rightbrace:
        TeXPrint::print(g->curchr);
        break;
      case def: {
        // 0 to 3 stand for \def, \gdef, \edef and \xdef: an odd value defines globally, and 2 or
        // more expands the body while it is scanned.
        int a = g->curchr;
        TeXSyntax::gettoken();
        // Saved now because scantoks reads further tokens and changes curcs.
        pointer p = g->curcs;
        TeXSyntax::scantoks(true, a >= 2);
        if (a & 1)
          TeXProcs::geqdefine(p, call, g->defref);
        else
          TeXProcs::eqdefine(p, call, g->defref);
        break;
      }
      case begingroup:
        TeXProcs::newsavelevel(TeXProcs::semisimplegroup);
        break;
      case endgroup:
        TeXProcs::unsave();
        break;
      case caseshift: {
        halfword b = g->curchr;
        TeXSyntax::scantoks(false, false);
        for (pointer p = link(g->defref); p != null; p = link(p)) {
          halfword t = info(p);
          if (t < cstokenflag + singlebase) {
            int c = t % 256;
            // A token is 256 times its command plus the character, so swapping only c keeps the
            // category: letter a is 11*256+97 = 2913 and becomes 2881, letter A. A zero in the
            // case table leaves the character alone.
            if (equiv(b + c) != 0) info(p) = t - c + equiv(b + c);
          }
        }
        TeXSyntax::begintokenlist(link(g->defref), TeXSyntax::backedup);
        // Frees only the head node; the rest of the list is now being read as input.
        TeXProcs::freeavail(g->defref);
        break;
      }
      default:
        TeXPrint::printchar('[');
        TeXPrint::printcmdchr(g->curcmd, g->curchr);
        TeXPrint::printchar(']');
    }
  }
}

}  // namespace TeXTest
