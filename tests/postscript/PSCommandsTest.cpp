// The compact PostScript inside a page: token separation and the 72-column
// lines, string escapes, and the shortest moves, rules and font changes.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "postscript/DVIPS.h"
#include "postscript/Download.h"
#include "postscript/PSCommands.h"
#include "tests/postscript/RunConverter.h"
#include "tests/util/TestUtil.h"

namespace {

using namespace PSCommands;

// A run's state writing into a temporary file.
class Writer {
 public:
  Writer() : s(std::make_unique<DVIPS::State>()) {
    // The starting state of a page: the expected texts begin with no blank and with an absolute
    // move, because nothing stands before them and no position is known yet.
    s->bitfile.reset(std::tmpfile());
    s->lastspecial = true;
    s->rhh = s->rvv = DVIPS::kUnknownPos;
    // The expected texts call font 1 Fa, as makepsname(1) does.
    font.sectionnum = 1;
    // The moves expected below follow from these widths: after an A at 0 the next character needs
    // no move at 20, after a B at 10.
    font.chardesc['A'].pixelwidth = 20;
    font.chardesc['B'].pixelwidth = 10;
    // This points into the Writer itself, so a Writer must stay where it was built.
    s->curfnt = &font;
  }
  std::string text() { return RunConverter::Written(s->bitfile.get()); }
  void at(int32_t h, int32_t v) {
    s->hh = h;
    s->vv = v;
  }
  void chr(int code, int32_t h, int32_t v) {
    at(h, v);
    drawchar(*s, font.chardesc[code], code);
  }
  std::unique_ptr<DVIPS::State> s;
  DVIPS::fontdesc font;
};

// The end of a page's drawing: a pending string is shown.
void pageendlike(Writer& w) {
  // Characters wait in a pending string, so without this the text would lack its last "(...)p".
  if (w.s->instring > 0) flushstring(*w.s);
}
void hvposat(Writer& w, int32_t h, int32_t v) {
  w.at(h, v);
  hvpos(*w.s);
}

std::string Repeat(const std::string& part, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += part;
  return out;
}

void ExpectLinesWithin72(const std::string& text) {
  size_t pos = 0, end;
  while ((end = text.find('\n', pos)) != std::string::npos) {
    EXPECT_LE(end - pos, 72u) << text.substr(pos, end - pos);
    pos = end + 1;
  }
  // The last line has no line end, so the loop does not reach it.
  EXPECT_LE(text.size() - pos, 72u);
}

TEST(PSCommandsTest, GoldenPageLines) {
  struct Case {
    const char* name;
    // A plain function pointer: the lambdas capture nothing and work on the Writer alone.
    void (*write)(Writer&);
    const char* expected;
  };
  const Case cases[] = {
      {"tokens are separated by one blank",
       [](Writer& w) {
         cmdout(*w.s, "TeXDict");
         cmdout(*w.s, "begin");
         numout(*w.s, -12);
         doubleout(*w.s, 1000.5);
         floatout(*w.s, 0.333333);
       },
       "TeXDict begin -12 1000.5 0.33"},
      {"a first character moves absolutely, then the font, then the string",
       [](Writer& w) {
         w.chr('A', 100, 200);
         w.chr('B', 120, 200);
         pageendlike(w);
       },
       "100 200 a Fa(AB)p"},
      {"moves after a string take one letter up to 4 pixels",
       [](Writer& w) {
         w.chr('A', 0, 0);
         // The letters count from p for no move: 23 - 20 = 3 gives s, and 29 - 33 = -4 gives l.
         w.chr('B', 23, 0);  // 20 wide, +3
         w.chr('A', 29, 0);  // 10 wide, -4
         pageendlike(w);
       },
       "0 0 a Fa(A)s(B)l(A)p"},
      {"a move like the last one takes a letter, other moves a number and b",
       [](Writer& w) {
         w.chr('B', 0, 0);
         w.chr('B', 20, 0);  // +10
         w.chr('B', 42, 0);  // +12: the last move +2
         // The B before ends at 52, so this is +40, too far from the last move of 12 for a letter.
         w.chr('B', 92, 0);  // +40
         pageendlike(w);
       },
       "0 0 a Fa(B)10 b(B)i(B)40 b(B)p"},
      {"vertical moves: with a string y, same column x, else a",
       [](Writer& w) {
         w.chr('A', 10, 10);
         w.chr('A', 10, 50);
         // The A is still pending, so this is y with both coordinates; the next call has no string
         // and writes only the distance, 90 - 70 = 20, with x.
         hvposat(w, 10, 70);
         hvposat(w, 10, 90);
         hvposat(w, 15, 100);
         hvposat(w, 25, 100);
       },
       "10 10 a Fa(A)10 50 y(A)10 70 y 20 x 15 100 a 10 w"},
      {"escapes in strings",
       [](Writer& w) {
         w.at(0, 0);
         hvpos(*w.s);
         // Other codes become three octal digits: 200 is 3 * 64 + 8, so \310.
         for (int c : std::initializer_list<int>{'(', ')', '\\', '%', 200, 7, 'z'}) scout(*w.s, static_cast<unsigned char>(c));
         flushstring(*w.s);
       },
       "0 0 a(\\(\\)\\\\\\045\\310\\007z)p"},
      {"a rule of the same size is V with its place only",
       [](Writer& w) {
         w.at(5, 6);
         drawrule(*w.s, 30, 2);
         w.at(5, 60);
         drawrule(*w.s, 30, 2);
         // The new width needs v again, and the place is repeated although it has not changed.
         drawrule(*w.s, 31, 2);
       },
       "5 6 30 2 v 5 60 V 5 60 31 2 v"},
      {"font changes end the string",
       [](Writer& w) {
         w.chr('A', 0, 0);
         fontout(*w.s, 63);
         fontout(*w.s, 62);
       },
       "0 0 a Fa(A)p Ga F9"},
  };
  for (const Case& c : cases) {
    // A fresh Writer for each case, so that no last move, rule size or font carries over.
    Writer w;
    c.write(w);
    EXPECT_EQ(w.text(), c.expected) << c.name;
  }
}

TEST(PSCommandsTest, LinesStayWithin72ColumnsAndCommandsStartBefore52) {
  Writer w;
  for (int i = 0; i < 200; ++i) numout(*w.s, 1000 + i);
  std::string numbers = w.text();
  ExpectLinesWithin72(numbers);
  size_t pos = 0, end;
  while ((end = numbers.find('\n', pos)) != std::string::npos) {
    // The last blank stands just before the line's last number, so its offset tells where that
    // number starts.
    EXPECT_LE(numbers.rfind(' ', end) - pos, 52u) << numbers.substr(pos, end - pos);
    pos = end + 1;
  }
  // A long run of characters: strings never pass 70 characters, escapes
  // are never split, and lines keep within 72 columns.
  Writer s;
  s.at(0, 0);
  hvpos(*s.s);
  // Every third character takes four bytes as an escape, so 300 characters make 600 bytes and must
  // be split over several strings.
  for (int i = 0; i < 300; ++i) scout(*s.s, static_cast<unsigned char>(i % 3 == 0 ? 200 : 'x'));
  flushstring(*s.s);
  std::string strings = s.text();
  ExpectLinesWithin72(strings);
  // The data holds no parentheses, so the next ')' closes the string.
  for (size_t open = strings.find('('); open != std::string::npos; open = strings.find('(', open + 1)) {
    size_t close = strings.find(')', open);
    ASSERT_NE(close, std::string::npos);
    EXPECT_LE(close - open - 1, 70u);
    std::string inside = strings.substr(open + 1, close - open - 1);
    for (size_t k = 0; k < inside.size(); ++k)
      if (inside[k] == '\\') {
        // An escape cut by the string's end would give a shorter piece here and fail.
        EXPECT_EQ(inside.substr(k, 4), "\\310") << inside;
        k += 3;
      }
  }
  // Hex data folds at 72 columns with two digits a byte.
  Writer h;
  std::string bytes(100, '\xAB');
  mhexout(*h.s, reinterpret_cast<const unsigned char*>(bytes.data()), 100);
  // 100 bytes are 200 digits: two lines of 72, then 56.
  EXPECT_EQ(h.text(), Repeat("AB", 36) + "\n" + Repeat("AB", 36) + "\n" + Repeat("AB", 28));
}

// The second character runs through a to z, A to Z and 0 to 9, 62 names in all, before the first
// letter moves from F to G.
TEST(PSCommandsTest, FontNames) {
  EXPECT_EQ(Download::makepsname(1), "Fa");
  EXPECT_EQ(Download::makepsname(27), "FA");
  EXPECT_EQ(Download::makepsname(62), "F9");
  EXPECT_EQ(Download::makepsname(63), "Ga");
}

}  // namespace
