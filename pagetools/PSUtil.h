// The layer shared by the PostScript page tools (PSbook, PSselect, PSnup,
// PStoPS): the message writer, the scan of a PostScript file by its
// structuring comments ("%%Page:", "%%EndSetup", ...), the writers that
// copy the file's sections to the output in a new order, the paper sizes
// and the parsers of numbers and dimensions used by the options and the
// page specs.
//
// One `Tool` holds everything of a run; the run entry makes it on its own
// stack, so the files close and the memory goes on every way out. A fatal
// error throws `Failure`, which only the run entry (`RunTool`) catches.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/KxFiles.h"

namespace PSUtil {

// Flags of `message`: end an unfinished line first, put the tool's name
// first, leave the run after writing. Errors use all three.
constexpr int kNewLine = 1;
constexpr int kName = 2;
constexpr int kFatal = 4;
constexpr int kError = kNewLine | kName | kFatal;

// Lines are read in pieces of at most this many bytes less one.
constexpr int kBufferSize = 1024;

// Thrown to leave a run; the message (if any) has been written.
struct Failure {};

// Flags of a page spec entry.
constexpr int kAddNext = 1;
constexpr int kRotate = 2;
constexpr int kScale = 4;
constexpr int kOffset = 8;

// One input page placed on an output page. An entry with kAddNext shares
// its output page with the entry after it.
struct PageSpecEntry {
  bool reversed = false;  // the page counts back from the end of the document
  int page = 0;           // within a group of `modulo` pages
  int flags = 0;
  int rotation = 0;  // degrees counter-clockwise
  double xoffset = 0;
  double yoffset = 0;
  double scale = 1.0;
};
using PageSpecList = std::vector<PageSpecEntry>;

struct PaperSize {
  char name[10];  // characters, not a pointer: the table needs no relocation
  int width;  // PostScript points
  int height;
};

// The named paper sizes; nullptr for an unknown name (the comparison is
// exact and case-sensitive).
const PaperSize* findpaper(const char* name);

// An error procedure of the parsers: writes its text and leaves the run.
using ErrorProc = std::function<void()>;

class Tool {
 public:
  Tool();
  Tool(const Tool&) = delete;
  Tool& operator=(const Tool&) = delete;

  // Writes a printf-style message to the terminal, wrapping at 78
  // columns; with kFatal it then throws Failure.
  void message(int flags, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Writes text that is no message of the tool (usage lines): it starts
  // no new line and takes no name.
  void rawtext(const char* text);
  // Leaves the run when the user has cancelled (a poll is due and says so).
  void pollcancel();

  // Opens the run's two files; fatal when one cannot be opened.
  void openfiles(const char* inname, const char* outname);

  // Finds the header, prologue, setup, pages and trailer of the input.
  void scanpages();
  // Positions the input after the "%%Page:" line of page p (from 0) and
  // takes its label into `pagelabel`.
  void seekpage(int p);

  void writestring(const std::string& s);
  void writeheader(int npages);
  void writeprolog();
  // The prologue without a page-transformer procset of an earlier run;
  // true when there was none.
  bool writepartprolog();
  void writesetup();
  void writepageheader(const std::string& label, int p);
  void writepage(int p);
  // Within page p (from 0), read from its body's start.
  void writepagesetup(int p);
  void writepagebody(int p);
  void writeemptypage();
  void writetrailer();

  // The state of the run.
  std::string program;
  bool verbose = true;
  int pages = 0;
  std::vector<int64_t> pageptr;  // entry i: the "%%Page:" line of page i; last: end of pages
  int64_t headerpos = 0;         // where the prologue begins (0: not found)
  int64_t pagescmt = 0;          // the header's "%%Pages:" line
  int64_t endsetup = 0;          // the "%%EndSetup" line
  int64_t beginprocset = 0;      // a procset of an earlier page-transformer run
  int64_t endprocset = 0;        // just after that procset
  int outputpage = 0;
  int64_t bytes = 0;
  std::string pagelabel;
  double width = -1;  // output paper size in points; negative: not set
  double height = -1;

 private:
  bool readline();
  void seek(int64_t pos);
  void write(const char* p, size_t n);
  void copyto(int64_t target, const char* error, int value);
  void writeline();
  void emit(const std::string& text, bool lineend);

  KxFiles::Stream infile_;
  KxFiles::Stream outfile_;
  std::string line_;  // the line last read, its end a line feed
  int64_t pos_ = 0;   // offset of the input after the line last read
  bool writefailed_ = false;
  // The output's name as the user gave it, and why its first write failed.
  std::string outname_;
  int writeerror_ = 0;
  // Ends the run with the output's name and the system's reason.
  [[noreturn]] void outputfailed(int err);
};

// printf-style text of any length (numbers in %f can be long).
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Number parsers over a text cursor; each advances the cursor over what
// it read and calls `error` when there is nothing to read or the number is
// not finite.
int parseint(const char*& cursor, const ErrorProc& error);
double parsedouble(const char*& cursor, const ErrorProc& error);
// A finite real that must fill the whole text; `error` otherwise.
double singlereal(const char* text, const ErrorProc& error);
// A real with an optional unit: pt, in, cm, mm, or w and h (times the
// tool's paper width or height, which must be set).
double parsedimen(Tool& tool, const char*& cursor, const ErrorProc& error);
// A dimension that must fill the whole text; `usage` when more follows.
double singledimen(Tool& tool, const char* text, const ErrorProc& error, const ErrorProc& usage);

// The value of the option word argv[i]: the text after its letter or,
// when that is empty, the next word (i then moves to it) when there is one.
const char* optionvalue(int argc, char** argv, int& i);
// The line width of a page frame from "-d": the text after the letter,
// else the next word unless it begins with "-"; 1 point when empty.
double framewidth(Tool& tool, int argc, char** argv, int& i, const ErrorProc& error,
                  const ErrorProc& usage);

// The standard decimal conversion of a text (0 when it holds no number),
// kept within the range of int.
int decimal(const char* text);

// The run of a page tool: argv[0] its name, argv[1] the input file,
// argv[2] the output file, options from argv[3] on. `options` reads them
// (its errors give result 2), `work` writes the output (its errors give
// result 1); result 0 when all went well. With `a4`, the paper size starts
// as A4.
void RunTool(int argc, char** argv, int32_t& result, bool a4,
             const std::function<void(Tool&)>& options, const std::function<void(Tool&)>& work);

}  // namespace PSUtil
