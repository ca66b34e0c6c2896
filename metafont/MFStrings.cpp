/*
 * Builds and handles the string pool, one flat character array in which string s runs from
 * strstart[s] up to strstart[s + 1]. Characters gather at poolptr until makestring closes them off
 * under the next number, so strings lie in the order they were made and only the topmost can give
 * its room back. getstringsstarted fills the pool at the start of a run, first with the character
 * strings and then with the lines of the pool file.
 */
#include "metafont/MFStrings.h"

#include <cctype>

#include "metafont/MFPool.h"
#include "metafont/MFPrint.h"
#include "mfhost/MFFiles.h"
#include "mfhost/MFHost.h"

namespace MFStrings {

namespace {

using MFGlobals::g;
namespace S = MFPool::S;

constexpr const char* kPoolName = "mf.pool";
constexpr const char* kNoPool = "! I can't read mf.pool; bad path?";
constexpr const char* kNoCheckSum = "! mf.pool has no check sum.";
constexpr const char* kNotNineDigits = "! mf.pool check sum doesn't have nine digits.";
constexpr const char* kMismatch = "! mf.pool doesn't match; tangle me again (or fix the path).";
constexpr const char* kNotTwoDigits = "! mf.pool line doesn't begin with two digits.";
constexpr const char* kPoolTooSmall = "! You have to increase pool_size.";
constexpr int kCheckSumDigits = 9;

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// The next character of the pool file, or -1 at its end.
int Next() { return std::getc(MFFiles::poolfile); }

// Skips the rest of a line and its line end (CR, LF or CR LF).
void SkipLine() {
  for (;;) {
    int c = Next();
    if (c == EOF || c == '\n') return;
    if (c == '\r') {
      int d = Next();
      // A lone CR is a whole line end, so the character read after it opens the next line and goes
      // back.
      if (d != '\n' && d != EOF) std::ungetc(d, MFFiles::poolfile);
      return;
    }
  }
}

bool PoolFailure(const char* message) {
  MFHost::Msg("%s\n", message);
  MFFiles::aclose(MFFiles::poolfile);
  return false;
}

// The printable form of character k: itself, or ^^ and a letter or two
// hexadecimal digits.
void MakeCharacterString(int k) {
  if (k >= ' ' && k < 127) {
    appendchar(uint8_t(k));
  } else {
    appendchar('^');
    appendchar('^');
    // Code 13 becomes ^^M (13 + 64 = 77), 127 becomes ^^? (127 - 64 = 63) and 200 becomes ^^c8 (12
    // and 8).
    if (k < 64) {
      appendchar(uint8_t(k + 64));
    } else if (k < 128) {
      appendchar(uint8_t(k - 64));
    } else {
      const char* hex = "0123456789abcdef";
      appendchar(uint8_t(hex[k / 16]));
      appendchar(uint8_t(hex[k % 16]));
    }
  }
  g->strref[makestring()] = MFGlobals::maxstrref;
}

}  // namespace

void strroom(int32_t l) {
  // The size test is needed only past the high-water mark, since room up to maxpoolptr was already
  // granted.
  if (g->poolptr + l > g->maxpoolptr) {
    if (g->poolptr + l > g->poolsize) MFPrint::overflow(S::poolsize, g->poolsize - g->initpoolptr);
    g->maxpoolptr = g->poolptr + l;
  }
}

strnumber makestring() {
  if (g->strptr == g->maxstrptr) {
    if (g->strptr == g->maxstrings)
      MFPrint::overflow(S::numberofstrings, g->maxstrings - g->initstrptr);
    ++g->maxstrptr;
  }
  g->strref[g->strptr] = 1;
  ++g->strptr;
  g->strstart[g->strptr] = g->poolptr;
  return g->strptr - 1;
}

// A string below the top is only marked with count 0; its room comes back when the strings above
// it go. With 302 on top and 301 already marked, flushing 302 steps strptr down past both.
void flushstring(strnumber s) {
  if (s < g->strptr - 1) {
    g->strref[s] = 0;
  } else {
    do --g->strptr;
    while (g->strref[g->strptr - 1] == 0);
  }
  g->poolptr = g->strstart[g->strptr];
}

// Only the length of s bounds the test, so buffer text that merely begins with s matches too.
bool streqbuf(strnumber s, int32_t k) {
  for (int32_t j = g->strstart[s]; j < g->strstart[s + 1]; ++j, ++k)
    if (g->strpool[j] != g->buffer[k]) return false;
  return true;
}

int32_t strvsstr(strnumber s, strnumber t) {
  int32_t ls = length(s), lt = length(t);
  int32_t n = ls < lt ? ls : lt;
  int32_t j = g->strstart[s], k = g->strstart[t];
  for (; n > 0; --n, ++j, ++k)
    if (g->strpool[j] != g->strpool[k]) return int32_t(g->strpool[j]) - int32_t(g->strpool[k]);
  return ls - lt;
}

bool getstringsstarted() {
  g->poolptr = g->strptr = g->maxpoolptr = g->maxstrptr = 0;
  g->strstart[0] = 0;
  for (int k = 0; k < 256; ++k) MakeCharacterString(k);
  MFFiles::SetNameOfFile(kPoolName);
  if (!MFFiles::open_input(MFFiles::poolfile, MFFiles::kPoolType, "r")) {
    MFHost::Msg("%s\n", kNoPool);
    return false;
  }
  for (;;) {
    int m = Next();
    int n = m == EOF ? EOF : Next();
    if (m == EOF || n == EOF) return PoolFailure(kNoCheckSum);
    if (m == '*') {
      int32_t a = 0;
      int c = n;
      for (int k = 0; k < kCheckSumDigits; ++k) {
        if (k > 0) c = Next();
        if (!IsDigit(c)) return PoolFailure(kNotNineDigits);
        a = 10 * a + (c - '0');
      }
      if (a != MFPool::kCheckSum) return PoolFailure(kMismatch);
      MFFiles::aclose(MFFiles::poolfile);
      return true;
    }
    if (!IsDigit(m) || !IsDigit(n)) return PoolFailure(kNotTwoDigits);
    int32_t l = 10 * (m - '0') + (n - '0');
    // The line's characters must fit and still leave stringvacancies free places.
    if (g->poolptr + l + g->stringvacancies > g->poolsize) return PoolFailure(kPoolTooSmall);
    for (int32_t k = 0; k < l; ++k) {
      // A line shorter than its count is filled out with blanks.
      if (MFFiles::eoln(MFFiles::poolfile)) {
        appendchar(' ');
      } else {
        appendchar(uint8_t(Next()));
      }
    }
    SkipLine();
    g->strref[makestring()] = MFGlobals::maxstrref;
  }
}

}  // namespace MFStrings
