// A kxbasic document as tth is given it: the commands tth sets wrongly
// are renamed, the forms it cannot read are rewritten, and nothing else
// changes, line ends least of all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "webapp/KxwebPlain.h"

namespace {

TEST(KxwebPlainTest, TheFormsTthCannotReadAreRewritten) {
  struct Case {
    const char* text;
    const char* given;
  } cases[] = {
      // Signs, accents and commands tth sets itself, wrongly.
      {"$a\\mp b \\star c\\simeq d\\oslash\\imath$", "$a\\kxmp b \\kxstar c\\kxsimeq d\\kxoslash\\kximath$"},
      {"$\\updownarrow\\Updownarrow\\uparrow$", "$\\kxupdownarrow\\kxUpdownarrow\\uparrow$"},
      {"\\=a \\={o} \\\\=", "\\kxmacron a \\kxmacron {o} \\\\="},
      {"$\\root 3\\of{x}$ {a\\above1pt b}", "$\\kxroot 3\\of{x}$ {a\\kxabove1pt b}"},
      {"\\headline={\\hfil x}\\catcode`\\!=\\active", "\\kxheadline={\\hfil x}\\kxcatcode`\\!=\\active"},
      // Longer names that start like a renamed one stay.
      {"\\starred \\mpx \\rootof \\aboveskip", "\\starred \\mpx \\rootof \\aboveskip"},
      // Lists: a label in brackets, and \itemitem inside a list only.
      {"\\item[(a)] x \\item{(b)} y \\item z", "\\kxitem[(a)] x \\item{(b)} y \\item z"},
      {"\\itemitem{1} \\beginlist\\itemitem{2}\\endlist \\itemitem{3}",
       "\\itemitem{1} \\beginlist\\kxitemitem{2}\\endlist \\itemitem{3}"},
      // What shows only in the log, and files written.
      {"\\showthe\\count0 \\showthe \\dimen 2 \\showthe\\parindent",
       "\\kxshowthenumbered 0 \\kxshowthenumbered  2 \\showthe\\parindent"},
      {"\\write16{a}\\write -1{b}\\write\\toc{c}\\closeout3 \\openout2=x",
       "\\write\\kxnowhere {a}\\write\\kxnowhere {b}\\write\\toc{c}\\closeout\\kxnowhere  \\openout\\kxnowhere =x"},
      // A change of case of plain text is made here; of anything else, not.
      {"\\uppercase{\xC3\xBC" "ber stra\xC3\x9F" "e}", "\\uppercase{\xC3\x9C" "BER STRASSE}"},
      {"\\lowercase {\xC3\x89T\xC3\x89 \xCE\xA3}", "\\lowercase {\xC3\xA9t\xC3\xA9 \xCF\x83}"},
      {"\\uppercase{a\\b c}", "\\uppercase{a\\b c}"},
      // A name of bytes beyond ASCII is spelled in letters.
      {"\\csname\\bytesof{gr\xC3\xB6\xC3\x9F" "e}\\endcsname", "\\csname grXmdXlgXmdXjpe\\endcsname"},
      {"\\csname x\xC3\xA9\\endcsname \xC3\xA9", "\\csname xXmdXkj\\endcsname \xC3\xA9"},
      // Comments stay as they are.
      {"% \\mp \\item[x]\n\\mp", "% \\mp \\item[x]\n\\kxmp"},
  };
  for (const auto& c : cases) {
    const std::string given = KxwebPlain::ForTtH(c.text);
    EXPECT_EQ(given, c.given) << c.text;
    EXPECT_EQ(std::count(given.begin(), given.end(), '\n'), std::count(c.text, c.text + strlen(c.text), '\n'))
        << c.text;
  }
}

TEST(KxwebPlainTest, CaseChangesOfEveryScriptTheFormatWrites) {
  struct Case {
    const char* text;
    bool upper;
    const char* changed;
  } cases[] = {
      {"abc XYZ 1!", true, "ABC XYZ 1!"},
      {"\xC3\xA0\xC3\xBE\xC3\xB7\xC3\xBF", true, "\xC3\x80\xC3\x9E\xC3\xB7\xC5\xB8"},  // à þ ÷ ÿ
      {"\xC5\x82\xC4\x85\xC5\xBA\xC4\xB1", true, "\xC5\x81\xC4\x84\xC5\xB9I"},          // ł ą ź ı
      {"\xC5\x81\xC4\x84\xC5\xB9\xC4\xB0", false, "\xC5\x82\xC4\x85\xC5\xBAi"},         // Ł Ą Ź İ
      {"\xCE\xB1\xCF\x82\xD0\xB6\xD1\x91", true, "\xCE\x91\xCE\xA3\xD0\x96\xD0\x81"},  // α ς ж ё
      {"\xCE\x91\xD0\x96\xD0\x81", false, "\xCE\xB1\xD0\xB6\xD1\x91"},
      {"\xFF\xC3 x", true, "\xFF\xC3 X"},  // bytes that are no UTF-8 stay
  };
  for (const auto& c : cases) EXPECT_EQ(KxwebPlain::ChangeCase(c.text, c.upper), c.changed) << c.text;
}

}  // namespace
