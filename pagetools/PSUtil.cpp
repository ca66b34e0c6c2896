#include "pagetools/PSUtil.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/SafeOutput.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/TermIO.h"

namespace PSUtil {

namespace {

constexpr PaperSize papersizes[] = {
    {"a3", 842, 1191},       {"a4", 595, 842},        {"a5", 421, 595},      {"b5", 516, 729},
    {"A3", 842, 1191},       {"A4", 595, 842},        {"A5", 421, 595},      {"B5", 516, 729},
    {"letter", 612, 792},    {"legal", 612, 1008},    {"ledger", 1224, 792}, {"tabloid", 792, 1224},
    {"statement", 396, 612}, {"executive", 540, 720}, {"folio", 612, 936},   {"quarto", 610, 780},
    {"10x14", 720, 1008},
};

constexpr size_t kWrapColumn = 78;
constexpr double kPointsPerInch = 72.0;
constexpr double kPointsPerCm = 28.346456692913385;
constexpr double kPointsPerMm = 2.8346456692913384;

// The terminal column after the page tools' last message; each run starts
// from the terminal's own column, which other writers may have moved.
size_t column = 0;

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// The character at i, or a line feed beyond the end.
char CharAt(const std::string& s, size_t i) { return i < s.size() ? s[i] : '\n'; }

bool IsWhite(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The structuring-comment keywords that open and close an embedded file,
// whose own comments do not count for the file around it.
constexpr const char* kBeginEmbedded[] = {"BeginDocument", "BeginBinary", "BeginFile"};
constexpr const char* kEndEmbedded[] = {"EndDocument", "EndBinary", "EndFile"};

bool Keyword(const char* text, const char* keyword) {
  return std::strncmp(text, keyword, std::strlen(keyword)) == 0;
}

template <size_t N>
bool AnyKeyword(const char* text, const char* const (&keywords)[N]) {
  for (const char* k : keywords)
    if (Keyword(text, k)) return true;
  return false;
}

[[noreturn]] void Fail(const ErrorProc& error) {
  error();
  throw Failure{};
}

}  // namespace

const PaperSize* findpaper(const char* name) {
  for (const auto& p : papersizes)
    if (std::strcmp(p.name, name) == 0) return &p;
  return nullptr;
}

// ------------------------------------------------------------- messages

Tool::Tool() {
  column = size_t(TermIO::CharsOnLine());
}

void Tool::emit(const std::string& text, bool lineend) {
  if (column + text.size() > kWrapColumn && column > 0) {
    TermIO::WriteLn();
    column = 0;
  }
  TermIO::WriteString(text);
  column = lineend ? 0 : column + text.size();
}

namespace {

// printf-style text of any length.
std::string VFormat(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  std::string text;
  if (n > 0) {
    text.assign(size_t(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    text.pop_back();
  }
  va_end(again);
  return text;
}

}  // namespace

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = VFormat(format, args);
  va_end(args);
  return text;
}

void Tool::message(int flags, const char* format, ...) {
  if ((flags & kNewLine) && column != 0) {
    TermIO::WriteLn();
    column = 0;
  }
  std::string text = (flags & kName) ? program + ": " : std::string();
  va_list args;
  va_start(args, format);
  text += VFormat(format, args);
  va_end(args);
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    emit(text.substr(start, nl - start + 1), true);
  if (start < text.size()) emit(text.substr(start), false);
  if (flags & kFatal) throw Failure{};
}

void Tool::rawtext(const char* text) {
  TermIO::WriteStrPtr(text);
  const char* nl = std::strrchr(text, '\n');
  column = nl ? std::strlen(nl + 1) : column + std::strlen(text);
}

void Tool::pollcancel() {
  if (TermIO::Stopped()) throw Failure{};
}

// ---------------------------------------------------------------- files

void Tool::openfiles(const char* inname, const char* outname) {
  infile_.reset(KxFiles::kxopen(inname, "r"));
  if (!infile_) message(kError, "can't open input file %s\n", inname);
  // The output replaces an earlier file only when writetrailer finishes it.
  outname_ = outname;
  outfile_.reset(FileIO::OpenOutput(outname, KxExtras::currVol, KxExtras::currDir, 0, 0));
  if (!outfile_) message(kError, "can't open output file %s\n", SafeOutput::Failure(outname, errno).c_str());
}

void Tool::outputfailed(int err) {
  message(kError, "could not write %s\n", SafeOutput::Failure(outname_, err).c_str());
  throw Failure{};  // message ends the run at an error; this tells the compiler
}

// A carriage return, a line feed or both end a line and become one line
// feed; a last line without an end gets one. A longer line than the
// buffer takes comes in pieces. Bytes are kept as they are, zero included.
bool Tool::readline() {
  line_.clear();
  std::FILE* f = infile_.get();
  while (line_.size() < size_t(kBufferSize - 1)) {
    int c = std::getc(f);
    if (c == EOF) {
      if (line_.empty()) return false;
      line_ += '\n';
      return true;
    }
    ++pos_;
    if (c == '\n' || c == '\r') {
      if (c == '\r') {
        int next = std::getc(f);
        if (next == '\n')
          ++pos_;
        else if (next != EOF)
          std::ungetc(next, f);
      }
      line_ += '\n';
      return true;
    }
    line_ += char(c);
  }
  return true;
}

void Tool::seek(int64_t pos) {
  std::clearerr(infile_.get());
  if (std::fseek(infile_.get(), long(pos), SEEK_SET) != 0) {
    // Nothing more can be read from a stream that cannot be positioned.
    std::fseek(infile_.get(), 0, SEEK_END);
    pos_ = INT64_MAX;
    return;
  }
  pos_ = pos;
}

void Tool::write(const char* p, size_t n) {
  if (std::fwrite(p, 1, n, outfile_.get()) != n && !writefailed_) {
    writefailed_ = true;
    writeerror_ = errno;
  }
  bytes += int64_t(n);
}

void Tool::writestring(const std::string& s) { write(s.data(), s.size()); }

void Tool::writeline() {
  writestring(line_);
  if (writefailed_) outputfailed(writeerror_);
}

void Tool::copyto(int64_t target, const char* error, int value) {
  while (pos_ < target) {
    if (!readline()) message(kError, error, value);
    writeline();
  }
}

// ----------------------------------------------------------------- scan

namespace {

// The keyword of a structuring comment, "%%" included, for a message.
std::string CommentKeyword(const std::string& line) {
  constexpr size_t kLongest = 40;
  size_t end = line.find_first_of(": \t\n");
  return line.substr(0, std::min({end, line.size(), kLongest}));
}

}  // namespace

void Tool::scanpages() {
  pageptr.clear();
  pages = 0;
  // Embedded files open at the moment, and where the outermost began: its
  // page comments belong to it. A file that does not close what it opens
  // (or closes what it never opened) would otherwise show no pages at
  // all, and the tools would write a wrong document as if all were well.
  int nesting = 0;
  int64_t openedAt = 0;
  std::string opened;
  seek(0);
  for (;;) {
    int64_t record = pos_;
    if (!readline()) break;
    if (line_[0] != '%') {
      if (headerpos == 0) headerpos = record;
      continue;
    }
    if (CharAt(line_, 1) != '%') {
      if (headerpos == 0 && CharAt(line_, 1) != '!') headerpos = record;
      continue;
    }
    pollcancel();
    const char* comment = line_.c_str() + 2;
    if (nesting == 0 && Keyword(comment, "Page:")) {
      pageptr.push_back(record);
      ++pages;
    } else if (headerpos == 0 && Keyword(comment, "Pages:")) {
      pagescmt = record;
    } else if (headerpos == 0 && Keyword(comment, "EndComments")) {
      headerpos = pos_;
    } else if (AnyKeyword(comment, kBeginEmbedded)) {
      if (nesting++ == 0) {
        openedAt = record;
        opened = CommentKeyword(line_);
      }
    } else if (AnyKeyword(comment, kEndEmbedded)) {
      if (nesting == 0)
        message(kError, "%s at byte %lld closes no embedded file\n", CommentKeyword(line_).c_str(),
                static_cast<long long>(record));
      --nesting;
    } else if (nesting == 0 && Keyword(comment, "EndSetup")) {
      endsetup = record;
    } else if (nesting == 0 && Keyword(comment, "BeginProlog")) {
      headerpos = pos_;
    } else if (nesting == 0 && Keyword(comment, "BeginProcSet: PStoPS")) {
      beginprocset = record;
    } else if (beginprocset != 0 && endprocset == 0 && Keyword(comment, "EndProcSet")) {
      endprocset = pos_;
    } else if (nesting == 0 && (Keyword(comment, "Trailer") || Keyword(comment, "EOF"))) {
      seek(record);
      break;
    }
  }
  if (nesting != 0)
    message(kError, "%s at byte %lld is never closed\n", opened.c_str(),
            static_cast<long long>(openedAt));
  pageptr.push_back(pos_);
  if (endsetup == 0 || endsetup > pageptr[0]) endsetup = pageptr[0];
}

void Tool::seekpage(int p) {
  seek(pageptr[size_t(p)]);
  if (!readline() || !StartsWith(line_, "%%Page:"))
    message(kError, "I/O error seeking page %d\n", p);
  size_t start = std::strlen("%%Page:");
  while (start < line_.size() && IsWhite(line_[start])) ++start;
  size_t end = start;
  if (CharAt(line_, start) == '(') {
    int depth = 0;
    for (;; ++end) {
      char c = CharAt(line_, end);
      if (c == '\n') message(kError, "Bad page label while seeking page %d\n", p);
      if (c == '(') ++depth;
      if (c == ')' && --depth == 0) break;
    }
    ++end;
  } else {
    while (end < line_.size() && !IsWhite(line_[end])) ++end;
  }
  pagelabel = line_.substr(start, end - start);
}

// -------------------------------------------------------------- writers

void Tool::writeheader(int npages) {
  constexpr const char* kText = "I/O error in header\n";
  seek(0);
  if (pagescmt != 0) {
    copyto(pagescmt, kText, 0);
    if (!readline()) message(kError, kText);
    writestring("%%Pages: " + std::to_string(npages) + " 0\n");
  }
  copyto(headerpos, kText, 0);
}

void Tool::writeprolog() { copyto(endsetup, "I/O error in prologue\n", 0); }

bool Tool::writepartprolog() {
  constexpr const char* kText = "I/O error in prologue\n";
  if (beginprocset != 0) copyto(beginprocset, kText, 0);
  if (endprocset != 0 && endprocset > pos_) seek(endprocset);
  copyto(endsetup, kText, 0);
  return beginprocset == 0;
}

void Tool::writesetup() { copyto(pageptr[0], "I/O error in prologue\n", 0); }

void Tool::writepageheader(const std::string& label, int p) {
  if (verbose) message(0, "[%d] ", p);
  pollcancel();
  ++outputpage;
  writestring("%%Page: " + label + " " + std::to_string(outputpage) + "\n");
}

void Tool::writepage(int p) {
  seekpage(p);
  if (verbose) message(0, "[%d] ", p + 1);
  pollcancel();
  ++outputpage;
  writestring("%%Page: " + pagelabel + " " + std::to_string(outputpage) + "\n");
  writepagebody(p);
}

void Tool::writepagebody(int p) {
  copyto(pageptr[size_t(p) + 1], "I/O error writing page %d\n", outputpage);
}

// A page written by an earlier page-transformer run keeps the lines that
// set up its old transformation, up to the one that applied it. The line
// is looked for within the page only: a page without it (a file that names
// the procset but was not made by the transformer) is all body, and the
// rest of the file is never copied into it.
void Tool::writepagesetup(int p) {
  if (beginprocset == 0) return;
  const int64_t start = pos_, end = pageptr[size_t(p) + 1];
  int64_t xform = -1;
  while (xform < 0 && pos_ < end) {
    int64_t record = pos_;
    if (!readline()) break;
    if (StartsWith(line_, "PStoPSxform")) xform = record;
  }
  seek(start);
  if (xform < 0) return;
  copyto(xform, "I/O error writing page setup %d\n", outputpage);
  if (!readline()) message(kError, "I/O error reading page setup %d\n", outputpage);
}

void Tool::writeemptypage() {
  if (verbose) message(0, "[*] ");
  // A large signature or group can make long runs of blank pages.
  pollcancel();
  ++outputpage;
  writestring("%%Page: * " + std::to_string(outputpage) + "\n");
  if (beginprocset != 0) writestring("PStoPSxform concat\n");
  writestring("showpage\n");
}

void Tool::writetrailer() {
  seek(pageptr[size_t(pages)]);
  while (readline()) writestring(line_);
  // An output that could not be written whole must not pass for done.
  std::FILE* f = outfile_.release();
  if (writefailed_) outputfailed(writeerror_);
  if (!SafeOutput::Commit(f)) outputfailed(errno);
  if (verbose) message(0, "Wrote %d pages, %ld bytes\n", outputpage, long(bytes));
}

// -------------------------------------------------------------- parsers

int parseint(const char*& cursor, const ErrorProc& error) {
  if (!std::isdigit(static_cast<unsigned char>(*cursor))) Fail(error);
  int64_t value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*cursor)); ++cursor)
    if (value < INT_MAX) value = value * 10 + (*cursor - '0');
  return value > INT_MAX ? INT_MAX : int(value);
}

double parsedouble(const char*& cursor, const ErrorProc& error) {
  auto inNumber = [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.';
  };
  if (!inNumber(*cursor)) Fail(error);
  double value = std::strtod(cursor, nullptr);
  while (inNumber(*cursor)) ++cursor;
  // Too large a number is no number: it would make no PostScript.
  if (!std::isfinite(value)) Fail(error);
  return value;
}

double singlereal(const char* text, const ErrorProc& error) {
  const char* cursor = text;
  double value = parsedouble(cursor, error);
  if (*cursor != '\0') Fail(error);
  return value;
}

double parsedimen(Tool& tool, const char*& cursor, const ErrorProc& error) {
  double value = parsedouble(cursor, error);
  struct Unit {
    const char* name;
    double factor;
  };
  static constexpr Unit units[] = {
      {"pt", 1.0}, {"in", kPointsPerInch}, {"cm", kPointsPerCm}, {"mm", kPointsPerMm}};
  double factor = 1.0;
  bool unit = false;
  for (const auto& u : units) {
    if (std::strncmp(cursor, u.name, 2) == 0) {
      cursor += 2;
      factor = u.factor;
      unit = true;
      break;
    }
  }
  if (!unit && *cursor == 'w') {
    if (tool.width < 0) tool.message(kError, "width not initialised\n");
    ++cursor;
    factor = tool.width;
  } else if (!unit && *cursor == 'h') {
    if (tool.height < 0) tool.message(kError, "height not initialised\n");
    ++cursor;
    factor = tool.height;
  }
  if (!std::isfinite(value * factor)) Fail(error);
  return value * factor;
}

double singledimen(Tool& tool, const char* text, const ErrorProc& error, const ErrorProc& usage) {
  const char* cursor = text;
  double value = parsedimen(tool, cursor, error);
  if (*cursor != '\0') Fail(usage);
  return value;
}

const char* optionvalue(int argc, char** argv, int& i) {
  const char* value = argv[i] + 2;
  if (*value == '\0' && i + 1 < argc) value = argv[++i];
  return value;
}

double framewidth(Tool& tool, int argc, char** argv, int& i, const ErrorProc& error,
                  const ErrorProc& usage) {
  constexpr double kDefaultFrame = 1.0;  // points
  const char* value = argv[i] + 2;
  if (*value == '\0' && i + 1 < argc && argv[i + 1][0] != '-') value = argv[++i];
  return *value == '\0' ? kDefaultFrame : singledimen(tool, value, error, usage);
}

int decimal(const char* text) {
  long value = std::strtol(text, nullptr, 10);
  return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : int(value);
}

// ------------------------------------------------------------------ run

void RunTool(int argc, char** argv, int32_t& result, bool a4,
             const std::function<void(Tool&)>& options, const std::function<void(Tool&)>& work) {
  result = 1;
  Tool tool;
  if (a4) {
    const PaperSize* paper = findpaper("a4");
    tool.width = paper->width;
    tool.height = paper->height;
  }
  // A vector without the file names is taken as names that cannot be
  // opened, never read beyond its end.
  auto arg = [&](int i) -> const char* { return i < argc && argv[i] ? argv[i] : ""; };
  try {
    tool.program = arg(0);
    tool.openfiles(arg(1), arg(2));
    result = 2;
    options(tool);
    result = 1;
    work(tool);
    result = 0;
  } catch (const Failure&) {
  } catch (const std::bad_alloc&) {
    try {
      tool.message(kError, "out of memory\n");
    } catch (const Failure&) {
    }
  }
}

}  // namespace PSUtil
