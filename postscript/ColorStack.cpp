/*
 * Keeps the colour stack and the per-page colour records, and writes colours as PostScript
 * commands. bopcolor files the stack and background under the page's position in the DVI file when
 * it first meets the page, and takes them from there at later readings. It and popcolor read the
 * top of the stack, so a bottom colour must have been pushed before either is called.
 */
#include "postscript/ColorStack.h"

#include <cstdio>

#include "postscript/DVIInput.h"
#include "postscript/PSCommands.h"
#include "support/TermIO.h"

namespace ColorStack {

using DVIPS::State;
using PSCommands::cmdout;

namespace {

// The signed cast makes bytes from 128 up negative, so they separate words too, whatever the sign
// of plain char.
bool blank(char c) { return static_cast<signed char>(c) <= 32; }

// The words of a colour text.
std::vector<std::string> words(const std::string& spec) {
  std::vector<std::string> out;
  for (size_t pos = 0; pos < spec.size();) {
    while (pos < spec.size() && blank(spec[pos])) ++pos;
    size_t end = pos;
    while (end < spec.size() && !blank(spec[end])) ++end;
    if (end > pos) out.push_back(spec.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

size_t stacktext(const std::vector<std::string>& stack) {
  size_t n = 0;
  for (const std::string& e : stack) n += e.size() + 1;
  return n;
}

}  // namespace

void colorcmdout(State& s, const std::string& spec) {
  size_t start = 0;
  while (start < spec.size() && blank(spec[start])) ++start;
  if (start < spec.size() && spec[start] == '"') {
    for (const std::string& w : words(spec.substr(start + 1))) cmdout(s, w.c_str());
    return;
  }
  std::vector<std::string> w = words(spec);
  if (w.empty()) return;
  // Operands come before their operator in PostScript, so the first word is written last.
  for (size_t i = 1; i < w.size(); ++i) cmdout(s, w[i].c_str());
  cmdout(s, (w.size() > 1 ? "TeXcolor" + w[0] : w[0]).c_str());
}

void pushcolor(State& s, const std::string& spec, bool output) {
  if (stacktext(s.cstack) + spec.size() + 1 > kStackSpace) DVIPS::error(s, "! out of color stack space");
  s.cstack.push_back(spec);
  if (output) colorcmdout(s, spec);
}

void popcolor(State& s, bool output) {
  // The bottom colour is never removed; one pop too many just selects it again.
  if (s.cstack.size() > 1) s.cstack.pop_back();
  if (output) colorcmdout(s, s.cstack.back());
}

void resetcolorstack(State& s, const std::string& spec, bool output) {
  // The warning is kept to calls without output, so writing the page does not repeat it.
  if (s.cstack.size() > 1 && !output) {
    TermIO::WriteString("You've mistakenly made a global color change ");
    TermIO::WriteString(DVIPS::format("to %s within nested colors\n", spec.c_str()));
    TermIO::WriteString(DVIPS::format("on page %d. Will try to recover.\n", s.pagenumber));
  }
  s.cstack.clear();
  pushcolor(s, spec, output);
}

void background(State& s, const std::string& spec) {
  if (spec.size() > kMaxBackground) {
    DVIPS::error(s, " color name too long; ignored");
    return;
  }
  auto page = s.colorpages.find(s.colorpage);
  // Only recorded here; bopcolor does the painting when it meets the page again on output.
  if (page != s.colorpages.end()) page->second.background = spec;
}

void bopcolor(State& s, bool output) {
  long pos = DVIInput::tell(s);
  auto page = s.colorpages.find(pos);
  if (page == s.colorpages.end()) {
    auto last = s.colorpages.find(s.colorpage);
    // A new page takes over the background of the page read before it, so this lookup must come
    // before colorpage changes.
    std::string bg = last != s.colorpages.end() ? last->second.background : std::string();
    s.colorpages[pos] = {s.cstack, bg};
    s.colorpage = pos;
    if (!output) return;
  } else {
    s.cstack = page->second.stack;
    s.colorpage = pos;
    if (!output) return;
    const std::string& bg = page->second.background;
    if (!bg.empty() && bg != "White") {
      // The gsave and grestore keep the background's colour and path from reaching the page's own
      // marks.
      cmdout(s, "gsave");
      colorcmdout(s, bg);
      cmdout(s, "clippath");
      cmdout(s, "fill");
      cmdout(s, "grestore");
    }
  }
  if (s.cstack.back() != "Black") colorcmdout(s, s.cstack.back());
}

}  // namespace ColorStack
