// The hash table: looking tokens up, the primitives and the frozen
// symbols, and overfilling the table.
#include <set>

#include "metafont/MFCommands.h"
#include "metafont/MFGlobals.h"
#include "metafont/MFHash.h"
#include "metafont/MFMain.h"
#include "metafont/MFPool.h"
#include "metafont/MFStrings.h"
#include "tests/metafont/MFTestUtil.h"

namespace {

using namespace MFHash;
namespace C = MFCommands;
namespace S = MFPool::S;
using TestUtil::TerminalText;

class HashTest : public MFTestUtil::EngineTest {};

halfword Lookup(const std::string& name) {
  for (size_t k = 0; k < name.size(); ++k) g->buffer[k] = uint8_t(name[k]);
  return idlookup(0, int32_t(name.size()));
}

TEST(PrimitiveTableTest, EveryPrimitiveOfTheLanguageOnce) {
  const auto& table = Primitives();
  // The language has 226 primitives: the commands, the operations and the
  // internal quantities. Every one of them is entered, each once.
  EXPECT_EQ(table.size(), 226u);
  int internals = 0;
  std::set<int32_t> names;
  for (const Primitive& p : table) {
    internals += p.command == C::internalquantity;
    EXPECT_TRUE(names.insert(p.name).second) << p.name;
  }
  EXPECT_EQ(internals, 41);
  EXPECT_EQ(table.front().name, S::tracingtitles);
}

TEST_F(HashTest, PrimitivesHaveTheirMeanings) {
  EXPECT_EQ(WithTables([] {
              struct Case {
                const char* name;
                int32_t cmd;
                int32_t mod;
              } cases[] = {{"tracingonline", C::internalquantity, 13},
                           {"boundarychar", C::internalquantity, 41},
                           {"def", C::macrodef, C::startdef},
                           {"enddef", C::macrodef, C::enddef},
                           {"forsuffixes", C::iteration, C::suffixbase},
                           {"..", C::pathjoin, 0},
                           {"+-+", C::tertiarybinary, C::pythagsub},
                           {"=:|>", C::ligkerntoken, 5},
                           {"numeric", C::typename_, C::numerictype},
                           {"[", C::leftbracket, 0},
                           {"\\", C::relax, 0},
                           {"dump", C::stop, 1}};
              for (const Case& c : cases) {
                halfword p = Lookup(c.name);
                EXPECT_EQ(eqtype(p), c.cmd) << c.name;
                EXPECT_EQ(equiv(p), c.mod) << c.name;
              }
              EXPECT_EQ(g->stcount, 226 - 17);  // the one-character ones are not counted
              EXPECT_EQ(text(Lookup("fi")), S::fi);  // named by the pool string itself
              EXPECT_EQ(g->strptr, MFPool::kLastString + 1);  // no copies left behind
              EXPECT_EQ(g->bgloc, Lookup("begingroup"));
              EXPECT_EQ(g->egloc, Lookup("endgroup"));
            }),
            0);
}

TEST_F(HashTest, FrozenSymbolsCopyTheirPrimitives) {
  EXPECT_EQ(WithTables([] {
              EXPECT_EQ(eqtype(frozenfi), C::fiorelse);
              EXPECT_EQ(equiv(frozenfi), C::ficode);
              EXPECT_EQ(eqtype(frozenendgroup), C::endgroup);
              EXPECT_EQ(eqtype(frozenslash), C::slash);
              EXPECT_EQ(eqtype(frozencolon), C::colon);
              EXPECT_EQ(eqtype(frozenrightdelimiter), C::rightdelimiter);
              EXPECT_EQ(eqtype(frozenrepeatloop), C::repeatloop + C::outertag);
              EXPECT_EQ(text(frozenrepeatloop), S::repeatloop);
              EXPECT_EQ(text(frozeninaccessible), S::inaccessible);
              EXPECT_EQ(equiv(frozenbadvardef), 21);
            }),
            0);
}

TEST_F(HashTest, LookupFindsOrEnters) {
  EXPECT_EQ(WithTables([] {
              int32_t strings = g->strptr;
              halfword x = Lookup("x");
              EXPECT_EQ(x, 'x' + 1);  // one character: never hashed
              EXPECT_EQ(g->strptr, strings);
              halfword p = Lookup("penpos");
              EXPECT_GE(p, MFGlobals::hashbase);
              EXPECT_EQ(g->strptr, strings + 1);
              EXPECT_EQ(Lookup("penpos"), p);
              EXPECT_EQ(eqtype(p), C::tagtoken);
              EXPECT_EQ(g->strref[text(p)], MFGlobals::maxstrref);
            }),
            0);
}

TEST_F(HashTest, OverfillingTheHashOverflows) {
  MFConfig::settings.maxstrings = 12000;
  MFConfig::settings.poolsize = 150000;
  EXPECT_EQ(WithTables([] {
              for (int i = 0;; ++i) Lookup("sym" + std::to_string(i));
            }),
            1);
  EXPECT_NE(TerminalText().find("! METAFONT capacity exceeded, sorry [hash size=9500]."),
            std::string::npos);
}

}  // namespace
