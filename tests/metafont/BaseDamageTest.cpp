// Damaged base files: a base whose tables were changed is refused with
// the fatal base file error before the run uses it, and no damage makes
// the engine read or write outside its arrays.
#include <cstring>
#include <map>
#include <random>

#include "metafont/MFCommands.h"
#include "metafont/MFMain.h"
#include "metafont/MFMemory.h"
#include "metafont/MFTokens.h"
#include "metafont/MFVariables.h"
#include "tests/metafont/PlainProgramTest.h"

namespace {

using MFTestUtil::Has;

constexpr const char* kRefused = "(Fatal base file error; I'm stymied)";

// Where the parts of a base file stand, as the loader reads them: the
// strings, the words of memory (the free nodes of variable-size memory
// are written as their first two words only), the head of the free
// one-word nodes and the symbols with their equivalents, so that a test
// can damage one pointer of one structure.
class BaseLayout {
 public:
  explicit BaseLayout(std::vector<uint8_t>& bytes) : bytes_(bytes) {
    size_t at = 6 * 4;
    int32_t poolptr = Int(at), strptr = Int(at + 4);
    at += 8;
    size_t strstart = at;
    at += 4 * size_t(strptr + 1);
    size_t pool = at;
    at += 4 * size_t((poolptr - 4 + 3) / 4 + 1);
    for (int32_t k = 0; k < strptr; ++k) {
      int32_t from = Int(strstart + 4 * size_t(k)), to = Int(strstart + 4 * size_t(k) + 4);
      // A symbol's name is the first string of its text.
      strings_.emplace(std::string(bytes.begin() + long(pool) + from, bytes.begin() + long(pool) + to), k);
    }
    int32_t lomemmax = Int(at), rover = Int(at + 4);
    at += 8;
    int32_t p = 0, q = rover;
    do {
      at = Words(at, p, q + 1);
      p = q + Half(q, 4);                       // the free node's size
      q = Half(q + 1, 0);                       // the next free node
    } while (q != rover);
    at = Words(at, p, lomemmax);
    himemmin = Int(at);
    availAt = at + 4;
    at = Words(at + 8, himemmin, Int(8));       // up to memtop
    at += 8;                                    // the counts of used words
    int32_t hashused = Int(at);
    at += 4;
    // The symbols below hashused that have a name, each with its number;
    // then every entry above it.
    for (int32_t s = 0; s != hashused; at += 20) {
      s = Int(at);
      symbols_[Int(at + 4)] = at + 12;
    }
    for (int32_t s = hashused + 1; s <= MFGlobals::hashtop; ++s, at += 16) symbols_[Int(at)] = at + 8;
  }

  int32_t Int(size_t at) const {
    int32_t x;
    std::memcpy(&x, &bytes_.at(at + 3) - 3, 4);
    return x;
  }
  void SetInt(size_t at, int32_t x) { std::memcpy(&bytes_.at(at + 3) - 3, &x, 4); }
  // Half words of memory: 0 the link, 4 the info.
  int32_t Half(int32_t word, size_t half) const { return Int(words_.at(word) + half); }
  void SetHalf(int32_t word, size_t half, int32_t x) { SetInt(words_.at(word) + half, x); }
  // The equivalent of the symbol named `name`.
  int32_t Equiv(const std::string& name) const { return Int(symbols_.at(strings_.at(name))); }

  size_t availAt;     // where the head of the free one-word nodes stands
  int32_t himemmin;   // the first word of one-word nodes

 private:
  size_t Words(size_t at, int32_t from, int32_t to) {
    for (int32_t w = from; w <= to; ++w, at += 8) words_[w] = at;
    return at;
  }
  std::vector<uint8_t>& bytes_;
  std::map<std::string, int32_t> strings_;
  std::map<int32_t, size_t> symbols_;  // string number -> its equivalent
  std::map<int32_t, size_t> words_;
};

class BaseDamageTest : public MFTestUtil::PlainProgramTest {
 protected:
  void SetUp() override {
    PlainProgramTest::SetUp();
    base = TestUtil::ReadBytes(File("plain.base"));
    Source("prog.mf", "tracingonline:=1; show 1; def a = show 2 enddef; a;\n"
                      "fill unitsquare scaled 3; show totalweight currentpicture;\nend\n");
  }
  // Runs the program with the bytes as the base "bad"; the run's result.
  // Unless `asTheyStand`, the base's last eight bytes are made the check
  // sum of the rest first, so that what refuses the base is the check of
  // its contents.
  int32_t RunWith(std::vector<uint8_t> bytes, bool asTheyStand = false) {
    constexpr size_t kSum = sizeof(uint64_t);
    if (!asTheyStand && bytes.size() >= kSum) {
      const uint64_t sum = MFMain::basesum(bytes.data(), bytes.size() - kSum);
      std::memcpy(bytes.data() + bytes.size() - kSum, &sum, kSum);
    }
    TestUtil::WriteFile(File("bad.base"), std::string(bytes.begin(), bytes.end()));
    return RunMF({"&bad", "prog"}, {});
  }
  // The offset of the last place where the two 32-bit words stand.
  size_t LastPair(int32_t first, int32_t second) const {
    size_t found = std::string::npos;
    for (size_t at = 0; at + 8 <= base.size(); at += 4) {
      int32_t a, b;
      std::memcpy(&a, &base[at], 4);
      std::memcpy(&b, &base[at + 4], 4);
      if (a == first && b == second) found = at;
    }
    return found;
  }

  std::vector<uint8_t> base;
};

TEST_F(BaseDamageTest, TheUndamagedBaseRuns) {
  EXPECT_EQ(RunWith(base), 0) << terminal;
  EXPECT_TRUE(Has(terminal, ">> 2")) << terminal;
}

// The equivalents of the hash table: an internal quantity's number, a
// macro's token list and a command's modifier out of range.
TEST_F(BaseDamageTest, EquivalentsOutOfRangeAreRefused) {
  struct Case {
    const char* what;
    int32_t equiv, eqtype, damaged;
  } cases[] = {
      {"tracingonline's number", MFCommands::tracingonline, MFCommands::internalquantity, 65594},
      {"tracingonline's number, past the internals", MFCommands::tracingonline,
       MFCommands::internalquantity, 299},
      {"the mode command's modifier", MFGlobals::batchmode, MFCommands::modecommand, 7},
  };
  for (const Case& c : cases) {
    size_t at = LastPair(c.equiv, c.eqtype);
    ASSERT_NE(at, std::string::npos) << c.what;
    std::vector<uint8_t> bytes = base;
    std::memcpy(&bytes[at], &c.damaged, 4);
    EXPECT_EQ(RunWith(bytes), 1) << c.what;
    EXPECT_TRUE(Has(terminal, kRefused)) << c.what << "\n" << terminal;
  }
}

// The last token of a macro's list, when it is a symbol or a parameter (a
// one-word node), so that a free list led to it still ends.
int32_t LastToken(const BaseLayout& b, int32_t macro) {
  int32_t p = macro;
  while (b.Half(p, 0) != MFMemory::null) p = b.Half(p, 0);
  EXPECT_GE(p, b.himemmin);
  return p;
}

// The first token of a macro's body, after the kind of macro.
int32_t FirstToken(const BaseLayout& b, int32_t macro) {
  int32_t kind = b.Half(macro, 0);
  EXPECT_EQ(b.Half(kind, 4), MFCommands::generalmacro);
  return b.Half(kind, 0);
}

// Pointers that stay inside memory but break its structures: the free
// list of one-word nodes leading into a macro in use (the next tokens made
// overwrite it), a macro whose body names a parameter that no call gives
// it (read from above the parameters on the stack), and a ring of
// dependent variables that leads astray (a new equation writes through it),
// and the value of a structured variable itself, kept at the head of its
// attributes, that leads astray.
TEST_F(BaseDamageTest, StructuresThatOverlapOrOverreachAreRefused) {
  struct Case {
    const char* what;
    const char* macro;
    void (*damage)(BaseLayout& layout, int32_t macro);
  } cases[] = {
      {"the free list leads into the macro", "fill",
       [](BaseLayout& b, int32_t m) { b.SetHalf(b.Int(b.availAt), 0, LastToken(b, m)); }},
      {"the free list starts in the macro", "fill",
       [](BaseLayout& b, int32_t m) { b.SetInt(b.availAt, LastToken(b, m)); }},
      {"the body names a parameter the macro has not", "mode_setup",
       [](BaseLayout& b, int32_t m) { b.SetHalf(FirstToken(b, m), 4, MFCommands::exprbase + 3); }},
      {"the ring of dependent variables leads out of variable-size memory", "mode_setup",
       [](BaseLayout& b, int32_t) { b.SetHalf(MFMemory::dephead, 0, b.himemmin + 1); }},
      {"a dependent variable links back outside memory", "mode_setup",
       [](BaseLayout& b, int32_t) { b.SetHalf(b.Half(MFMemory::dephead, 0) + 1, 4, 1 << 28); }},
      {"a structured variable's own value is a ring that leads into fixed memory", "pen_store_",
       [](BaseLayout& b, int32_t m) {
         // The head of pen_store_'s attributes holds the value of
         // pen_store_ itself: an unknown path whose ring goes astray (a
         // declaration walks the ring for ever).
         int32_t head = b.Half(m + 1, 4);
         b.SetHalf(head, 4, MFCommands::unknownpath | MFVariables::structuredroot << 16);
         b.SetHalf(head + 1, 0, MFMemory::lomemstatmax);
       }},
      {"the body names a text parameter past the stack", "mode_setup",
       [](BaseLayout& b, int32_t m) {
         b.SetHalf(FirstToken(b, m), 4, MFCommands::textbase + MFTokens::paramsize - 1);
       }},
  };
  Source("prog.mf", "mode_setup; fill unitsquare scaled 3; a = b + 1; show 1;\nend\n");
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = base;
    BaseLayout layout(bytes);
    c.damage(layout, layout.Equiv(c.macro));
    EXPECT_EQ(RunWith(bytes), 1) << c.what;
    EXPECT_TRUE(Has(terminal, kRefused)) << c.what << "\n" << terminal;
  }
}

// Bytes changed anywhere: each run either refuses the base or runs; none
// crashes (the checking build reports any access outside the arrays).
TEST_F(BaseDamageTest, ChangedBytesNeverCrashTheRun) {
  std::mt19937 random(1999);
  int refused = 0;
  const int kRuns = 150;
  for (int k = 0; k < kRuns; ++k) {
    std::vector<uint8_t> bytes = base;
    size_t at = random() % bytes.size();
    bytes[at] ^= uint8_t(1 + random() % 255);
    int32_t result = RunWith(bytes);
    EXPECT_TRUE(result == 0 || result == 1) << "byte " << at;
    refused += Has(terminal, kRefused);
  }
  // Most of a base is memory words and tables that the check covers.
  EXPECT_GT(refused, kRuns / 4);
}

// Any one bit changed anywhere in the file is refused by the check sum,
// also where the change would make a different but sound base.
TEST_F(BaseDamageTest, EveryFlippedBitIsRefused) {
  std::mt19937 random(2026);
  for (int k = 0; k < 60; ++k) {
    std::vector<uint8_t> bytes = base;
    const size_t at = random() % bytes.size();
    bytes[at] ^= uint8_t(1u << (random() % 8));
    EXPECT_EQ(RunWith(bytes, true), 1) << "byte " << at;
    EXPECT_TRUE(Has(terminal, kRefused)) << "byte " << at << terminal;
  }
}

// A base cut short is refused too.
TEST_F(BaseDamageTest, ATruncatedBaseIsRefused) {
  for (size_t size : {size_t(0), size_t(24), base.size() / 2, base.size() - 4}) {
    std::vector<uint8_t> bytes(base.begin(), base.begin() + long(size));
    EXPECT_EQ(RunWith(bytes), 1) << size;
  }
}

}  // namespace
