/*
 * Turns characters, numbers, strings, commands and parts of nodes into text at the destination
 * g->selector names, and builds error handling on top of that. Output funnels into printchar,
 * which sends one byte to the terminal, the log, an \openout file, the trick buffer or the string
 * pool; the first three pass through sendbyte, which holds back an incomplete UTF-8 character.
 * Line offsets, tally and waiting bytes live in g and are shared by the callers, so println both
 * flushes and resets them. An error is reported in a fixed order: printerr, then help, then error,
 * which shows the help or starts the dialogue.
 */
#include "tex/TeXPrint.h"

#include "platform/Events.h"
#include "platform/System.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"
#include "tex/TeXProcs.h"
#include "tex/TeXSyntax.h"
#include "tex/TeXSysDep.h"

namespace TeXPrint {

using namespace TeXGlobals;
using namespace TeXPool;

namespace {

constexpr int16_t kBeep = 3;
constexpr char kLineEnd = '\n';  // line end of the files we write

// A failed write only sets a flag. error itself prints to the log, so reporting the failure from
// here would lead straight back into this function.
void writelog(char c) {
  if (!FileIO::WriteChar(g->logfile, c)) g->logwritefailed = true;
}

// A failed write of an \openout file is the file's own: its close says so
// with its name, and the transcript is not to blame.
void writeout(int k, char c) { FileIO::WriteChar(g->writefile[k], c); }

inline int maxprintline() { return g->sz.maxprintline; }

// One character on the terminal or in the log: its bytes, counted as one
// place on the line; the line ends when it is full.
void termcell(const uint8_t* b, int n) {
  for (int k = 0; k < n; ++k) TermIO::Write(char(b[k]));
  if (++g->termoffset == maxprintline()) {
    TermIO::WriteLn();
    // With the offset back at 0, a printnl that follows finds the line empty and adds no second
    // line end.
    g->termoffset = 0;
  }
}

// The log keeps an offset of its own, because text sent to only one of the two destinations leaves
// them at different columns.
void logcell(const uint8_t* b, int n) {
  for (int k = 0; k < n; ++k) writelog(char(b[k]));
  if (++g->fileoffset == maxprintline()) {
    writelog(kLineEnd);
    g->fileoffset = 0;
  }
}

// Everything written is UTF-8: the bytes of a whole UTF-8 character go
// out as they are, as one character; 0x7f and a byte from 0x80 on that is
// not part of such a character go out in the ^^ notation. A lead byte
// waits in `pb` for the bytes that complete it.
using PendingBytes = State::PendingBytes;

// The number of bytes of the character a lead byte begins; 0 for a byte
// that begins none.
int sequencelength(uint8_t b) {
  // C0 and C1 are left out because they could begin only overlong forms, and F5 upward because
  // they would pass U+10FFFF. Bytes 80 to BF can only continue a character, so they begin none
  // either.
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// Whether b continues the character begun in pb (the second byte after
// E0, ED, F0 and F4 is narrower: no overlong forms, no surrogates, nothing
// past U+10FFFF).
bool continues(const PendingBytes& pb, uint8_t b) {
  if (b < 0x80 || b > 0xBF) return false;
  // have counts the lead byte too, so 1 means that b would be the second byte, the only one whose
  // range depends on the lead.
  if (pb.have > 1) return true;
  switch (pb.bytes[0]) {
    case 0xE0: return b >= 0xA0;
    case 0xED: return b <= 0x9F;
    case 0xF0: return b >= 0x90;
    case 0xF4: return b <= 0x8F;
    default: return true;
  }
}

// Each character of the form is a cell of its own, so the form takes three or four places and a
// full line can end inside it. 0x7f gives 0x7f - 0x40 = 0x3f and shows as ^^?, while 0xe9 gives
// hex[14] and hex[9] and shows as ^^e9.
template <class Cell>
void caretform(uint8_t b, Cell cell) {
  static const char* const hex = "0123456789abcdef";
  uint8_t form[4] = {'^', '^', 0, 0};
  int n = 3;
  if (b < 0x40) {
    form[2] = uint8_t(b + 0x40);
  } else if (b < 0x80) {
    form[2] = uint8_t(b - 0x40);
  } else {
    form[2] = uint8_t(hex[b / 16]);
    form[3] = uint8_t(hex[b % 16]);
    n = 4;
  }
  for (int k = 0; k < n; ++k) cell(&form[k], 1);
}

// have and need go back to 0 together: need > 0 is how sendbyte knows that a character is open.
template <class Cell>
void flushpending(PendingBytes& pb, Cell cell) {
  for (int k = 0; k < pb.have; ++k) caretform(pb.bytes[size_t(k)], cell);
  pb.have = pb.need = 0;
}

// For C3 A9, the C3 is stored with need = 2 and nothing is written; the A9 completes it and both
// bytes go out as one cell. For C3 41, the 41 cannot continue the character, so C3 is written as
// ^^c3.
template <class Cell>
void sendbyte(PendingBytes& pb, uint8_t b, Cell cell) {
  if (pb.need > 0) {
    if (continues(pb, b)) {
      pb.bytes[pb.have++] = b;
      if (pb.have == pb.need) {
        cell(pb.bytes.data(), pb.have);
        pb.have = pb.need = 0;
      }
      return;
    }
    // The byte that broke the sequence is still to be handled: it goes on to the tests below,
    // where it may be plain or begin a new character.
    flushpending(pb, cell);
  }
  if (b < 0x7F) {
    cell(&b, 1);
  } else if (int need = sequencelength(b); need > 0) {
    pb.bytes[0] = b;
    pb.have = 1;
    pb.need = uint8_t(need);
  } else {
    caretform(b, cell);
  }
}

// No offset is counted for \openout files, so their lines are not broken at maxprintline.
void writecell(int k, const uint8_t* b, int n) {
  for (int j = 0; j < n; ++j) writeout(k, char(b[j]));
}

// The bytes still waiting for the rest of their character, in the ^^
// notation, before a line ends or the file closes.
void flushterm() { flushpending(g->pendingterm, termcell); }
void flushlog() { flushpending(g->pendinglog, logcell); }
void flushwrite(int k) {
  flushpending(g->pendingwrite[size_t(k)], [k](const uint8_t* b, int n) { writecell(k, b, n); });
}

}  // namespace

// Selectors 0 to 15 are the \openout files themselves. With noprint, pseudo or newstring nothing
// is flushed, as printchar does not use sendbyte for them.
void endbytes(int16_t selector) {
  if (selector == logonly || selector == termandlog) flushlog();
  if (selector == termonly || selector == termandlog) flushterm();
  if (selector >= 0 && selector < 16) flushwrite(selector);
}

void println() {
  // Waiting bytes must go out before the line end; after it they would appear on the next line,
  // and the offset would be reset without counting them.
  endbytes(g->selector);
  switch (g->selector) {
    case termandlog:
      TermIO::WriteLn();
      writelog(kLineEnd);
      g->termoffset = 0;
      g->fileoffset = 0;
      break;
    case logonly:
      writelog(kLineEnd);
      g->fileoffset = 0;
      break;
    case termonly:
      TermIO::WriteLn();
      g->termoffset = 0;
      break;
    case noprint:
    case pseudo:
    case newstring:
      break;
    default:
      // Whatever is not named above is taken as an index into writefile, so a new selector value
      // needs its own case here and in printchar.
      writeout(g->selector, kLineEnd);
  }
}

void printchar(int32_t ch) {
  uint8_t s = uint8_t(ch);
  // The whole ch is compared, not its low byte, so a newlinechar of -1 matches no character from 0
  // to 255; print depends on this. A line end made here returns early and is not counted in tally.
  if (ch == newlinechar() && g->selector < pseudo) {
    println();
    return;
  }
  switch (g->selector) {
    case termandlog:
      // Terminal and log have separate waiting bytes, since a change of selector in the middle of
      // a character can give them different bytes.
      sendbyte(g->pendingterm, s, termcell);
      sendbyte(g->pendinglog, s, logcell);
      break;
    case logonly:
      sendbyte(g->pendinglog, s, logcell);
      break;
    case termonly:
      sendbyte(g->pendingterm, s, termcell);
      break;
    case noprint:
      break;
    case pseudo:
      // The trick buffer is a ring of errorline bytes indexed by tally. With an errorline of 72,
      // for instance, the character at tally 75 goes to slot 3 and replaces the one stored at
      // tally 3. Once tally reaches trickcount nothing more is stored, but the counting goes on.
      if (g->tally < g->trickcount) g->trickbuf[g->tally % g->sz.errorline] = s;
      break;
    case newstring:
      // When the pool is full the character is dropped rather than written past the end of the
      // array, though tally still counts it.
      if (g->poolptr < g->sz.poolsize) g->strpool[g->poolptr++] = s;
      break;
    default: {
      const int k = g->selector;
      sendbyte(g->pendingwrite[size_t(k)], s, [k](const uint8_t* b, int n) { writecell(k, b, n); });
    }
  }
  ++g->tally;
}

// Numbers below 256 stand for single characters and larger ones for strings in the pool. A number
// outside the string table is replaced by s_question_marks, so a damaged value still prints
// something.
void print(integer s) {
  if (s >= g->strptr || s < 0) {
    s = s_question_marks;
  } else if (s < 256) {
    // A string being built receives the character code itself, not the visible form that the pool
    // holds for it.
    if (g->selector > pseudo) {
      printchar(s);
      return;
    }
    if (s == newlinechar() && g->selector < pseudo) {
      println();
      return;
    }
    integer nl = newlinechar();
    // The visible form of a character may contain the newline character: if newlinechar is `J`,
    // the last letter of ^^J would end the line. The value -1 switches the test in printchar off
    // for the loop, and the saved value must be put back afterwards.
    newlinechar() = -1;
    for (poolpointer j = g->strstart[s]; j < g->strstart[s + 1]; ++j) printchar(g->strpool[j]);
    newlinechar() = nl;
    return;
  }
  for (poolpointer j = g->strstart[s]; j < g->strstart[s + 1]; ++j) printchar(g->strpool[j]);
}

// Sends each byte of the string through print, so that an unprintable character appears in its
// visible form and a newline character ends the line. print itself would pass the stored bytes of
// such a string straight to printchar.
void slowprint(integer s) {
  if (s >= g->strptr || s < 256) {
    print(s);
    return;
  }
  for (poolpointer j = g->strstart[s]; j < g->strstart[s + 1]; ++j) print(g->strpool[j]);
}

void printnl(strnumber s) {
  // Selectors that include the terminal are odd, and those that include the log start at logonly.
  // The line is ended only when a destination in use already has text on it, so calling this at
  // the start of a line leaves no blank line.
  if ((g->termoffset > 0 && (g->selector & 1)) || (g->fileoffset > 0 && g->selector >= logonly))
    println();
  print(s);
}

void printesc(strnumber s) {
  integer c = escapechar();
  // An \escapechar outside 0 to 255 means that no escape character is shown, so with -1 the name
  // stands alone.
  if (c >= 0 && c < 256) print(c);
  slowprint(s);
}

// dig holds the lowest digit first, so the digits are taken from k - 1 down to 0. Values from 10
// on become letters: 10 gives `A` and 15 gives `F`.
void printthedigs(int k) {
  while (k > 0) {
    --k;
    if (g->dig[k] < 10)
      printchar('0' + g->dig[k]);
    else
      printchar('A' - 10 + g->dig[k]);
  }
}

void printint(integer n) {
  int k = 0;
  integer m;
  if (n < 0) {
    printchar('-');
    if (n > -100000000) {
      n = -n;
    } else {
      // Negating the most negative integer would overflow, so the last digit is split off from -1
      // - n. For -2147483648, m is 2147483647, n becomes 214748364 and the digit is 7 + 1 = 8. If
      // the sum is 10, as for -1000000000, the digit is 0 and one is carried: n goes from 99999999
      // to 100000000.
      m = -1 - n;
      n = m / 10;
      m = (m % 10) + 1;
      k = 1;
      if (m < 10)
        g->dig[0] = uint8_t(m);
      else {
        g->dig[0] = 0;
        ++n;
      }
    }
  }
  // The test comes at the end so that zero yields one digit. After the split above, k is already 1
  // and dig[0] stays as it was set.
  do {
    g->dig[k] = uint8_t(n % 10);
    n = n / 10;
    ++k;
  } while (n != 0);
  printthedigs(k);
}

// Expects n >= 0, since the remainder of a negative number is negative and would not be a digit;
// printdelimiter sends negative values to printint instead.
void printhex(integer n) {
  int k = 0;
  printchar('"');
  do {
    g->dig[k] = uint8_t(n % 16);
    n = n / 16;
    ++k;
  } while (n != 0);
  printthedigs(k);
}

// Walks a table in which letters alternate with digits; the digit after a letter divides its value
// to give the value of the next letter. j is at the letter worth v. Zero and negative numbers
// print nothing.
void printromanint(integer n) {
  poolpointer j = g->strstart[s_roman_table];
  integer v = 1000;
  for (;;) {
    while (n >= v) {
      printchar(g->strpool[j]);
      n -= v;
    }
    if (n <= 0) return;
    poolpointer k = j + 2;
    integer u = v / (g->strpool[k - 1] - '0');
    // Only letters worth a power of ten may be put in front of a larger one, so after a 2 the next
    // letter is passed over. With n = 9, v = 10 and the digits 2 and 5 following, u is 10 / 2 = 5
    // and then 5 / 5 = 1.
    if (g->strpool[k - 1] == '2') {
      k += 2;
      u = u / (g->strpool[k - 1] - '0');
    }
    // For n = 9, v = 10 and u = 1 the sum reaches v, so the letter for one is printed and n
    // becomes 10; the loop above then prints the letter for ten. Otherwise the walk moves on to
    // the next letter.
    if (n + u >= v) {
      printchar(g->strpool[k]);
      n += u;
    } else {
      j += 2;
      v = v / (g->strpool[j - 1] - '0');
    }
  }
}

// Keeps the last two digits of the absolute value, with a leading zero: 1999 gives 99 and 5 gives
// 05.
void printtwo(integer n) {
  n = (n < 0 ? -n : n) % 100;
  printchar('0' + n / 10);
  printchar('0' + n % 10);
}

// Prints as many decimals as are needed to tell s from its neighbours, and at least one. For
// 32768, half of unity, s becomes 327685; the first digit is 5, the remainder 5 gives s = 50, and
// this is not above delta = 100, so 0.5 is complete.
void printscaled(scaled s) {
  if (s < 0) {
    printchar('-');
    s = -s;
  }
  printint(s / unity);
  printchar('.');
  s = 10 * (s % unity) + 5;
  scaled delta = 10;
  do {
    // delta passes unity only at the fifth decimal, and this rounds that digit. For s = 1 the loop
    // has printed 0.0000 and s is 150000; adding 32768 - 50000 gives 132768, whose digit is 2, so
    // the result is 0.00002.
    if (delta > unity) s = s + 0100000 - 50000;
    printchar('0' + s / unity);
    s = 10 * (s % unity);
    delta *= 10;
  } while (s > delta);
}

// Prints the string still under construction at the top of the pool, which has a start but no end
// entry yet. printsubsidiarydata uses it as the prefix of a line.
void printcurrentstring() {
  for (poolpointer j = g->strstart[g->strptr]; j < g->poolptr; ++j) printchar(g->strpool[j]);
}

namespace {

// A byte of a file name: from 0x80 on as it is, so that a name shows as
// it was typed (its UTF-8 letters, or whatever bytes it holds); others
// as print shows them.
void printnamechar(uint8_t c) {
  if (c >= 0x80)
    printchar(c);
  else
    print(c);
}

}  // namespace

// Like slowprint, but bytes from 0x80 on go straight to printchar, where sendbyte joins the bytes
// of one letter again; print would look up each of them as a character number of its own.
void printname(integer s) {
  if (s >= g->strptr || s < 256) {
    print(s);
    return;
  }
  for (poolpointer j = g->strstart[s]; j < g->strstart[s + 1]; ++j) printnamechar(g->strpool[j]);
}

// A name with a blank is shown in double quotes, as it is written.
void printfilename(integer n, integer a, integer e) {
  // The parameters come as name, area, extension but are printed as area, name, extension. They
  // must be valid string numbers, because strstart is indexed with them here before printname
  // makes its range check.
  bool quoted = false;
  for (integer s : {a, n, e})
    for (poolpointer j = g->strstart[s]; j < g->strstart[s + 1]; ++j)
      if (g->strpool[j] == ' ') quoted = true;
  if (!quoted) {
    printname(a);
    printname(n);
    printname(e);
    return;
  }
  printchar('"');
  // Quotes already in the parts are left out, so the pair added here is the only one, even if just
  // one part was quoted.
  for (integer s : {a, n, e})
    for (poolpointer j = g->strstart[s]; j < g->strstart[s + 1]; ++j)
      if (g->strpool[j] != '"') printnamechar(g->strpool[j]);
  printchar('"');
}

// The table runs upward from active characters through one-character names and nullcs to the named
// control sequences from hashbase on, and the tests follow that order. A location outside these
// ranges, or a name that is no string, gets a word in place of a name, so damaged token lists can
// still be shown.
void printcs(integer p) {
  if (p < hashbase) {
    if (p >= singlebase) {
      if (p == nullcs) {
        printesc(s_csname);
        printesc(s_endcsname);
      } else {
        printesc(p - singlebase);
        // After a letter the blank is needed, as a following letter would look like part of the
        // name. A name such as \% ends by itself and gets none.
        if (catcode(p - singlebase) == letter) printchar(' ');
      }
    } else if (p < activebase) {
      printesc(s_impossible);
    } else {
      print(p - activebase);
    }
  } else if (p >= g->undefinedcontrolsequence) {
    printesc(s_impossible);
  } else if (text(p) < 0 || text(p) >= g->strptr) {
    printesc(s_nonexistent);
  } else {
    printesc(text(p));
    printchar(' ');
  }
}

// The form without a blank after it. It makes no range checks, so p must be a valid control
// sequence location.
void sprintcs(pointer p) {
  if (p < hashbase) {
    if (p < singlebase) {
      print(p - activebase);
    } else if (p < nullcs) {
      printesc(p - singlebase);
    } else {
      printesc(s_csname);
      printesc(s_endcsname);
    }
  } else {
    printesc(text(p));
  }
}

// A size is the offset of a block of 16 families: 0 for text, 16 for script, and the remaining
// block for scriptscript.
void printsize(integer s) {
  if (s == 0)
    printesc(s_textfont);
  else if (s == 16)
    printesc(s_scriptfont);
  else
    printesc(s_scriptscriptfont);
}

// The quotient by maxcommand + 1 tells vertical, horizontal and math mode apart, and the sign
// tells the outer kind from the inner: positive math is display, negative math is in-line. Zero
// means no mode.
void printmode(integer m) {
  if (m > 0) {
    switch (m / (maxcommand + 1)) {
      case 0: print(s_vertical); break;
      case 1: print(s_horizontal); break;
      case 2: print(s_display_math); break;
    }
  } else if (m == 0) {
    print(s_no);
  } else {
    switch ((-m) / (maxcommand + 1)) {
      case 0: print(s_internal_vertical); break;
      case 1: print(s_restricted_horizontal); break;
      case 2: print(s_math); break;
    }
  }
  print(s_space_mode);
}

void printstyle(integer c) {
  // Styles come in pairs, normal and cramped, under one name, so 2 and 3 both print as \textstyle.
  switch (c / 2) {
    case 0: printesc(s_displaystyle); break;
    case 1: printesc(s_textstyle); break;
    case 2: printesc(s_scriptstyle); break;
    case 3: printesc(s_scriptscriptstyle); break;
    default: print(s_unknown_style);
  }
}

// Works by position: the names in the pool from s_pretolerance on must stand in the order of the
// integer parameters. A parameter inserted in one list but not in the other shifts the names after
// it. printskipparam and printlengthparam depend on the order of their lists in the same way.
void printparam(integer n) {
  if (n >= 0 && n < intpars)
    printesc(s_pretolerance + n);
  else
    print(s_unknown_int_param);
}

void printskipparam(integer n) {
  if (n >= 0 && n < glueparscount)
    printesc(s_lineskip + n);
  else
    print(s_unknown_glue_param);
}

void printlengthparam(integer n) {
  if (n >= 0 && n < dimenpars)
    printesc(s_parindent + n);
  else
    print(s_unknown_dimen_param);
}

// p is the head of a token list, whose text begins at link(p). The head must lie in the upper part
// of memory, between himemmin and memend; otherwise the list is not followed. The limit is ten
// places short of a line, which leaves room for the braces.
void printmark(integer p) {
  printchar('{');
  if (p < g->himemmin || p > g->memend)
    printesc(s_clobbered);
  else
    TeXProcs::showtokenlist(link(p), null, maxprintline() - 10);
  printchar('}');
}

void printwritewhatsit(strnumber s, pointer p) {
  printesc(s);
  // Below 16 the stream is a file number. As in TeX, 16 stands for a number above 15 and a larger
  // value for a negative one, shown as * and -.
  if (writestream(p) < 16)
    printint(writestream(p));
  else if (writestream(p) == 16)
    printchar('*');
  else
    printchar('-');
}

namespace {

// The characters of the format's text fonts, NAME-Kx (whose two encodings,
// of the roman and sans serif fonts and of the typewriter, agree), at the
// codes that are not printable ASCII: 0 to 32 (accents, quotes, dashes,
// ligatures and signs, Lcaron at 32), 127 (lslash) and 128 to 255
// (Central European letters, then Latin-1 with four letters in place of
// signs).
constexpr char16_t kKxTextLow[33] = {
    0x0060, 0x02C6, 0x02DC, 0x02DD, 0x02DA, 0x02C7, 0x02D8, 0x02D9, 0x02DB, 0x0131, 0x201A,
    0x201E, 0x2039, 0x203A, 0x201C, 0x201D, 0x2013, 0x2014, 0xFB00, 0xFB01, 0xFB02, 0xFB03,
    0xFB04, 0x2020, 0x2021, 0x2022, 0x2026, 0x2030, 0x2122, 0x0152, 0x0153, 0x0141, 0x013D};
constexpr char16_t kKxTextHigh[32] = {
    0x0160, 0x0161, 0x017D, 0x017E, 0x0104, 0x0105, 0x0106, 0x0107, 0x0118, 0x0119, 0x0143,
    0x0144, 0x015A, 0x015B, 0x0179, 0x017A, 0x017B, 0x017C, 0x010C, 0x010D, 0x011A, 0x011B,
    0x0158, 0x0159, 0x016E, 0x016F, 0x0150, 0x0151, 0x011E, 0x011F, 0x015E, 0x015F};

// Takes 0 to 32 and 127 to 255; a code from 33 to 126 would index before the start of the upper
// table, so printfontchar keeps those away. Code 130 uses entry 2, U+017D. From 160 on the code is
// the Unicode value, except in the four cases listed.
char16_t kxtextchar(integer c) {
  if (c <= 32) return kKxTextLow[c];
  if (c == 127) return 0x0142;
  if (c < 160) return kKxTextHigh[c - 128];
  switch (c) {
    case 160: return 0x0178;
    case 164: return 0x010F;
    case 166: return 0x0165;
    case 173: return 0x013E;
    default: return char16_t(c);
  }
}

// Whether font f is one of the format's text fonts: its name ends in -Kx.
bool kxtextfont(integer f) {
  if (f < 0 || f > g->sz.fontmax) return false;
  const strnumber s = g->fontname[f];
  if (s < 256 || s >= g->strptr) return false;
  const poolpointer b = g->strstart[s], e = g->strstart[s + 1];
  // The length is tested first, because in a name shorter than three bytes e - 3 would reach into
  // the string stored before it.
  return e - b >= 3 && g->strpool[e - 3] == '-' && g->strpool[e - 2] == 'K' && g->strpool[e - 1] == 'x';
}

}  // namespace

// Codes of other fonts and printable ASCII are shown by print. The rest are encoded as UTF-8 and
// sent byte by byte, to be joined by sendbyte into one place on the line. Code 16 is U+2013 and
// goes out as E2 80 93; code 127 is U+0142 and goes out as C5 82.
void printfontchar(integer f, integer c) {
  if (c < 0 || c > 255 || (c > 32 && c < 127) || !kxtextfont(f)) {
    print(c);
    return;
  }
  const char16_t u = kxtextchar(c);
  // Of the mapped codes only 0 lands here, as the grave accent 0x60.
  if (u < 0x80) {
    print(u);
  } else if (u < 0x800) {
    printchar(0xC0 | (u >> 6));
    printchar(0x80 | (u & 0x3F));
  } else {
    printchar(0xE0 | (u >> 12));
    printchar(0x80 | ((u >> 6) & 0x3F));
    printchar(0x80 | (u & 0x3F));
  }
}

void printfontandchar(integer p) {
  if (p > g->memend) {
    printesc(s_clobbered);
    return;
  }
  // fontidbase plus the font number is the location whose text names the font. A font number past
  // fontmax has no such entry and shows as *.
  if (font(p) > g->sz.fontmax)
    printchar('*');
  else
    printesc(text(g->fontidbase + font(p)));
  printchar(' ');
  printfontchar(font(p), character(p));
}

void printfamandchar(pointer p) {
  printesc(s_fam);
  printint(fam(p));
  printchar(' ');
  print(character(p));
}

void printdelimiter(pointer p) {
  // Packs family (4 bits) and character (8 bits) of the small and the large variant into one
  // number of 24 bits. Small 2, 0x66 and large 3, 0x00 give 0x266 * 0x1000 + 0x300, printed as
  // "266300.
  integer a = smallfam(p) * 256 + smallchar(p);
  a = a * 0x1000 + largefam(p) * 256 + largechar(p);
  if (a < 0)
    printint(a);
  else
    printhex(a);
}

// Infinite glue is always shown with its order: 1 prints the word from s_fil, and orders 2 and 3
// add one and two more letters l. The unit s applies to finite glue only, and s = 0 stands for no
// unit.
void printglue(scaled d, integer order, strnumber s) {
  printscaled(d);
  if (order < normal || order > 3) {
    print(s_foul);
  } else if (order > normal) {
    print(s_fil);
    while (order > 1) {
      printchar('l');
      --order;
    }
  } else if (s != 0) {
    print(s);
  }
}

void printspec(integer p, strnumber s) {
  // Glue specifications lie in the lower part of memory, below lomemmax; a pointer outside it is
  // shown as * and not followed.
  if (p < g->sz.memmin || p >= g->lomemmax) {
    printchar('*');
    return;
  }
  printscaled(width(p));
  if (s != 0) print(s);
  if (stretch(p) != 0) {
    print(s_plus);
    printglue(stretch(p), stretchorder(p), s);
  }
  if (shrink(p) != 0) {
    print(s_minus);
    printglue(shrink(p), shrinkorder(p), s);
  }
}

void printruledimen(scaled d) {
  if (isrunning(d))
    printchar('*');
  else
    printscaled(d);
}

// Entry 1 is the natural height so far, entries 2 to 5 are the stretch from finite up to the third
// infinite order, and 6 is the shrink. Components that are zero are left out.
void printtotals() {
  auto& ps = g->pagesofar;
  printscaled(ps[1]);
  auto plus = [&](int i, strnumber s) {
    if (ps[i] != 0) {
      print(s_plus);
      printscaled(ps[i]);
      print(s);
    }
  };
  plus(2, s_empty);
  plus(3, s_fil);
  plus(4, s_fill);
  plus(5, s_filll);
  if (ps[6] != 0) {
    print(s_minus);
    printscaled(ps[6]);
  }
}

void printsubsidiarydata(pointer p, int32_t c) {
  // The unfinished string at the top of the pool has one character for each level of nesting, so
  // its length is the depth. Beyond the threshold a field that is not empty is only hinted at.
  if (g->poolptr - g->strstart[g->strptr] >= g->depththreshold) {
    if (mathtype(p) != 0) print(s_space_brackets);
    return;
  }
  // Adds c to the prefix of the lines printed below this field. It must come off again at the end,
  // or later lines would be shown one level too deep.
  g->strpool[g->poolptr++] = uint8_t(c);
  g->tempptr = p;
  switch (mathtype(p)) {
    case mathchar:
      println();
      printcurrentstring();
      printfamandchar(p);
      break;
    case subbox:
      TeXProcs::shownodelist(info(g->tempptr));
      break;
    case submlist:
      // A field holding an empty formula is shown as braces, which sets it apart from a field with
      // nothing in it, for which nothing is printed.
      if (info(p) == null) {
        println();
        printcurrentstring();
        print(s_empty_braces);
      } else {
        TeXProcs::shownodelist(info(g->tempptr));
      }
      break;
    default:
      break;
  }
  --g->poolptr;
}

void printerr(strnumber s) {
  printnl(s_error_mark);
  print(s);
}

// Stores the lines in reverse, since helpptr is counted down before a line is printed. Of two
// lines the first goes to helpline[1] and the second to helpline[0], and they come out in the
// order given. An earlier help text is replaced.
void help(std::initializer_list<strnumber> lines) {
  g->helpptr = int16_t(lines.size());
  int k = int(lines.size());
  for (strnumber s : lines) g->helpline[--k] = s;
}

// ---------------------------------------------------------------------
// Errors.

void jumpout() {
  LowLevel::interrupted = true;
  // Files are closed before finalend ends the run. Callers count on not coming back: editfile is
  // declared noreturn, and fatal errors have no code after the call.
  TeXProcs::closefilesandterminate();
  TeXSysDep::finalend();
}

namespace {

// The answer E: the file and line, then the run ends.
[[noreturn]] void editfile() {
  // baseptr selects the input level whose file is named. errordialogue offers this answer only
  // when it is above 0.
  const instaterecord& level = g->inputstack[g->baseptr];
  printnl(s_you_want_to_edit_file);
  slowprint(level.namefield);
  print(s_at_line);
  printint(g->line);
  // Hand the file to the text editor at the offending line.
  std::string file;
  // The name is copied only if its number is a valid string, and is cut at 256 bytes; otherwise
  // EditDocument receives an empty name.
  strnumber n = level.namefield;
  if (n >= 0 && n < g->strptr)
    for (poolpointer j = g->strstart[n]; j < g->strstart[n + 1] && file.size() < 256; ++j)
      file += char(g->strpool[j]);
  // The main file's folder becomes current again; an INITEX run has no
  // main file (the folder it was started in stays current).
  if (!g->INITEX) KxExtras::SetDefaultDir(Config::TeXvol, Config::TeXdirid);
  KxExtras::EditDocument(file, level.volfield, level.dirfield, int16_t(g->line));
  // error opens its dialogue only in error-stop mode, so an error raised while the run is closing
  // down does not ask again.
  g->interaction = scrollmode;
  jumpout();
}

// Deletes n tokens of the input, as the digit answers ask.
void deletetokens(int n) {
  // gettoken overwrites the current token, its command and its modifier, so they are saved and put
  // back; the interrupted scan then goes on as if nothing had been read.
  halfword s1 = g->curtok, s2 = g->curcmd, s3 = g->curchr;
  integer s4 = g->alignstate;
  // The large value keeps braces and alignment tabs among the deleted tokens from being taken for
  // the end of an alignment entry.
  g->alignstate = 1000000;
  // An interrupt seen while tokens are being read would enter error a second time from within this
  // dialogue, so it is put off until the deletion is done.
  g->oktointerrupt = false;
  while (n > 0) {
    TeXSyntax::gettoken();
    --n;
  }
  g->curtok = s1;
  g->curcmd = uint8_t(s2);
  g->curchr = s3;
  g->alignstate = s4;
  g->oktointerrupt = true;
  help({s_help_deleted1, s_help_deleted2});
  TeXSyntax::showcontext();
}

void showhelp() {
  // The text of \errhelp is shown once: the flag is cleared, and the next H gets the lines set at
  // the end of this function.
  if (g->useerrhelp) {
    TeXProcs::tokenshow(equiv(g->errhelploc));
    g->useerrhelp = false;
  } else {
    if (g->helpptr == 0) help({s_help_nohelp1, s_help_nohelp2});
    do {
      --g->helpptr;
      print(g->helpline[g->helpptr]);
      println();
    } while (g->helpptr != 0);
  }
  // The lines just shown are used up, with helpptr at 0, so a further H needs new ones.
  help({s_help_again1, s_help_nohelp2, s_help_again3, s_help_again4});
}

// The answer I: the rest of the line, or a line typed now, is inserted.
void insertanswer() {
  // Opens a new input level, so the inserted text is read before the rest of the interrupted
  // input.
  TeXSyntax::beginfilereading();
  if (g->last > g->first + 1) {
    loc() = g->first + 1;
    g->buffer[g->first] = ' ';
  } else {
    printnl(s_insert_prompt);
    --g->inopen;
    TeXSysDep::terminput();
    ++g->inopen;
    loc() = g->first;
  }
  g->first = g->last;
  // limit is set to the last character typed, so no end-of-line character is added to the
  // insertion.
  limit() = g->last - 1;
}

void printmenu() {
  print(s_menu1);
  printnl(s_menu2);
  printnl(s_menu3);
  if (g->baseptr > 0) print(s_menu4);
  if (g->deletionsallowed) printnl(s_menu5);
  printnl(s_menu6);
}

// The dialogue of an error in error-stop mode; returns when the run goes on.
void errordialogue() {
  for (;;) {
    TeXSyntax::clearforerrorprompt();
    print(s_error_prompt);
    {
      // The inner braces limit quit to this one wait for input; it is gone before the answer is
      // looked at.
      TermIO::AnswerOnQuit quit('X');
      TeXSysDep::terminput();
    }
    // An empty answer lets the run continue.
    if (g->last == g->first) return;
    int c = g->buffer[g->first];
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    // One or two digits are used: 37 deletes 10 * 3 + 7 = 37 tokens, and whatever follows is
    // ignored. The dialogue then asks again, so more tokens can be deleted. Where deletions are
    // not allowed a digit brings up the menu.
    if (c >= '0' && c <= '9' && g->deletionsallowed) {
      int n;
      int c1 = g->buffer[g->first + 1];
      if (g->last > g->first + 1 && c1 >= '0' && c1 <= '9')
        n = 10 * (c - '0') + (c1 - '0');
      else
        n = c - '0';
      deletetokens(n);
      continue;
    }
    switch (c) {
      case 'E':
        if (g->baseptr > 0) editfile();
        break;
      case 'H':
        showhelp();
        continue;
      case 'I':
        insertanswer();
        return;
      case 'Q':
      case 'R':
      case 'S':
        // Starting the count again gives the run another hundred errors before error gives up.
        g->errorcount = 0;
        // The three letters are consecutive, like the modes: Q adds 0 and gives batchmode, R adds
        // 1 and S adds 2.
        g->interaction = int16_t(batchmode + c - 'Q');
        print(s_ok_entering);
        switch (c) {
          case 'Q':
            printesc(s_batchmode);
            // Takes the terminal out of the selector after the mode's name has been shown, so the
            // ellipsis no longer appears there.
            --g->selector;
            break;
          case 'R': printesc(s_nonstopmode); break;
          default: printesc(s_scrollmode);
        }
        print(s_ellipsis);
        println();
        return;
      case 'X':
        g->interaction = scrollmode;
        jumpout();
      default:
        break;
    }
    printmenu();
  }
}

}  // namespace

// Expects the message printed and the help lines set. In error-stop mode the dialogue takes over;
// otherwise the help goes to the log and the run continues, up to a hundred errors.
void error() {
  // history is only raised here, so a more serious state recorded earlier is kept.
  if (g->history < errormessageissued) g->history = errormessageissued;
  printchar('.');
  TeXSyntax::showcontext();
  if (g->interaction == errorstopmode) {
    Platform::SysBeep(kBeep);
    errordialogue();
    return;
  }
  ++g->errorcount;
  if (g->errorcount == 100) {
    printnl(s_hundred_errors);
    g->history = fatalerrorstop;
    jumpout();
  }
  // The selector without the terminal is one lower, so the help text goes only to the log. In
  // batch mode the terminal is already out, and lowering again would lose the log too. The same
  // test guards the step back up below; the two must stay paired.
  if (g->interaction > batchmode) --g->selector;
  if (g->useerrhelp) {
    println();
    TeXProcs::tokenshow(equiv(g->errhelploc));
  } else {
    while (g->helpptr > 0) {
      --g->helpptr;
      printnl(g->helpline[g->helpptr]);
    }
  }
  println();
  if (g->interaction > batchmode) ++g->selector;
  println();
}

void interror(integer n) {
  print(s_space_paren);
  printint(n);
  printchar(')');
  error();
}

// A fatal error can strike while output goes to the string pool or the trick buffer, where the
// message would not be seen. This must therefore run before the message is printed. Without a job
// name the log is opened first, and batch mode takes the terminal out last.
void normalizeselector() {
  g->selector = g->logopened ? termandlog : termonly;
  if (g->jobname == 0) TeXProcs::openlogfile();
  if (g->interaction == batchmode) --g->selector;
}

void succumb() {
  // Leaves error-stop mode so that error does not open a dialogue about a run that cannot go on.
  if (g->interaction == errorstopmode) g->interaction = scrollmode;
  if (g->logopened) error();
  g->history = fatalerrorstop;
  jumpout();
}

void fatalerror(strnumber s) {
  Platform::SysBeep(kBeep);
  normalizeselector();
  printerr(s_emergency_stop);
  help({s});
  succumb();
}

void overflow(strnumber s, integer n) {
  Platform::SysBeep(kBeep);
  normalizeselector();
  printerr(s_capacity_exceeded);
  print(s);
  printchar('=');
  printint(n);
  printchar(']');
  help({s_help_capacity1, s_help_capacity2});
  succumb();
}

void confusion(strnumber s) {
  Platform::SysBeep(kBeep);
  normalizeselector();
  // If an error was reported before, the inconsistency may be its consequence, so a different
  // message and help are given.
  if (g->history < errormessageissued) {
    printerr(s_this_cant_happen);
    print(s);
    printchar(')');
    help({s_help_broken});
  } else {
    printerr(s_cant_go_on);
    help({s_help_fauxpas1, s_help_fauxpas2});
  }
  succumb();
}

void pauseforinstructions() {
  // While interrupts are put off this returns with the flag untouched, so a later check can come
  // here again.
  if (!g->oktointerrupt) return;
  g->interaction = errorstopmode;
  // One step up adds the terminal: logonly becomes termandlog and noprint becomes termonly.
  // Without it the prompt would not be visible.
  if (g->selector == logonly || g->selector == noprint) ++g->selector;
  printerr(s_interruption);
  help({s_help_interrupt1, s_help_interrupt2, s_help_interrupt3});
  // An interrupt can arrive in the middle of a scan, so the dialogue must not read and discard
  // tokens here. errordialogue and printmenu both look at this flag.
  g->deletionsallowed = false;
  error();
  g->deletionsallowed = true;
}

void checkinterruptdue() {
  // Events are handled first, so that a request made just now is seen by the test that follows.
  LowLevel::EventProc();
  if (LowLevel::interrupted) pauseforinstructions();
}

}  // namespace TeXPrint

// ---------------------------------------------------------------------
// Commands and their modifiers.

namespace TeXPrint {

namespace {

void chrcmd(strnumber s, integer chrcode) {
  print(s);
  print(chrcode);
}

}  // namespace

// Finds the name that belongs to a command code and its modifier; what chrcode means depends on
// cmd. In many cases the last branch stands for the one modifier not tested, so a newly added
// modifier would print under that name until it has a branch of its own.
void printcmdchr(int32_t cmd, integer chrcode) {
  using namespace TeXSyntax;
  switch (cmd) {
    case leftbrace: chrcmd(s_begin_group_char, chrcode); break;
    case rightbrace: chrcmd(s_end_group_char, chrcode); break;
    case mathshift: chrcmd(s_math_shift_char, chrcode); break;
    case macparam: chrcmd(s_macro_param_char, chrcode); break;
    case supmark: chrcmd(s_superscript_char, chrcode); break;
    case submark: chrcmd(s_subscript_char, chrcode); break;
    case endv: print(s_end_of_template); break;
    case spacer: chrcmd(s_blank_space, chrcode); break;
    case letter: chrcmd(s_the_letter, chrcode); break;
    case otherchar: chrcmd(s_the_character, chrcode); break;
    case assignglue:
    case assignmuglue:
      // chrcode is a table location: named parameters come first, then the \skip registers, then
      // the \muskip registers. Subtracting the base gives the number, so skipbase + 5 prints as
      // \skip5. The integer and dimension cases below are split the same way.
      if (chrcode < g->skipbase) {
        printskipparam(chrcode - g->gluebase);
      } else if (chrcode < g->muskipbase) {
        printesc(s_skip);
        printint(chrcode - g->skipbase);
      } else {
        printesc(s_muskip);
        printint(chrcode - g->muskipbase);
      }
      break;
    case assigntoks:
      if (chrcode >= g->toksbase) {
        printesc(s_toks);
        printint(chrcode - g->toksbase);
      } else {
        static const strnumber names[] = {s_output,    s_everypar, s_everymath,
                                          s_everydisplay, s_everyhbox, s_everyvbox,
                                          s_everyjob,  s_everycr,  s_errhelp};
        // The names array follows the order of the locations from outputroutineloc on, so offset 1
        // is \everypar.
        integer k = chrcode - g->outputroutineloc;
        printesc(k >= 0 && k < 9 ? names[k] : s_errhelp);
      }
      break;
    case assignint:
      if (chrcode < g->countbase) {
        printparam(chrcode - g->intbase);
      } else {
        printesc(s_count);
        printint(chrcode - g->countbase);
      }
      break;
    case assigndimen:
      if (chrcode < g->scaledbase) {
        printlengthparam(chrcode - g->dimenbase);
      } else {
        printesc(s_dimen);
        printint(chrcode - g->scaledbase);
      }
      break;
    case exspace: printesc(' '); break;
    case italcorr: printesc('/'); break;
    case accentcmd: printesc(s_accent); break;
    case advance: printesc(s_advance); break;
    case afterassignment: printesc(s_afterassignment); break;
    case aftergroup: printesc(s_aftergroup); break;
    case assignfontdimen: printesc(s_fontdimen); break;
    case begingroup: printesc(s_begingroup); break;
    case breakpenalty: printesc(s_penalty); break;
    case charnum: printesc(s_char); break;
    case csname: printesc(s_csname); break;
    case deffont: printesc(s_font); break;
    case delimnum: printesc(s_delimiter); break;
    case divide: printesc(s_divide); break;
    case endcsname: printesc(s_endcsname); break;
    case endgroup: printesc(s_endgroup); break;
    case expandafter: printesc(s_expandafter); break;
    case haligncmd: printesc(s_halign); break;
    case hrule: printesc(s_hrule); break;
    case ignorespaces: printesc(s_ignorespaces); break;
    case insertcmd: printesc(s_insert); break;
    case markcmd: printesc(s_mark); break;
    case mathaccent: printesc(s_mathaccent); break;
    case mathcharnum: printesc(s_mathchar); break;
    case mathchoice: printesc(s_mathchoice); break;
    case multiply: printesc(s_multiply); break;
    case noalign: printesc(s_noalign); break;
    case noboundary: printesc(s_noboundary); break;
    case noexpand: printesc(s_noexpand); break;
    case nonscript: printesc(s_nonscript); break;
    case omit: printesc(s_omit); break;
    case radicalcmd: printesc(s_radical); break;
    case readtocs: printesc(s_read); break;
    case relax: printesc(s_relax); break;
    case setbox: printesc(s_setbox); break;
    case setprevgraf: printesc(s_prevgraf); break;
    case setshape: printesc(s_parshape); break;
    case the: printesc(s_the); break;
    case toksregister: printesc(s_toks); break;
    case vadjust: printesc(s_vadjust); break;
    case valigncmd: printesc(s_valign); break;
    case vcentercmd: printesc(s_vcenter); break;
    case vrule: printesc(s_vrule); break;
    case parend: printesc(s_par); break;
    case input:
      printesc(chrcode == 0 ? s_input : s_endinput);
      break;
    case topbotmark:
      switch (chrcode) {
        case firstmarkcode: printesc(s_firstmark); break;
        case botmarkcode: printesc(s_botmark); break;
        case splitfirstmarkcode: printesc(s_splitfirstmark); break;
        case splitbotmarkcode: printesc(s_splitbotmark); break;
        default: printesc(s_topmark);
      }
      break;
    case registercmd:
      if (chrcode == intval)
        printesc(s_count);
      else if (chrcode == dimenval)
        printesc(s_dimen);
      else if (chrcode == glueval)
        printesc(s_skip);
      else
        printesc(s_muskip);
      break;
    case setaux:
      printesc(chrcode == vmode ? s_prevdepth : s_spacefactor);
      break;
    case setpageint:
      printesc(chrcode == 0 ? s_deadcycles : s_insertpenalties);
      break;
    case setboxdimen:
      if (chrcode == widthoffset)
        printesc(s_wd);
      else if (chrcode == heightoffset)
        printesc(s_ht);
      else
        printesc(s_dp);
      break;
    case lastitem:
      switch (chrcode) {
        case intval: printesc(s_lastpenalty); break;
        case dimenval: printesc(s_lastkern); break;
        case glueval: printesc(s_lastskip); break;
        case inputlinenocode: printesc(s_inputlineno); break;
        default: printesc(s_badness);
      }
      break;
    case convert:
      switch (chrcode) {
        case numbercode: printesc(s_number); break;
        case romannumeralcode: printesc(s_romannumeral); break;
        case stringcode: printesc(s_string); break;
        case meaningcode: printesc(s_meaning); break;
        case fontnamecode: printesc(s_fontname); break;
        default: printesc(s_jobname);
      }
      break;
    case iftest:
      // The names of the conditionals stand in the pool in the order of their codes, so adding the
      // code to s_if finds the name.
      if (chrcode >= ifcharcode && chrcode <= ifcasecode)
        printesc(s_if + chrcode);
      else
        printesc(s_if);
      break;
    case fiorelse:
      if (chrcode == ficode)
        printesc(s_fi);
      else if (chrcode == orcode)
        printesc(s_or);
      else
        printesc(s_else);
      break;
    case tabmark:
      // \span shares this command with the alignment tab; its modifier is a special code, and
      // other values are taken as the tab character.
      if (chrcode == spancode)
        printesc(s_span);
      else
        chrcmd(s_alignment_tab_char, chrcode);
      break;
    case carret:
      printesc(chrcode == crcode ? s_cr : s_crcr);
      break;
    case setpagedimen:
      // Eight names in the pool, from \pagegoal on, match the modifiers 0 to 7.
      if (chrcode >= 0 && chrcode <= 7)
        printesc(s_pagegoal + chrcode);
      else
        printesc(s_pagegoal);
      break;
    case stop:
      printesc(chrcode == 1 ? s_dump : s_end);
      break;
    case hskip:
      switch (chrcode) {
        case 4: printesc(s_hskip); break;
        case 0: printesc(s_hfil); break;
        case 1: printesc(s_hfill); break;
        case 2: printesc(s_hss); break;
        default: printesc(s_hfilneg);
      }
      break;
    case vskip:
      switch (chrcode) {
        case 4: printesc(s_vskip); break;
        case 0: printesc(s_vfil); break;
        case 1: printesc(s_vfill); break;
        case 2: printesc(s_vss); break;
        default: printesc(s_vfilneg);
      }
      break;
    case mskip: printesc(s_mskip); break;
    case kerncmd: printesc(s_kern); break;
    case mkern: printesc(s_mkern); break;
    case hmove:
      printesc(chrcode == 1 ? s_moveleft : s_moveright);
      break;
    case vmove:
      printesc(chrcode == 1 ? s_raise : s_lower);
      break;
    case makebox:
      switch (chrcode) {
        case 0: printesc(s_box); break;
        case 1: printesc(s_copy); break;
        case 2: printesc(s_lastbox); break;
        case 3: printesc(s_vsplit); break;
        case 4: printesc(s_vtop); break;
        // The modifier of \vbox is 4 plus the mode of its contents. \hbox is built in the same way
        // from horizontal mode and falls to the default.
        case 4 + vmode: printesc(s_vbox); break;
        default: printesc(s_hbox);
      }
      break;
    case leadership:
      if (chrcode == aleaders)
        printesc(s_leaders);
      else if (chrcode == cleaders)
        printesc(s_cleaders);
      else if (chrcode == xleaders)
        printesc(s_xleaders);
      else
        printesc(s_shipout);
      break;
    case startpar:
      printesc(chrcode == 0 ? s_noindent : s_indent);
      break;
    case removeitem:
      if (chrcode == gluenode)
        printesc(s_unskip);
      else if (chrcode == kernnode)
        printesc(s_unkern);
      else
        printesc(s_unpenalty);
      break;
    case unhbox:
      printesc(chrcode == 1 ? s_unhcopy : s_unhbox);
      break;
    case unvbox:
      printesc(chrcode == 1 ? s_unvcopy : s_unvbox);
      break;
    case discretionary:
      if (chrcode == 1)
        printesc('-');
      else
        printesc(s_discretionary);
      break;
    case eqno:
      printesc(chrcode == 1 ? s_leqno : s_eqno);
      break;
    case mathcomp:
      switch (chrcode) {
        case ordnoad: printesc(s_mathord); break;
        case opnoad: printesc(s_mathop); break;
        case binnoad: printesc(s_mathbin); break;
        case relnoad: printesc(s_mathrel); break;
        case opennoad: printesc(s_mathopen); break;
        case closenoad: printesc(s_mathclose); break;
        case punctnoad: printesc(s_mathpunct); break;
        case innernoad: printesc(s_mathinner); break;
        case undernoad: printesc(s_underline); break;
        default: printesc(s_overline);
      }
      break;
    case limitswitch:
      if (chrcode == limits)
        printesc(s_limits);
      else if (chrcode == nolimits)
        printesc(s_nolimits);
      else
        printesc(s_displaylimits);
      break;
    case mathstyle: printstyle(chrcode); break;
    case above:
      switch (chrcode) {
        case 1: printesc(s_over); break;
        case 2: printesc(s_atop); break;
        case 3: printesc(s_abovewithdelims); break;
        case 4: printesc(s_overwithdelims); break;
        case 5: printesc(s_atopwithdelims); break;
        default: printesc(s_above);
      }
      break;
    case leftright:
      printesc(chrcode == leftnoad ? s_left : s_right);
      break;
    case prefix:
      if (chrcode == 1)
        printesc(s_long);
      else if (chrcode == 2)
        printesc(s_outer);
      else
        printesc(s_global);
      break;
    case def:
      switch (chrcode) {
        case 0: printesc(s_def); break;
        case 1: printesc(s_gdef); break;
        case 2: printesc(s_edef); break;
        default: printesc(s_xdef);
      }
      break;
    case let:
      printesc(chrcode != 0 ? s_futurelet : s_let);
      break;
    case shorthanddef:
      switch (chrcode) {
        case 0: printesc(s_chardef); break;
        case 1: printesc(s_mathchardef); break;
        case 2: printesc(s_countdef); break;
        case 3: printesc(s_dimendef); break;
        case 4: printesc(s_skipdef); break;
        case 5: printesc(s_muskipdef); break;
        default: printesc(s_toksdef);
      }
      break;
    case chargiven:
      // The code is shown in hexadecimal, so a \chardef name for 65 prints as \char"41.
      printesc(s_char);
      printhex(chrcode);
      break;
    case mathgiven:
      printesc(s_mathchar);
      printhex(chrcode);
      break;
    case defcode:
      // The modifier is the start of the code table that the command changes, so it is compared
      // with the table bases.
      if (chrcode == g->catcodebase)
        printesc(s_catcode);
      else if (chrcode == g->mathcodebase)
        printesc(s_mathcode);
      else if (chrcode == g->lccodebase)
        printesc(s_lccode);
      else if (chrcode == g->uccodebase)
        printesc(s_uccode);
      else if (chrcode == g->sfcodebase)
        printesc(s_sfcode);
      else
        printesc(s_delcode);
      break;
    case deffamily: printsize(chrcode - g->mathfontbase); break;
    case hyphdata:
      printesc(chrcode == 1 ? s_patterns : s_hyphenation);
      break;
    case assignfontint:
      printesc(chrcode == 0 ? s_hyphenchar : s_skewchar);
      break;
    case setfont:
      print(s_select_font);
      slowprint(g->fontname[chrcode]);
      // The size is added only when the font is not loaded at its design size.
      if (g->fontsize[chrcode] != g->fontdsize[chrcode]) {
        print(s_at_space);
        printscaled(g->fontsize[chrcode]);
        print(s_pt);
      }
      break;
    case setinteraction:
      switch (chrcode) {
        case batchmode: printesc(s_batchmode); break;
        case nonstopmode: printesc(s_nonstopmode); break;
        case scrollmode: printesc(s_scrollmode); break;
        default: printesc(s_errorstopmode);
      }
      break;
    case instream:
      printesc(chrcode == 0 ? s_closein : s_openin);
      break;
    case message:
      printesc(chrcode == 0 ? s_message : s_errmessage);
      break;
    case caseshift:
      printesc(chrcode == g->lccodebase ? s_lowercase : s_uppercase);
      break;
    case xray:
      switch (chrcode) {
        case 1: printesc(s_showbox); break;
        case 2: printesc(s_showthe); break;
        case 3: printesc(s_showlists); break;
        default: printesc(s_show);
      }
      break;
    case undefinedcs: print(s_undefined); break;
    case call: print(s_macro); break;
    case longcall: printesc(s_long_macro); break;
    case outercall: printesc(s_outer_macro); break;
    case longoutercall:
      printesc(s_long);
      printesc(s_outer_macro);
      break;
    case endtemplate: printesc(s_outer_endtemplate); break;
    case extension:
      // Four of the modifiers are the subtypes of the nodes these commands make; 4 and 5 are
      // written as numbers because they name commands and not nodes.
      switch (chrcode) {
        case opennode: printesc(s_openout); break;
        case writenode: printesc(s_write); break;
        case closenode: printesc(s_closeout); break;
        case specialnode: printesc(s_special); break;
        case 4: printesc(s_immediate); break;
        case 5: printesc(s_setlanguage); break;
        default: print(s_unknown_extension);
      }
      break;
    default:
      print(s_unknown_command_code);
  }
}

void printmeaning() {
  printcmdchr(g->curcmd, g->curchr);
  // From call on, the commands are macros and the modifier points to a token list, which is shown
  // on a line of its own. For a mark the modifier is an index into curmark, whose entry holds the
  // list.
  if (g->curcmd >= call) {
    printchar(':');
    println();
    TeXProcs::tokenshow(g->curchr);
  } else if (g->curcmd == topbotmark) {
    printchar(':');
    println();
    TeXProcs::tokenshow(g->curmark[g->curchr]);
  }
}

}  // namespace TeXPrint
