#include "platform/PrintDialogs.h"

#include <cctype>
#include <sstream>

#include "platform/Decimal.h"
#include "platform/Processes.h"

namespace Platform {

std::vector<std::string> ListPrinters() {
  std::vector<std::string> out;
  std::string text;
  if (RunProgram({"lpstat", "-e"}, &text) != 0 && RunProgram({"lpstat", "-a"}, &text) != 0)
    return out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string name;
    if (words >> name) out.push_back(name);
  }
  return out;
}

namespace {

// A positive whole number of at most nine digits.
bool Whole(const std::string& s, uint32_t& out) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  out = uint32_t(std::stoul(s));
  return true;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Asks until the answer passes `take`; an answer that does not is asked
// again, with the reason.
bool AskUntil(const AskLine& ask, const std::string& prompt, const std::string& answer,
              const std::function<bool(const std::string&)>& take) {
  for (int tries = 0;; ++tries) {
    std::optional<std::string> line = ask(prompt, answer);
    if (!line) return false;
    std::string t = Trim(*line);
    if (take(t.empty() ? answer : t)) return true;
    // A frontend that keeps giving what cannot be taken gets the default.
    if (tries >= 20) return take(answer);
  }
}

}  // namespace

bool AskPrintDialog(PrintDialogRequest& r, const AskLine& ask) {
  std::string range = r.allPages ? "all" : std::to_string(r.first) + "-" + std::to_string(r.last);
  bool ok = AskUntil(ask, "Pages (all, N or N-M)", range, [&r](const std::string& a) {
    if (SameName(a, "all")) {
      r.allPages = true;
      r.first = r.minPage;
      r.last = r.maxPage;
      return true;
    }
    size_t dash = a.find('-');
    uint32_t first, last;
    if (!Whole(Trim(a.substr(0, dash)), first)) return false;
    if (dash == std::string::npos) last = first;
    else if (!Whole(Trim(a.substr(dash + 1)), last)) return false;
    r.allPages = false;
    r.first = first;
    r.last = last;
    return true;
  });
  ok = ok && AskUntil(ask, "Copies", std::to_string(r.copies), [&r](const std::string& a) {
         return Whole(a, r.copies);
       });
  for (size_t i = 0; ok && i < r.extras.size(); ++i) {
    PrintDialogRequest::Extra& e = r.extras[i];
    std::string prompt = e.caption.empty() ? e.item.title : e.caption;
    switch (e.item.kind) {
      case ItemKind::CheckBox:
        ok = AskUntil(ask, prompt + " (y/n)", e.item.value ? "y" : "n", [&e](const std::string& a) {
          if (SameName(a, "y") || SameName(a, "yes")) e.item.value = 1;
          else if (SameName(a, "n") || SameName(a, "no")) e.item.value = 0;
          else return false;
          return true;
        });
        break;
      case ItemKind::EditText:
        ok = AskUntil(ask, prompt, e.item.title, [&e](const std::string& a) {
          if (e.numeric)
            for (char c : a)
              if (!std::isdigit(static_cast<unsigned char>(c))) return false;
          e.item.title = a;
          return true;
        });
        break;
      default:
        break;
    }
  }
  if (!ok) return false;
  std::string choices = kPDFFileChoice;
  for (const std::string& p : r.printers) choices += ", " + p;
  std::string current = r.destination.kind == PrintDestination::kPrinter ? r.destination.printer
                                                                         : kPDFFileChoice;
  ok = AskUntil(ask, "Print to (" + choices + ")", current, [&r](const std::string& a) {
    if (SameName(a, kPDFFileChoice) || SameName(a, "pdf")) {
      r.destination.kind = PrintDestination::kPDFFile;
      return true;
    }
    for (const std::string& p : r.printers)
      if (p == a) {
        r.destination.kind = PrintDestination::kPrinter;
        r.destination.printer = p;
        return true;
      }
    return false;
  });
  if (ok && r.destination.kind == PrintDestination::kPDFFile)
    ok = AskUntil(ask, kPDFFileChoice, r.destination.path, [&r](const std::string& a) {
      if (a.empty()) return false;
      r.destination.path = a;
      return true;
    });
  return ok;
}

bool AskPageSetup(PageFormat& f, const AskLine& ask) {
  std::string names;
  for (const PaperSize& p : KnownPapers()) names += (names.empty() ? "" : ", ") + std::string(p.name);
  bool ok = AskUntil(ask, "Paper (" + names + ")", f.paper,
                     [&f](const std::string& a) { return f.SetPaper(a); });
  ok = ok && AskUntil(ask, "Orientation (portrait, landscape)", f.landscape ? "landscape" : "portrait",
                      [&f](const std::string& a) {
                        if (SameName(a, "portrait")) f.landscape = false;
                        else if (SameName(a, "landscape")) f.landscape = true;
                        else return false;
                        return true;
                      });
  ok = ok && AskUntil(ask, "Scale (%)", Decimal(f.scale), [&f](const std::string& a) {
         uint32_t x;
         if (!Whole(a, x) || x < 1 || x > 1000) return false;
         f.scale = x;
         return true;
       });
  return ok;
}

}  // namespace Platform
