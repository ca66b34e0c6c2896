#include "postscript/Hypertext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/Maths.h"
#include "platform/SafeOutput.h"
#include "postscript/PSCommands.h"
#include "postscript/PSOutput.h"
#include "postscript/Prescan.h"
#include "support/SpecialSyntax.h"
#include "support/TermIO.h"

namespace Hypertext {

namespace Maths = Platform::Maths;

using DVIPS::State;
using DVIPS::format;
using Hps = DVIPS::State::Hps;

namespace {

constexpr int kBorder[5] = {1, 1, 1, 3, 3};
constexpr int kColour[3] = {0, 0, 1};
constexpr double kBelowBaseline = 2, kAboveBaseline = 12;
constexpr double kPaperPoint = 65781.76;  // scaled points of a big point

size_t bucket(const std::string& name) {
  uint32_t h = 0;
  for (char c : name) h = h * 31 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  return h % Hps::kBuckets;
}

void tables(Hps& h) {
  if (h.targets.empty()) {
    h.targets.resize(Hps::kBuckets);
    h.sources.resize(Hps::kBuckets);
  }
}

// The paper's height in whole points (letter paper's scaled points lie
// just under 792 points: they are rounded, not cut).
int32_t paperheight(const State& s) { return static_cast<int32_t>(Maths::LRound(s.vpapersize / kPaperPoint)); }

// A pixel position of the page in points from the paper's lower left
// corner, each axis at its own resolution.
double xpoints(const State& s, int32_t hh) { return hh * 72.0 / s.actualdpi + 72; }
double ypoints(const State& s, int32_t vv) { return paperheight(s) - vv * 72.0 / s.vactualdpi - 72; }

void install_link(State& s, const std::string& name, Hps::Link* link, int type) {
  tables(s.hps);
  auto& table = type == 1 ? s.hps.sources : s.hps.targets;
  table[bucket(name)].push_back({name, link});
}

// Opens a box for the anchor at the current position.
void do_link(State& s, const std::string& name, int type) {
  Hps& h = s.hps;
  if (h.HREF_COUNT++ > 0) DVIPS::error(s, "!HTML string contains more than one href");
  auto link = std::make_unique<Hps::Link>();
  link->title = name;
  link->srcpg = h.pagecounter;
  link->page = s.pagenumber;
  link->file = h.file;
  link->llx = xpoints(s, s.hh);
  link->lly = ypoints(s, s.vv) - kBelowBaseline;
  h.current_name = name;
  h.current_type = type;
  h.current_pushcount = h.pushcount;
  install_link(s, name, link.get(), type);
  h.unplaced = type == 1 ? link.get() : nullptr;
  h.links.push_back(std::move(link));
}

// A link box's corner at the first character drawn inside it.
void place(State& s) {
  Hps& h = s.hps;
  if (!h.unplaced || !h.inHTMLregion) return;
  h.unplaced->llx = xpoints(s, s.hh);
  h.unplaced->lly = ypoints(s, s.vv) - kBelowBaseline;
  h.unplaced = nullptr;
}

// Closes the current box at (hh, vv) and writes it unless it is a target.
void closebox(State& s, int32_t hh, int32_t vv) {
  Hps& h = s.hps;
  tables(h);
  auto& table = h.current_type == 0 ? h.targets : h.sources;
  Hps::Link* link = nullptr;
  auto& chain = table[bucket(h.current_name)];
  for (auto e = chain.rbegin(); e != chain.rend() && !link; ++e)
    if (e->name == h.current_name) link = e->link;
  if (!link) DVIPS::error(s, "!Null lookup");
  if (h.unplaced == link) h.unplaced = nullptr;
  link->urx = xpoints(s, hh);
  link->ury = ypoints(s, vv) - kBelowBaseline + kAboveBaseline;
  if (h.current_type == 0) return;
  std::string box = format("[[%.0f %.0f %.0f %.0f] [%d %d %d [%d %d]] [%d %d %d]]", link->llx, link->lly, link->urx,
                           link->ury, kBorder[0], kBorder[1], kBorder[2], kBorder[3], kBorder[4], kColour[0],
                           kColour[1], kColour[2]);
  std::string title = PSOutput::psstring(link->title);
  if (!link->title.empty() && link->title[0] == '#')
    PSCommands::cmdout(s, (title + " " + box + " pdfm").c_str());
  else
    PSCommands::cmdout(s, (box + " " + title + " pdfm").c_str());
}

void start_new_box(State& s) {
  s.hps.POPPED = false;
  do_link(s, s.hps.current_name, s.hps.current_type);
}

void vertical_in_hps(State& s) {
  Hps& h = s.hps;
  if (h.current_type == 1 && h.POPPED) {
    h.POPPED = false;
    do_link(s, h.current_name, h.current_type);
  }
}

void end_current_box(State& s) {
  s.hps.POPPED = true;
  --s.hps.HREF_COUNT;
  closebox(s, s.hps.hhmem, s.hps.vvmem);
}

void pending(State& s) {
  Hps& h = s.hps;
  if (h.PAGEUS_INTERUPPTUS) {
    --h.HREF_COUNT;
    start_new_box(s);
    h.PAGEUS_INTERUPPTUS = false;
  }
  if (h.NEED_NEW_BOX) {
    vertical_in_hps(s);
    h.NEED_NEW_BOX = false;
  }
}

// An opening anchor: a link box for each of its href and name
// attributes, then what was wrong with the rest of them.
void anchor(State& s, const Special::HtmlElement& e) {
  Hps& h = s.hps;
  if (h.inHTMLregion) {
    DVIPS::error(s, "previous html not closed with /A");
    return;
  }
  h.inHTMLregion = true;
  for (const Special::AnchorAttribute& a : e.attributes) do_link(s, a.value, a.href ? 1 : 0);
  const char* why = nullptr;
  switch (e.fault) {
    case Special::AnchorFault::kNone: return;
    case Special::AnchorFault::kNotHrefOrName: why = "Not valid href or name html reference"; break;
    case Special::AnchorFault::kNoEquals: why = "No equal sign"; break;
    case Special::AnchorFault::kNoOpeningQuote: why = "Improper href. Missing opening double quote"; break;
    case Special::AnchorFault::kNoClosingQuote: why = "Improper href. Missing closing double quote"; break;
  }
  DVIPS::error(s, why);
  DVIPS::error(s, "Bad HMTL:");
  DVIPS::error(s, PSOutput::dsctext(e.tag).c_str());
  DVIPS::error(s, "!");
}

void do_html(State& s, const Special::HtmlElement& e) {
  Hps& h = s.hps;
  h.HREF_COUNT = 0;
  switch (e.kind) {
    case Special::HtmlElementKind::kAnchor:
      h.POPPED = false;
      anchor(s, e);
      break;
    case Special::HtmlElementKind::kEndAnchor:
      if (!h.inHTMLregion) {
        DVIPS::error(s, "In html, /A found without previous A");
        return;
      }
      h.inHTMLregion = false;
      closebox(s, s.hh, s.vv);
      break;
    default:
      DVIPS::error(s, "No A in html special");
      DVIPS::error(s, PSOutput::dsctext(e.tag).c_str());
      break;
  }
}

// The link of an internal reference: the first target of its bucket
// whose name begins the reference.
Hps::Link* dest_link(Hps& h, const std::string& name) {
  auto& chain = h.targets[bucket(name)];
  for (auto e = chain.rbegin(); e != chain.rend(); ++e)
    if (name.compare(0, e->name.size(), e->name) == 0) return e->link;
  return nullptr;
}

int32_t vert_loc(const State& s, int32_t y) {
  int32_t page = paperheight(s);
  int32_t r = y + page / 4 + 2;
  if (r > page) return page;
  if (r < page / 4) return page / 4;
  return r;
}

void puttext(State& s, const std::string& text) { PSOutput::PutStringPS(s, text.c_str()); }

// A write to the temporary files that failed (a full disk, a file-size
// limit) fails the run: the output copied from them would be cut short
// without a word.
void CheckWritten(State& s, std::FILE* head, std::FILE* body) {
  const bool flushed = std::fflush(head) == 0 && std::fflush(body) == 0;
  if (flushed && !s.writeerror && !std::ferror(head) && !std::ferror(body)) return;
  const int why = s.writeerror ? s.writeerrno : errno;
  DVIPS::error(s, format("! couldn't write the temporary hypertext file (%s)", std::strerror(why)).c_str());
}

// Copies a temporary file to the output from its start.
void copy(State& s, std::FILE* f) {
  std::rewind(f);
  char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
    for (size_t i = 0; i < got; ++i) PSOutput::PutPS(s, buf[i]);
  if (std::ferror(f)) DVIPS::error(s, "! couldn't read the temporary hypertext file");
}

DVIPS::File temporary(State& s) {
  DVIPS::File f(SafeOutput::Scratch());
  if (!f) DVIPS::error(s, "! couldn't open a temporary file for the hypertext output");
  return f;
}

}  // namespace

void starthead(State& s) { s.bitfile = temporary(s); }

void startbody(State& s) {
  if (s.hps.head) return;
  s.hps.head = std::move(s.bitfile);
  s.bitfile = temporary(s);
}

void finish_hps(State& s) {
  Hps& h = s.hps;
  tables(h);
  DVIPS::File body = std::move(s.bitfile);
  s.bitfile = std::move(h.head);
  if (!s.bitfile) DVIPS::error(s, "! the hypertext prolog is missing");
  std::fseek(s.bitfile.get(), 0, SEEK_END);
  if (!s.sepfiles) checklinks(s);
  // The targets of this file (all of them but with -i).
  auto here = [&](const Hps::Entry& e) { return e.link->file == h.file; };
  size_t count = 0;
  for (const auto& chain : h.targets) count += static_cast<size_t>(std::count_if(chain.begin(), chain.end(), here));
  puttext(s, "HPSdict begin\n/TargetAnchors\n" + format("%zu dict dup begin\n", count));
  for (const auto& chain : h.targets)
    for (auto e = chain.rbegin(); e != chain.rend(); ++e) {
      if (!here(*e)) continue;
      const Hps::Link& l = *e->link;
      puttext(s, PSOutput::psstring(l.title) +
                     format(" [%d [%.0f %.0f %.0f %.0f] %d] def\n", l.srcpg, l.llx, l.lly, l.urx, l.ury,
                            vert_loc(s, static_cast<int32_t>(l.lly))));
    }
  puttext(s, "end targetdump-hook def\nTeXDict begin\n%%EndSetup\n");
  DVIPS::File head = std::move(s.bitfile);
  CheckWritten(s, head.get(), body.get());
  PSOutput::open_output(s);
  copy(s, head.get());
  copy(s, body.get());
  s.linepos = 0;
  ++h.file;
}

void checklinks(State& s) {
  Hps& h = s.hps;
  tables(h);
  // The document's targets on every page, read only when a link's target
  // is not among those of the pages converted.
  std::vector<std::string> document;
  bool read = false;
  std::vector<std::string> warned;
  for (const auto& chain : h.sources)
    for (const Hps::Entry& e : chain) {
      if (e.name.empty() || e.name[0] != '#') continue;
      const std::string name = e.name.substr(1);
      if (dest_link(h, name)) continue;
      if (!read) document = Prescan::documenttargets(s), read = true;
      const bool elsewhere = std::any_of(document.begin(), document.end(), [&](const std::string& t) {
        return name.compare(0, t.size(), t) == 0;
      });
      const std::string shown = PSOutput::dsctext(name);
      if (elsewhere) {
        // A target on a page that is not converted: the link's box is
        // left out of the file (its target is not in the file's
        // dictionary), said once for each target.
        if (std::find(warned.begin(), warned.end(), name) != warned.end()) continue;
        warned.push_back(name);
        DVIPS::error(s, format("Warning: link target \"%s\" of the link on page %d is on a page not included; the "
                               "link was left out.",
                               shown.c_str(), e.link->page)
                            .c_str());
        continue;
      }
      // The target's name and the page of its link tell the user where
      // to look; the run ends there.
      DVIPS::error(s, "Oh no, link not found in target hashtable");
      DVIPS::error(
          s, format("! Link target \"%s\" of the link on page %d is not in this document", shown.c_str(), e.link->page)
                 .c_str());
    }
}

void htmlspecial(State& s, const std::string& text) {
  const Special::HtmlElement e = Special::ReadHtmlElement({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  if (e.kind == Special::HtmlElementKind::kNoOpening) {
    TermIO::WriteString("Error in html special\n");
    return;
  }
  do_html(s, e);
}

void pagestart(State& s) {
  ++s.hps.pagecounter;
  s.hps.H_BREAK = s.actualdpi * 30 / 400;
}

void pageend(State& s) {
  if (s.hps.inHTMLregion) s.hps.PAGEUS_INTERUPPTUS = true;
}

void beforespecial(State& s) { pending(s); }
void beforecharacter(State& s) {
  pending(s);
  place(s);
}

void afterpush(State& s) {
  ++s.hps.pushcount;
  if (s.hps.NEED_NEW_BOX) {
    vertical_in_hps(s);
    s.hps.NEED_NEW_BOX = false;
  }
}

void afterpop(State& s, int32_t hhbefore, int32_t vvbefore) {
  Hps& h = s.hps;
  --h.pushcount;
  h.hhmem = hhbefore;
  h.vvmem = vvbefore;
  if (h.inHTMLregion && static_cast<int64_t>(h.hhmem) - s.hh > h.H_BREAK && h.pushcount > 0 &&
      h.pushcount < h.current_pushcount)
    end_current_box(s);
}

void verticalmove(State& s) {
  if (s.hps.inHTMLregion) s.hps.NEED_NEW_BOX = true;
}

}  // namespace Hypertext
