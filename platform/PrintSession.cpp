#include "platform/PrintSession.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

#include "platform/Frontend.h"
#include "platform/Maths.h"
#include "platform/PDF.h"
#include "platform/Processes.h"

namespace Platform {

namespace {

constexpr double kPointsPerInch = 72;

// The destination of the last print dialog: the next session starts there
// (a PDF file is named after each job again).
std::optional<PrintDestination> lastChosen;
std::string defaultPDFPath = "Kxset.pdf";

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// A new empty file beside `near` (a path) or in the temporary folder, with
// `suffix`; its path, or empty when none can be made.
std::string WorkFile(const std::string& near, const char* suffix) {
  std::string dir;
  if (!near.empty()) {
    size_t slash = near.rfind('/');
    dir = slash == std::string::npos ? "." : near.substr(0, slash == 0 ? 1 : slash);
  } else {
    const char* tmp = std::getenv("TMPDIR");
    dir = tmp && *tmp ? tmp : "/tmp";
  }
  std::string templ = dir + "/.kxprint-XXXXXX" + suffix;
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  int fd = mkstemps(buf.data(), int(std::strlen(suffix)));
  if (fd < 0) return {};
  // The file may become the user's PDF file: the usual permissions.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  return buf.data();
}

// Ghostscript takes "%" in an output name as a page-number format.
std::string GhostscriptName(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

}  // namespace

const std::vector<PaperSize>& KnownPapers() {
  static const std::vector<PaperSize> papers = {
      {"letter", 612, 792},     {"legal", 612, 1008},        {"a4", 595.2756, 841.8898},
      {"a3", 841.8898, 1190.5512}, {"a5", 419.5276, 595.2756}, {"b5", 498.8976, 708.6614},
      {"executive", 522, 756},  {"tabloid", 792, 1224}};
  return papers;
}

PrintRect PageFormat::AdjustedPaperRect() const {
  return {0, 0, Height() * vRes / kPointsPerInch, Width() * hRes / kPointsPerInch};
}

std::string PageFormat::Flatten() const {
  std::ostringstream s;
  s << "paper=" << paper << " width=" << PDFDocument::Num(paperWidth)
    << " height=" << PDFDocument::Num(paperHeight) << " landscape=" << (landscape ? 1 : 0)
    << " scale=" << PDFDocument::Num(scale);
  return s.str();
}

bool PageFormat::Unflatten(std::string_view text, PageFormat& out) {
  PageFormat f;
  std::istringstream in{std::string(text)};
  std::string word;
  int seen = 0;
  while (in >> word) {
    size_t eq = word.find('=');
    if (eq == std::string::npos) return false;
    std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    char* end = nullptr;
    double x = std::strtod(value.c_str(), &end);
    bool number = !value.empty() && end && *end == '\0';
    if (key == "paper") {
      f.paper = value;
    } else if (key == "width" && number && x >= 1 && x <= 14400) {
      f.paperWidth = x;
    } else if (key == "height" && number && x >= 1 && x <= 14400) {
      f.paperHeight = x;
    } else if (key == "landscape" && (value == "0" || value == "1")) {
      f.landscape = value == "1";
    } else if (key == "scale" && number && x >= 1 && x <= 1000) {
      f.scale = x;
    } else {
      return false;
    }
    ++seen;
  }
  if (seen != 5) return false;
  out = f;
  return true;
}

bool PageFormat::SetPaper(std::string_view name) {
  for (const PaperSize& p : KnownPapers())
    if (SameName(p.name, name)) {
      paper = p.name;
      paperWidth = p.width;
      paperHeight = p.height;
      return true;
    }
  return false;
}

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
  ok = ok && AskUntil(ask, "Scale (%)", PDFDocument::Num(f.scale), [&f](const std::string& a) {
         uint32_t x;
         if (!Whole(a, x) || x < 1 || x > 1000) return false;
         f.scale = x;
         return true;
       });
  return ok;
}

void SetDefaultPDFPath(const std::string& path) { defaultPDFPath = path; }

// ---- The page of a drawn document ----

void PrintPort::DrawImage(const Image& image, const Rect& srcRect, const PrintRect& dst) {
  Rect src;
  if (!pdf_ || !SectRect(srcRect, image.Bounds(), src)) return;
  Op op;
  op.kind = Op::kImage;
  op.rect = dst;
  op.imageObject = pdf_->AddImage(image, src);
  ops_.push_back(op);
}

void PrintPort::FillRect(const PrintRect& r, Colour c) {
  Op op;
  op.kind = Op::kFill;
  op.rect = r;
  op.colour = c;
  ops_.push_back(op);
}

void PrintPort::DrawText(double h, double v, double size, std::string_view text) {
  Op op;
  op.kind = Op::kText;
  op.rect = {v, h, v, h};
  op.size = size;
  op.text = text;
  ops_.push_back(op);
}

bool PrintPort::CanEmbed(const OutlineFace& face) { return pdf_ && pdf_->CanEmbed(face.Path()); }

bool PrintPort::DrawGlyph(OutlineFace& face, unsigned index, const std::string& name, double h, double v,
                          double size, const GlyphShape* shape, Colour c, double advance) {
  if (!pdf_) return false;
  PDFDocument::GlyphRef ref = pdf_->OutlineGlyph(face, index, name);
  if (ref.font < 0) return false;
  // The face's slant and extension first, then the shape.
  const FaceTransform& t = face.Transform();
  const GlyphShape s = shape ? *shape : GlyphShape{};
  Op& op = ops_.emplace_back();
  op.kind = Op::kGlyph;
  op.rect = {v - size * s.dy, h + size * s.dx, 0, 0};
  op.colour = c;
  op.font = ref.font;
  op.code = ref.code;
  op.advance = ref.advance;
  op.a = size * s.sx * t.extend;
  op.c = size * s.sx * t.slant;
  op.d = size * s.sy;
  op.pixels = advance;
  return true;
}

void PrintPort::DrawBitmapGlyph(const void* font, uint8_t code, const Image& image, int xoffset, int yoffset,
                                double advance, double h, double v, double scale, Colour c) {
  if (!pdf_) return;
  PDFDocument::GlyphRef ref = pdf_->BitmapGlyph(font, code, image, xoffset, yoffset, advance);
  Op op;
  op.kind = Op::kGlyph;
  op.rect = {v, h, 0, 0};
  op.colour = c;
  op.font = ref.font;
  op.code = ref.code;
  op.advance = ref.advance;
  op.a = op.d = scale;
  op.c = 0;
  ops_.push_back(op);
}

namespace {

// The content of a page: glyphs gathered into text objects, runs of
// glyphs on one base line in one font shown by one TJ operator with
// only the corrections that their widths do not give; the fill colour
// set only when it changes. An outline glyph whose advance on the page is
// known is set in a sized font whose widths are those advances in whole
// thousandths of an em, so that within a word the corrections are
// rare; every glyph stands where the corrections alone would put it
// (whole thousandths of an em from the run's start, rounded), so the
// page looks the same whatever the widths.
class PageContent {
 public:
  PageContent(double height, double sx, double sy, PDFDocument& pdf, std::set<int>& fonts)
      : height_(height), sx_(sx), sy_(sy), pdf_(pdf), fonts_(fonts) {}
  std::string& Text() {
    EndText();
    return c_;
  }
  void Colour(Platform::Colour colour) {
    if (colour == colour_) return;
    EndRun();
    colour_ = colour;
    Nums(c_, {RedOf(colour) / 255.0, GreenOf(colour) / 255.0, BlueOf(colour) / 255.0});
    c_ += "rg\n";
  }
  // Text of the old kind sets black, in its own font.
  void Black() {
    colour_ = kBlack;
    font_ = -1;
  }
  void Glyph(const PrintPort::Op& op) {
    Colour(op.colour);
    const double a = op.a * sx_, c = op.c * sx_, d = op.d * sy_;
    const double x = op.rect.left * sx_, y = height_ - op.rect.top * sy_;
    if (!inText_) {
      c_ += "BT\n";
      inText_ = true;
    }
    // The glyph's width as the text gives it: a sized font's when its
    // advance on the page is known, else its font's own.
    int font = op.font;
    double width = op.advance * kThousand;
    if (op.pixels > 0 && a != 0) {
      if (op.font != sizedOver_ || a != sizedAt_) {
        sizedOver_ = op.font, sizedAt_ = a;
        sized_ = pdf_.SizedFont(op.font, a);
      }
      font = sized_;
      width = pdf_.SizedWidth(font, op.code, RoundHalfAway(op.pixels * sx_ / a * kThousand));
    }
    bool same = run_ && a != 0 && font == font_ && a == a_ && c == cm_ && d == d_ && std::fabs(y - y_) < kSameLine;
    // The glyph's bytes in the run's array, added at once: a correction
    // before it when one is needed, then its code in a string.
    char bytes[kGlyphBytes];
    char* at = bytes;
    if (same) {
      // The glyph's place in whole thousandths of an em from the run's
      // start: its font's own widths and the correction rounded to a
      // thousandth that brings them nearest the glyph's point (next_
      // follows them). The text says how far that is from where the
      // widths it gives leave the last glyph.
      double adjust = RoundHalfAway((next_ - x) / a * kThousand);
      next_ -= adjust * a / kThousand;
      place_ += ownWidth_ - adjust;
      double correction = written_ - place_;
      if (std::fabs(correction) >= PDFDocument::kNumHalfUnit) {
        if (inString_) *at++ = ')';
        inString_ = false;
        // Whole thousandths as a rule (the fonts' widths are whole).
        if (std::fabs(correction) < kInlineRound && double(int64_t(correction)) == correction) {
          at = std::to_chars(at, bytes + sizeof bytes, int64_t(correction)).ptr;
        } else {
          array_.append(bytes, at);
          at = bytes;
          PDFDocument::AppendNum(array_, correction);
        }
        *at++ = ' ';
      }
    } else {
      EndRun();
      if (font != font_) {
        font_ = font;
        fonts_.insert(font);
        c_ += PDFDocument::FontResource(font);
        c_ += " 1 Tf\n";
      }
      a_ = a, cm_ = c, d_ = d, y_ = y;
      Nums(c_, {a, 0, c, d, x, y});
      c_ += "Tm\n";
      run_ = true;
      next_ = x;
      place_ = 0;
    }
    written_ = place_ + width;
    ownWidth_ = RoundHalfAway(op.advance * kThousand * PDFDocument::kNumScale) / PDFDocument::kNumScale;
    next_ += op.advance * a;
    if (!inString_) {
      *at++ = '(';
      inString_ = true;
      ++strings_;
    }
    const uint8_t code = op.code;
    if (code == '(' || code == ')' || code == '\\') {
      *at++ = '\\';
      *at++ = char(code);
    } else if (code < ' ' || code >= 127) {
      *at++ = '\\';
      *at++ = char('0' + (code >> 6));
      *at++ = char('0' + ((code >> 3) & 7));
      *at++ = char('0' + (code & 7));
    } else {
      *at++ = char(code);
    }
    array_.append(bytes, at);
  }

 private:
  static constexpr double kThousand = 1000;
  // Room for a glyph's bytes: a correction of up to 20 characters, its
  // blank, the string's ends and an escaped code.
  static constexpr size_t kGlyphBytes = 32;
  // Halves away from zero, as Maths::Round, inline for the adjustments
  // between glyphs (small numbers; others go to the library).
  static constexpr double kInlineRound = 1e15;
  static double RoundHalfAway(double x) {
    if (!(std::fabs(x) < kInlineRound)) return Maths::Round(x);
    double t = double(int64_t(x));
    if (std::fabs(x - t) >= 0.5) t += x < 0 ? -1 : 1;
    return t;
  }
  // Base lines closer than this (points) are one.
  static constexpr double kSameLine = 0.0001;
  // Numbers, each followed by a blank.
  static void Nums(std::string& out, std::initializer_list<double> xs) {
    for (double x : xs) {
      PDFDocument::AppendNum(out, x);
      out += ' ';
    }
  }
  void CloseString() {
    if (!inString_) return;
    array_ += ')';
    inString_ = false;
  }
  void EndRun() {
    if (!run_) return;
    CloseString();
    if (strings_ == 1 && array_.front() == '(') {
      c_ += array_;
      c_ += " Tj\n";
    } else {
      c_ += '[';
      c_ += array_;
      c_ += "] TJ\n";
    }
    array_.clear();
    strings_ = 0;
    run_ = false;
  }
  void EndText() {
    EndRun();
    if (inText_) c_ += "ET\n";
    inText_ = false;
  }

  std::string c_, array_;
  double height_, sx_, sy_;
  Platform::Colour colour_ = kBlack;
  bool inText_ = false, run_ = false, inString_ = false;
  int strings_ = 0;
  int font_ = -1;
  double a_ = 0, cm_ = 0, d_ = 0, y_ = 0, next_ = 0;
  // In thousandths of an em from the run's start: the last glyph's place,
  // where the text's widths leave the next glyph, and the last glyph's
  // width in its font.
  double place_ = 0, written_ = 0, ownWidth_ = 0;
  PDFDocument& pdf_;
  std::set<int>& fonts_;
  // The sized font of the last glyph: the font and size it is made for.
  int sizedOver_ = -1, sized_ = -1;
  double sizedAt_ = 0;
};

}  // namespace

// ---- The session ----

PrintSession::PrintSession() {
  if (lastChosen && lastChosen->kind == PrintDestination::kPrinter) destination_ = *lastChosen;
  destination_.path = defaultPDFPath;
}

PrintSession::~PrintSession() {
  if (out_) std::fclose(out_);
  if (!workFile_.empty()) std::remove(workFile_.c_str());
}

bool PrintSession::PrintDialog(PrintDialogRequest& request) {
  request.printers = ListPrinters();
  request.destination = destination_;
  if (!CurrentFrontend().AnswerPrintDialog(request)) return false;
  destination_ = request.destination;
  lastChosen = destination_;
  return true;
}

bool PrintSession::PageSetupDialog(PageFormat& format) {
  return CurrentFrontend().AnswerPageSetup(format);
}

int16_t PrintSession::SetPostScriptDocument() {
  if (docOpen_) return kPrintInvalidState;
  postscript_ = true;
  return kPrintNoErr;
}

int16_t PrintSession::Fail(int16_t err) {
  error_ = err;
  return err;
}

int16_t PrintSession::BeginDocument(const PageFormat& format, const PrintSettings&,
                                    const std::string& jobName) {
  if (docOpen_) return kPrintInvalidState;
  format_ = format;
  jobName_ = jobName;
  bool toFile = destination_.kind == PrintDestination::kPDFFile;
  if (toFile && destination_.path.empty()) return Fail(kPrintIOError);
  if (!toFile && destination_.printer.empty()) return Fail(kPrintGeneralError);
  workFile_ = WorkFile(toFile && !postscript_ ? destination_.path : "", postscript_ ? ".ps" : ".pdf");
  if (!workFile_.empty()) workCleanup_ = SignalCleanupSlot(RemoveFileOnSignal(workFile_));
  if (workFile_.empty() || !(out_ = std::fopen(workFile_.c_str(), "wb"))) return Fail(kPrintIOError);
  if (postscript_) {
    if (std::fwrite(prolog_.data(), 1, prolog_.size(), out_) != prolog_.size()) return Fail(kPrintIOError);
    if (!prolog_.empty() && prolog_.back() != '\n') std::fputc('\n', out_);
  } else {
    pdf_ = std::make_unique<PDFDocument>(out_, jobName);
  }
  docOpen_ = true;
  pages_ = 0;
  between_.clear();
  return kPrintNoErr;
}

int16_t PrintSession::BeginPage() {
  if (!docOpen_ || pageOpen_) return kPrintInvalidState;
  if (error_ != kPrintNoErr) return error_;
  pageOpen_ = true;
  ++pages_;
  port_.ops_.clear();
  port_.links_.clear();
  port_.anchors_.clear();
  port_.pdf_ = pdf_.get();
  port_.originH_ = port_.originV_ = 0;
  return kPrintNoErr;
}

int16_t PrintSession::EndPage() {
  if (!pageOpen_) return kPrintInvalidState;
  pageOpen_ = false;
  if (postscript_) {
    if (psBlockOpen_) PostScriptEnd();
    return error_;
  }
  // Page pixels to points, y upwards, and the scale of Page Setup about
  // the paper's top-left corner.
  const double width = format_.Width(), height = format_.Height();
  const double sx = kPointsPerInch / format_.hRes, sy = kPointsPerInch / format_.vRes;
  const double scale = format_.scale / 100;
  std::vector<int> images;
  std::set<int> fonts;
  PageContent page(height, sx, sy, *pdf_, fonts);
  auto n = [](double x) { return PDFDocument::Num(x); };
  if (scale != 1) page.Text() += n(scale) + " 0 0 " + n(scale) + " 0 " + n(height * (1 - scale)) + " cm\n";
  for (const PrintPort::Op& op : port_.ops_) {
    const PrintRect& r = op.rect;
    double x = r.left * sx, y = height - r.bottom * sy;
    double w = (r.right - r.left) * sx, h = (r.bottom - r.top) * sy;
    switch (op.kind) {
      case PrintPort::Op::kImage:
        page.Colour(kBlack);  // the ink of a one-bit image
        page.Text() += "q " + n(w) + " 0 0 " + n(h) + " " + n(x) + " " + n(y) + " cm /Im" +
                       std::to_string(op.imageObject) + " Do Q\n";
        images.push_back(op.imageObject);
        break;
      case PrintPort::Op::kFill:
        page.Colour(op.colour);
        page.Text() += n(x) + " " + n(y) + " " + n(w) + " " + n(h) + " re f\n";
        break;
      case PrintPort::Op::kText:
        page.Text() += "BT 0 g /F1 " + n(op.size * sy) + " Tf " + n(x) + " " + n(y) + " Td " +
                       PDFDocument::StringLiteral(op.text) + " Tj ET\n";
        page.Black();
        fonts.insert(PDFDocument::kCourier);
        break;
      case PrintPort::Op::kGlyph:
        page.Glyph(op);
        break;
    }
  }
  // Links and anchors in points, under the same scale as the drawing.
  auto x = [&](double h) { return h * sx * scale; };
  auto y = [&](double v) { return height - v * sy * scale; };
  std::vector<PDFDocument::Link> links;
  for (const PrintPort::PageLink& l : port_.links_)
    links.push_back({x(l.rect.left), y(l.rect.bottom), x(l.rect.right), y(l.rect.top), l.target});
  std::vector<PDFDocument::Anchor> anchors;
  for (const PrintPort::PageAnchor& a : port_.anchors_) anchors.push_back({a.name, x(a.h), y(a.v)});
  const std::string& c = page.Text();
  pdf_->AddPage(width, height, c, images, fonts, links, anchors);
  port_.ops_.clear();
  port_.links_.clear();
  port_.anchors_.clear();
  return kPrintNoErr;
}

int16_t PrintSession::PostScriptBegin() {
  if (!pageOpen_ || !postscript_ || psBlockOpen_) return kPrintInvalidState;
  std::string head = between_;
  between_.clear();
  if (!head.empty() && head.back() != '\n') head += '\n';
  head += "%%Page: " + std::to_string(pages_) + " " + std::to_string(pages_) + "\n";
  // The offsets of the page: PostScript's y axis points up.
  if (port_.originH_ != 0 || port_.originV_ != 0)
    head += PDFDocument::Num(port_.originH_ * kPointsPerInch / format_.hRes) + " " +
            PDFDocument::Num(-port_.originV_ * kPointsPerInch / format_.vRes) + " translate\n";
  if (std::fwrite(head.data(), 1, head.size(), out_) != head.size()) return Fail(kPrintIOError);
  psBlockOpen_ = true;
  return kPrintNoErr;
}

int16_t PrintSession::PostScriptData(const char* data, size_t n) {
  if (!docOpen_ || !postscript_) return kPrintInvalidState;
  if (!psBlockOpen_) {
    between_.append(data, n);
    return kPrintNoErr;
  }
  if (std::fwrite(data, 1, n, out_) != n) return Fail(kPrintIOError);
  return kPrintNoErr;
}

int16_t PrintSession::PostScriptEnd() {
  if (!psBlockOpen_) return kPrintInvalidState;
  psBlockOpen_ = false;
  if (std::fputc('\n', out_) == EOF) return Fail(kPrintIOError);
  return kPrintNoErr;
}

int16_t PrintSession::EndDocument() {
  if (!docOpen_) return kPrintInvalidState;
  if (pageOpen_) EndPage();
  docOpen_ = false;
  bool ok = error_ == kPrintNoErr;
  if (ok && postscript_) ok = std::fputs("%%Trailer\n%%EOF\n", out_) >= 0;
  if (ok && pdf_) ok = pdf_->Finish();
  pdf_.reset();
  port_.pdf_ = nullptr;
  if (std::fclose(out_) != 0) ok = false;
  out_ = nullptr;
  if (!ok) return Fail(error_ != kPrintNoErr ? error_ : kPrintIOError);
  if (pages_ == 0) return kPrintNoErr;  // nothing to deliver
  return Deliver(workFile_, postscript_);
}

void PrintSession::AbortDocument() {
  docOpen_ = pageOpen_ = psBlockOpen_ = false;
  pdf_.reset();
  port_.pdf_ = nullptr;
  if (out_) std::fclose(out_);
  out_ = nullptr;
  if (!workFile_.empty()) std::remove(workFile_.c_str());
  workFile_.clear();
  workCleanup_ = SignalCleanupSlot();
}

int16_t PrintSession::Deliver(const std::string& file, bool isPostScript) {
  if (destination_.kind == PrintDestination::kPrinter) {
    // lp's "request id" line is not for the terminal.
    std::string said;
    int status = RunProgram({"lp", "-d", destination_.printer, "-t", jobName_, file}, &said);
    return status == 0 ? kPrintNoErr : Fail(kPrintDeliveryError);
  }
  if (isPostScript) {
    // Ghostscript writes a file beside the PDF file that then takes its
    // name: a link in its place is replaced, never written through, and
    // a failed run leaves the earlier file.
    std::string pdf = WorkFile(destination_.path, ".pdf");
    if (pdf.empty()) return Fail(kPrintIOError);
    SignalCleanupSlot pdfCleanup(RemoveFileOnSignal(pdf));
    std::string said;
    int status = RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                             "-sOutputFile=" + GhostscriptName(pdf), file},
                            &said);
    if (status != 0 || std::rename(pdf.c_str(), destination_.path.c_str()) != 0) {
      std::remove(pdf.c_str());
      return Fail(status != 0 ? kPrintDeliveryError : kPrintIOError);
    }
    return kPrintNoErr;
  }
  if (std::rename(file.c_str(), destination_.path.c_str()) != 0) return Fail(kPrintIOError);
  workFile_.clear();
  workCleanup_ = SignalCleanupSlot();
  return kPrintNoErr;
}

}  // namespace Platform
