#include "support/TermIO.h"

#include <deque>

#include "platform/Events.h"
#include "platform/Frontend.h"
#include "platform/System.h"
#include "support/LowLevel.h"

namespace TermIO {

namespace {

constexpr char kCR = 13;
constexpr char kLF = 10;

bool initialised = false;
std::vector<std::string> lines;
std::string current;
std::deque<char> typed;  // the rest of the last typed line

void CompleteLine() {
  Platform::CurrentFrontend().TerminalText(current, false);
  if (lines.size() >= kMaxLines) lines.clear();
  lines.push_back(current);
  current.clear();
}

// The typing loop: collects one line from key events.
bool ReadLine() {
  LowLevel::interrupted = false;
  Platform::CurrentFrontend().TerminalText(current, true);
  size_t readlen = 0;
  for (;;) {
    Platform::EventRecord ev;
    if (!Platform::GetNextEvent(Platform::keyDownMask | Platform::autoKeyMask, ev)) {
      Platform::CurrentFrontend().SupplyLine();
      continue;
    }
    uint8_t c = Platform::CharOf(ev);
    if (Platform::IsCommandPeriod(ev) || c == Platform::kEscapeChar) {
      LowLevel::interrupted = true;
      typed.clear();
      return false;
    }
    if (ev.modifiers & Platform::cmdKey) continue;
    if (c == Platform::kReturnChar || c == Platform::kEnterChar) {
      std::string line = current.substr(current.size() - readlen);
      Write(kCR);
      typed.assign(line.begin(), line.end());
      typed.push_back(kCR);
      return true;
    }
    if (c == Platform::kBackspaceChar) {
      if (readlen > 0) {
        current.pop_back();
        --readlen;
      }
    } else if (c >= 32 && c != 127) {
      if (current.size() < kMaxLineChars - 2) {
        current += char(c);
        ++readlen;
      } else {
        Platform::SysBeep(1);
      }
    }
  }
}

}  // namespace

void Init() {
  if (initialised) return;
  initialised = true;
  LowLevel::Init();
}

void Write(char ch) {
  if (ch == kCR || ch == kLF) {
    CompleteLine();
    return;
  }
  if (current.size() >= kMaxLineChars) CompleteLine();
  current += ch;
}

void WriteLn() { Write(kCR); }

void WriteString(std::string_view s) {
  for (char c : s) {
    if (c == '\0') break;
    Write(c);
  }
}

void WriteStrPtr(const char* p) {
  if (p) WriteString(p);
}

void WriteLongInt(int32_t n) { WriteString(std::to_string(n)); }
void WriteLongCard(uint32_t n) { WriteString(std::to_string(n)); }

void WritePath(std::string_view path) {
  size_t z = path.find('\0');
  if (z != std::string_view::npos) path = path.substr(0, z);
  bool quote = path.find(' ') != std::string_view::npos;
  if (quote) Write('"');
  WriteString(path);
  if (quote) Write('"');
}

void WritePathPtr(const char* p) {
  if (p) WritePath(std::string_view(p).substr(0, 4096));
}

bool Read(char& ch) {
  if (typed.empty() && !ReadLine()) return false;
  ch = typed.front();
  typed.pop_front();
  return true;
}

void ReadInt(int16_t& n) {
  int32_t value = 0;
  bool negative = false;
  char ch;
  while (Read(ch) && ch != kCR) {
    if (ch >= '0' && ch <= '9')
      value = value * 10 + (ch - '0');
    else if (ch == '-')
      negative = !negative;
  }
  n = int16_t(negative ? -value : value);
}

bool Stopped() { return LowLevel::Poll(); }

int16_t CharsOnLine() { return int16_t(current.size()); }

const std::vector<std::string>& Lines() { return lines; }
const std::string& CurrentLine() { return current; }

std::string Contents() {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out + current;
}

void ClearTerm() {
  lines.clear();
  current.clear();
}

}  // namespace TermIO
