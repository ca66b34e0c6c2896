/*
 * Turns a print request and a page format into lists of labelled fields that a frontend can show
 * and answer with typed text, and asks CUPS for its queues. Each field pairs a function that reads
 * the current value with one that parses an answer and stores it, both bound by reference to the
 * caller's request or format, so a change made through one field shows in the others at once. The
 * parsing helpers return false for text they cannot take, and the setters store only after their
 * checks have passed, so a refused answer leaves the earlier value.
 */
#include "platform/PrintDialogs.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "platform/Decimal.h"
#include "platform/Processes.h"

namespace Platform {

std::vector<std::string> ListPrinters(bool* cancelled) {
  std::vector<std::string> out;
  std::string text;
  int status = RunProgram({"lpstat", "-e"}, &text);
  // An older lpstat without -e is asked again; a cancelled one is not.
  if (status != 0 && status != kProgramInterrupted) status = RunProgram({"lpstat", "-a"}, &text);
  // Set before the early return, so that a caller can tell a cancelled inquiry from one that found
  // no queues: both give an empty list.
  if (cancelled) *cancelled = status == kProgramInterrupted;
  if (status != 0) return out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string name;
    // Only the first word of a line is the queue's name; `lpstat -a` goes on with the queue's
    // state. A blank line has no word and adds nothing.
    if (words >> name) out.push_back(name);
  }
  return out;
}

namespace {

// A positive whole number of at most nine digits.
bool Whole(const std::string& s, uint32_t& out) {
  // Nine digits reach 999999999 at most, which fits in 32 bits, so the conversion below cannot
  // overflow. A sign, a blank or a point is refused as a non-digit. Zero does pass, so Copies and
  // Scale test for it themselves.
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  out = uint32_t(std::stoul(s));
  return true;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  // For text of blanks alone both searches give npos, hence the test before the subtraction.
  // Blanks between words stay.
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

bool YesNo(const std::string& a, int& value) {
  if (a == "1" || SameName(a, "y") || SameName(a, "yes") || SameName(a, "on")) value = 1;
  else if (a == "0" || SameName(a, "n") || SameName(a, "no") || SameName(a, "off")) value = 0;
  else return false;
  return true;
}

bool SetPages(PrintDialogRequest& r, const std::string& a) {
  if (SameName(a, "all")) {
    r.allPages = true;
    // The numbers are set along with the flag, so that first and last describe the whole document
    // too.
    r.first = r.minPage;
    r.last = r.maxPage;
    return true;
  }
  // Without a dash the position is npos and the first substr takes the whole text: "3" gives 3 to
  // 3. "-5" and "3-" are refused, because one side is empty. Both numbers are parsed into locals,
  // so a bad second half does not leave a changed first page in the request.
  size_t dash = a.find('-');
  uint32_t first, last;
  if (!Whole(Trim(a.substr(0, dash)), first)) return false;
  if (dash == std::string::npos) last = first;
  else if (!Whole(Trim(a.substr(dash + 1)), last)) return false;
  // A range that begins after the document's last page holds no page; one
  // that ends before it begins is its first page, as the desktop dialog
  // takes it.
  if (r.maxPage != kPrintAllPages && first > r.maxPage) return false;
  // "5-2" becomes 5 to 5.
  last = std::max(last, first);
  r.allPages = false;
  r.first = first;
  r.last = last;
  return true;
}

bool SetDestination(PrintDialogRequest& r, const std::string& a) {
  if (SameName(a, kPDFFileChoice) || SameName(a, "pdf")) {
    // Only the kind changes: the path stays as it was, and so does the printer's name, for a later
    // switch back.
    r.destination.kind = PrintDestination::kPDFFile;
    return true;
  }
  // A queue must match a listed name exactly; an unknown one is refused and the destination kept.
  for (const std::string& p : r.printers)
    if (p == a) {
      r.destination.kind = PrintDestination::kPrinter;
      r.destination.printer = p;
      return true;
    }
  return false;
}

FormField Field(std::string label, std::string hint, std::function<std::string()> value,
                std::function<bool(const std::string&)> set, bool text = false) {
  FormField f;
  f.label = std::move(label);
  f.hint = std::move(hint);
  f.text = text;
  f.value = std::move(value);
  f.set = std::move(set);
  return f;
}

}  // namespace

std::vector<FormField> PrintDialogFields(PrintDialogRequest& r) {
  std::vector<FormField> fields;
  // The hint is built once, when the fields are made, whereas the value functions read the request
  // at each call. Without a known last page it names no limits.
  const std::string pages = r.maxPage == kPrintAllPages
                                ? std::string("all, N or N-M")
                                : "all, N or N-M, from " + std::to_string(r.minPage) + " to " + std::to_string(r.maxPage);
  fields.push_back(Field(
      "Pages", pages,
      [&r] { return r.allPages ? std::string("all") : std::to_string(r.first) + "-" + std::to_string(r.last); },
      [&r](const std::string& a) { return SetPages(r, Trim(a)); }));
  fields.push_back(Field("Copies", "a number", [&r] { return std::to_string(r.copies); },
                         [&r](const std::string& a) {
                           uint32_t n;
                           // The order matters: n has a value only once Whole has succeeded.
                           if (!Whole(Trim(a), n) || n == 0) return false;
                           r.copies = n;
                           return true;
                         }));
  // The functions below hold references to the elements of r.extras themselves, so the vector must
  // not grow, shrink or be reassigned while the fields are in use.
  for (PrintDialogRequest::Extra& e : r.extras) {
    // The label is a copy. For an edit box the title is also the text being edited, so a label
    // taken from it does not follow later typing.
    std::string label = e.caption.empty() ? e.item.title : e.caption;
    if (e.item.kind == ItemKind::CheckBox) {
      fields.push_back(Field(label, "1 or 0", [&e] { return std::string(e.item.value ? "[x]" : "[ ]"); },
                             [&e](const std::string& a) { return YesNo(Trim(a), e.item.value); }));
    } else if (e.item.kind == ItemKind::EditText) {
      fields.push_back(Field(label, e.numeric ? "a number" : "", [&e] { return e.item.title; },
                             [&e](const std::string& a) {
                               // The answer is not trimmed here, since blanks may belong to the
                               // text; "12 " is therefore refused in a numeric item. An empty
                               // answer is taken only when the item is not numeric.
                               if (e.numeric && (a.empty() || a.find_first_not_of("0123456789") !=
                                                                   std::string::npos))
                                 return false;
                               e.item.title = a;
                               return true;
                             },
                             true));
    }
  }
  std::string choices = kPDFFileChoice;
  for (const std::string& p : r.printers) choices += ", " + p;
  fields.push_back(Field("Print to", choices,
                         [&r] {
                           return r.destination.kind == PrintDestination::kPrinter ? r.destination.printer
                                                                                   : std::string(kPDFFileChoice);
                         },
                         [&r](const std::string& a) { return SetDestination(r, Trim(a)); }));
  fields.push_back(Field(kPDFFileChoice, "", [&r] { return r.destination.path; },
                         [&r](const std::string& a) {
                           std::string path = Trim(a);
                           if (path.empty()) return false;
                           // Giving a path also selects the PDF file, even if a printer was chosen
                           // before; an empty answer changes neither.
                           r.destination.kind = PrintDestination::kPDFFile;
                           r.destination.path = path;
                           return true;
                         },
                         true));
  return fields;
}

std::vector<FormField> PageSetupFields(PageFormat& f) {
  std::string names;
  for (const PaperSize& p : KnownPapers()) names += (names.empty() ? "" : ", ") + std::string(p.name);
  std::vector<FormField> fields;
  // SetPaper changes the name, width and height together, or nothing for an unknown paper.
  fields.push_back(Field("Paper", names, [&f] { return f.paper; },
                         [&f](const std::string& a) { return f.SetPaper(Trim(a)); }));
  fields.push_back(Field("Orientation", "portrait, landscape",
                         [&f] { return std::string(f.landscape ? "landscape" : "portrait"); },
                         [&f](const std::string& a) {
                           std::string t = Trim(a);
                           if (SameName(t, "portrait")) f.landscape = false;
                           else if (SameName(t, "landscape")) f.landscape = true;
                           else return false;
                           return true;
                         }));
  fields.push_back(Field("Scale (%)", "1..1000", [&f] { return Decimal(f.scale); },
                         [&f](const std::string& a) {
                           uint32_t x;
                           // Only whole percentages can be typed: "87.5" fails at the point,
                           // though a format read from saved text may hold such a scale, and it is
                           // then shown as it is.
                           if (!Whole(Trim(a), x) || x < 1 || x > 1000) return false;
                           f.scale = x;
                           return true;
                         }));
  return fields;
}

}  // namespace Platform
