#include "webapp/KxwebPlain.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "platform/MacRoman.h"

namespace KxwebPlain {

namespace {

// Commands tth sets itself, wrongly or by name, that the format's
// definitions for tth give under the name with "kx" in front.
constexpr std::string_view kRenamed[] = {"mp",   "oslash", "simeq",  "imath",  "star",
                                         "updownarrow", "Updownarrow", "catcode", "above",
                                         "root", "headline"};
// Registers that a number follows.
constexpr std::string_view kNumbered[] = {"count", "dimen", "skip", "muskip", "toks", "box"};
// Commands whose first argument is a stream number or a name for one.
constexpr std::string_view kStreams[] = {"write", "openout", "closeout"};

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

template <size_t N>
bool OneOf(std::string_view word, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

// The code point at `at` and its length in bytes; a byte that starts no
// well-formed sequence is its own value, of length 1.
uint32_t Decode(std::string_view s, size_t at, size_t& length) {
  const uint8_t c = uint8_t(s[at]);
  length = 1;
  if (c < 0x80) return c;
  const size_t more = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
  if (more == 0) return c;
  uint32_t cp = c & (0x3F >> more);
  for (size_t k = 1; k <= more; ++k) {
    if (at + k >= s.size() || (uint8_t(s[at + k]) & 0xC0) != 0x80) return c;
    cp = (cp << 6) | (uint8_t(s[at + k]) & 0x3F);
  }
  length = more + 1;
  return cp;
}

// Latin Extended-A pairs: in these ranges the capital is the even code
// point, in the others (U+0139-U+0148, U+0179-U+017E) the odd one.
bool EvenCapital(uint32_t cp) {
  return (cp >= 0x100 && cp <= 0x12F) || (cp >= 0x132 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177);
}
bool OddCapital(uint32_t cp) { return (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E); }

uint32_t Upper(uint32_t cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 0x20;
  if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 0x20;
  if (cp == 0xFF) return 0x178;
  if (cp == 0x131) return 'I';
  if (EvenCapital(cp) && cp % 2 == 1) return cp - 1;
  if (OddCapital(cp) && cp % 2 == 0) return cp - 1;
  if (cp == 0x3C2) return 0x3A3;  // final sigma
  if (cp >= 0x3B1 && cp <= 0x3C9) return cp - 0x20;
  if (cp >= 0x430 && cp <= 0x44F) return cp - 0x20;
  if (cp >= 0x450 && cp <= 0x45F) return cp - 0x50;
  return cp;
}

uint32_t Lower(uint32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 0x20;
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20;
  if (cp == 0x178) return 0xFF;
  if (cp == 0x130) return 'i';
  if (EvenCapital(cp) && cp % 2 == 0) return cp + 1;
  if (OddCapital(cp) && cp % 2 == 1) return cp + 1;
  if (cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2) return cp + 0x20;
  if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;
  if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;
  return cp;
}

class Rewriter {
 public:
  explicit Rewriter(std::string_view text) : in_(text) { out_.reserve(text.size() + text.size() / 16); }

  std::string Run() {
    while (at_ < in_.size()) {
      const char c = in_[at_];
      if (c == '%') {
        Comment();
      } else if (c == '\\' && at_ + 1 < in_.size()) {
        Command();
      } else {
        out_ += c;
        ++at_;
      }
    }
    return std::move(out_);
  }

 private:
  void Comment() {
    size_t end = in_.find('\n', at_);
    if (end == std::string_view::npos) end = in_.size();
    out_.append(in_.substr(at_, end - at_));
    at_ = end;
  }

  // The control word at `from` (just after its backslash), or empty.
  std::string_view WordAt(size_t from) const {
    size_t end = from;
    while (end < in_.size() && IsLetter(in_[end])) ++end;
    return in_.substr(from, end - from);
  }

  size_t SkipBlanks(size_t from) const {
    while (from < in_.size() && (in_[from] == ' ' || in_[from] == '\t')) ++from;
    return from;
  }

  void Command() {
    const std::string_view word = WordAt(at_ + 1);
    if (word.empty()) {
      // A control symbol: \= is the macron accent.
      if (in_[at_ + 1] == '=') {
        out_ += "\\kxmacron ";
      } else {
        out_.append(in_.substr(at_, 2));
      }
      at_ += 2;
      return;
    }
    const size_t after = at_ + 1 + word.size();
    if (word == "beginlist") ++listDepth_;
    if (word == "endlist" && listDepth_ > 0) --listDepth_;
    std::string name(word);
    if (OneOf(word, kRenamed) || (word == "item" && after < in_.size() && in_[after] == '[') ||
        (word == "itemitem" && listDepth_ > 0))
      name = "kx" + name;
    out_ += '\\';
    out_ += name;
    at_ = after;
    if (word == "showthe") ShowThe();
    if (OneOf(word, kStreams)) StreamNumber();
    if (word == "uppercase" || word == "lowercase") CaseChange(word == "uppercase");
    if (word == "csname") CSName();
  }

  // \showthe\count0: the register and its number are read by a command
  // that takes a number.
  void ShowThe() {
    size_t p = SkipBlanks(at_);
    if (p >= in_.size() || in_[p] != '\\') return;
    std::string_view reg = WordAt(p + 1);
    if (!OneOf(reg, kNumbered)) return;
    out_.resize(out_.size() - std::string_view("showthe").size());
    out_ += "kxshowthenumbered ";
    at_ = p + 1 + reg.size();
  }

  // \write16, \write -1: the number goes.
  void StreamNumber() {
    size_t p = SkipBlanks(at_);
    size_t digits = p < in_.size() && in_[p] == '-' ? p + 1 : p;
    size_t end = digits;
    while (end < in_.size() && in_[end] >= '0' && in_[end] <= '9') ++end;
    if (end == digits) return;
    out_ += "\\kxnowhere ";
    at_ = end;
  }

  // \uppercase{text} of text without commands or groups.
  void CaseChange(bool upper) {
    size_t open = SkipBlanks(at_);
    if (open >= in_.size() || in_[open] != '{') return;
    size_t close = in_.find_first_of("{}\\%", open + 1);
    if (close == std::string_view::npos || in_[close] != '}') return;
    out_.append(in_.substr(at_, open + 1 - at_));
    out_ += ChangeCase(in_.substr(open + 1, close - open - 1), upper);
    at_ = close;
  }

  // The name of \csname ... \endcsname in ASCII letters.
  void CSName() {
    constexpr std::string_view kEnd = "\\endcsname", kBytesOf = "\\bytesof";
    const size_t end = in_.find(kEnd, at_);
    if (end == std::string_view::npos) return;
    const std::string_view name = in_.substr(at_, end - at_);
    // The name's first letter must not join the command's.
    if (!name.empty() && name.front() != ' ') out_ += ' ';
    int groups = 0;  // the open groups of \bytesof
    for (size_t k = 0; k < name.size();) {
      const size_t next = k + kBytesOf.size();
      if (name.substr(k, kBytesOf.size()) == kBytesOf && (next == name.size() || !IsLetter(name[next]))) {
        k = next;
        while (k < name.size() && (name[k] == ' ' || name[k] == '\t')) ++k;
        if (k < name.size() && name[k] == '{') {
          ++groups;
          ++k;
        }
        continue;
      }
      const uint8_t c = uint8_t(name[k++]);
      if (c == '}' && groups > 0) {
        --groups;
      } else if (c >= 0x80) {
        out_ += 'X';
        out_ += char('a' + (c >> 4));
        out_ += char('a' + (c & 0xF));
      } else {
        out_ += char(c);
      }
    }
    at_ = end;
  }

  std::string_view in_;
  std::string out_;
  size_t at_ = 0;
  int listDepth_ = 0;
};

}  // namespace

std::string ChangeCase(std::string_view text, bool upper) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    size_t length;
    const uint32_t cp = Decode(text, at, length);
    if (length == 1 && cp >= 0x80) {
      out += text[at];  // a byte that is no UTF-8
    } else if (upper && cp == 0xDF) {
      out += "SS";
    } else {
      Platform::AppendUTF8(out, upper ? Upper(cp) : Lower(cp));
    }
    at += length;
  }
  return out;
}

std::string ForTtH(std::string_view text) { return Rewriter(text).Run(); }

}  // namespace KxwebPlain
