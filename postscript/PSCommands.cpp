/*
 * Writes page content while mirroring in State what the interpreter knows: its position (rhh,
 * rvv), its last move, font and rule size. drawchar first brings the position up to date through
 * hvpos, then changes the font if needed, then adds the character to strbuffer, so neighbouring
 * characters share one string. Tokens go out through cmdout, which first shows a pending string;
 * linepos and lastspecial decide on blanks and line ends.
 */
#include "postscript/PSCommands.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "postscript/Download.h"
#include "postscript/PSOutput.h"

namespace PSCommands {

using DVIPS::State;

namespace {

// A command never starts beyond this column unless it follows a token end.
constexpr int kLastCommandColumn = 52;
// The pending string is ended before it passes this many characters.
constexpr int kStringLimit = 66;
// A string is put on a new line when it would reach this column.
constexpr int kStringColumn = 70;
constexpr int kHexColumn = 70;
// Moves of fewer than this many pixels after a string take one letter.
constexpr int kShortMove = 5;

void put(State& s, char ch) {
  PSOutput::PutPS(s, ch);
  if (ch == '\n')
    s.linepos = 0;
  else
    ++s.linepos;
}

void lineend(State& s) {
  put(s, '\n');
  s.lastspecial = true;
}

// One letter written directly after a string: no blank is needed.
void letterafterstring(State& s, char letter) {
  if (s.linepos + 2 > kLineLength) lineend(s);
  put(s, letter);
  s.lastspecial = false;
}

}  // namespace

void cmdout(State& s, const char* cmd) {
  if (s.instring > 0) flushstring(s);
  int len = static_cast<int>(std::strlen(cmd));
  // At column 51 a token of 20 characters still fits, since 71 is below 72, and with its blank
  // fills the line exactly. From column 52 on a token that needs a blank starts a new line, while
  // one after a string may still follow directly.
  if ((!s.lastspecial && s.linepos >= kLastCommandColumn) || s.linepos + len >= kLineLength)
    lineend(s);
  else if (!s.lastspecial)
    put(s, ' ');
  for (int i = 0; i < len; ++i) put(s, cmd[i]);
  s.lastspecial = false;
}

void numout(State& s, int32_t n) {
  char buf[16];
  auto end = std::to_chars(buf, buf + sizeof buf - 1, n).ptr;
  *end = '\0';
  cmdout(s, buf);
}

void doubleout(State& s, double x) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%g", x);
  cmdout(s, buf);
}

void floatout(State& s, double x) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(static_cast<float>(x)));
  cmdout(s, buf);
}

void nlcmdout(State& s, const char* cmd) {
  newline(s);
  cmdout(s, cmd);
  newline(s);
}

void newline(State& s) {
  if (s.linepos != 0) put(s, '\n');
  s.lastspecial = true;
}

void specialout(State& s, char ch) {
  if (s.linepos >= kLineLength) put(s, '\n');
  put(s, ch);
  s.lastspecial = true;
}

void mhexout(State& s, const unsigned char* p, int64_t count) {
  static const char kHex[] = "0123456789ABCDEF";
  while (count > 0) {
    // Leaves room for at least one digit pair. At column 71 the count below would be 0 and the
    // loop would not advance.
    if (s.linepos > kHexColumn) put(s, '\n');
    int64_t k = (kLineLength - s.linepos) / 2;
    if (k > count) k = count;
    for (int64_t i = 0; i < k; ++i, ++p) {
      PSOutput::PutPS(s, kHex[*p >> 4]);
      PSOutput::PutPS(s, kHex[*p & 15]);
    }
    s.linepos = static_cast<int16_t>(s.linepos + 2 * k);
    count -= k;
  }
}

void scout(State& s, unsigned char ch) {
  // The test comes before the character is added, so a string of 66 can grow to 70 by an octal
  // escape such as \012, and snprintf puts a zero byte after it.
  if (s.instring > kStringLimit) flushstring(s);
  char* b = s.strbuffer + s.instring;
  // Printable characters but the string's three specials stand as they are.
  if (ch > ')' && ch < 127 && ch != '\\') [[likely]] {
    b[0] = static_cast<char>(ch);
    s.instring += 1;
  } else if (ch < 32 || ch == '%' || ch >= 127) {
    std::snprintf(b, 5, "\\%03o", ch);
    s.instring += 4;
  } else if (ch == '(' || ch == ')' || ch == '\\') {
    b[0] = '\\';
    b[1] = static_cast<char>(ch);
    s.instring += 2;
  } else {
    b[0] = static_cast<char>(ch);
    s.instring += 1;
  }
}

void stringend(State& s) {
  // A string that stays on the line ends at column 71 at the latest, both parentheses included.
  if (s.linepos + s.instring >= kStringColumn) put(s, '\n');
  // The string's escapes leave no line end inside it: one write, and the
  // column moves by its length.
  char buf[sizeof s.strbuffer + 2];
  buf[0] = '(';
  std::memcpy(buf + 1, s.strbuffer, static_cast<size_t>(s.instring));
  buf[s.instring + 1] = ')';
  PSOutput::PutBytesPS(s, buf, static_cast<size_t>(s.instring) + 2);
  s.linepos = static_cast<int16_t>(s.linepos + s.instring + 2);
  s.lastspecial = true;
  s.instring = 0;
}

void flushstring(State& s) {
  stringend(s);
  letterafterstring(s, 'p');
}

// A pending string is ended first, because its move command also shows it. For a horizontal move
// after a string, a distance of -4 to 4 takes a letter from l to t; one within 4 of lastmove takes
// c to k, so with lastmove 20 a move of 22 writes i and makes lastmove 22. Other distances are
// written out before b.
void hvpos(State& s) {
  const int32_t h = s.hh, v = s.vv;
  if (v != s.rvv) {
    if (s.instring > 0) {
      stringend(s);
      numout(s, h);
      numout(s, v);
      cmdout(s, "y");
    } else if (h != s.rhh) {
      numout(s, h);
      numout(s, v);
      cmdout(s, "a");
    } else {
      numout(s, static_cast<int32_t>(static_cast<uint32_t>(v) - static_cast<uint32_t>(s.rvv)));
      cmdout(s, "x");
    }
    s.rvv = v;
  } else if (h != s.rhh) {
    if (s.instring > 0) {
      stringend(s);
      int64_t delta = static_cast<int64_t>(h) - s.rhh;
      if (delta > -kShortMove && delta < kShortMove) {
        letterafterstring(s, static_cast<char>('p' + delta));
      } else if (delta - s.lastmove > -kShortMove && delta - s.lastmove < kShortMove) {
        letterafterstring(s, static_cast<char>('g' + delta - s.lastmove));
        s.lastmove = static_cast<int32_t>(delta);
      } else {
        numout(s, static_cast<int32_t>(delta));
        cmdout(s, "b");
        s.lastmove = static_cast<int32_t>(delta);
      }
    } else {
      numout(s, static_cast<int32_t>(static_cast<uint32_t>(h) - static_cast<uint32_t>(s.rhh)));
      cmdout(s, "w");
    }
  }
  s.rhh = h;
}

namespace {

[[gnu::noinline]] void changefont(State& s, int fontnum) {
  // The pending characters belong to the old font and must be shown before the new one is
  // selected.
  if (s.instring > 0) flushstring(s);
  cmdout(s, Download::makepsname(fontnum).c_str());
  s.lastfont = fontnum;
}

}  // namespace

void drawchar(State& s, const DVIPS::chardesc& c, int code) {
  hvpos(s);
  int fontnum = s.curfnt ? s.curfnt->sectionnum : 0;
  if (fontnum != s.lastfont) changefont(s, fontnum);
  scout(s, static_cast<unsigned char>(code));
  // Showing the character moves the interpreter by its width. A next character that starts exactly
  // there needs no move and joins the same string.
  s.rhh = static_cast<int32_t>(static_cast<uint32_t>(s.hh) + static_cast<uint32_t>(c.pixelwidth));
}

void drawrule(State& s, int32_t w, int32_t h) {
  numout(s, s.hh);
  numout(s, s.vv);
  // A rule of the same size as the last one leaves out its two numbers.
  if (w == s.rulex && h == s.ruley) {
    cmdout(s, "V");
  } else {
    numout(s, w);
    numout(s, h);
    cmdout(s, "v");
    s.rulex = w;
    s.ruley = h;
  }
}

void fontout(State& s, int n) {
  if (s.instring > 0) flushstring(s);
  cmdout(s, Download::makepsname(n).c_str());
}

}  // namespace PSCommands
