// What the GF and PK tools share beyond the host layer: their options, the
// way they show bytes, floor division, their input read whole into memory
// and read through a bounded cursor, and the PK file that is written under
// a temporary name until it is complete.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace GFPKCommon {

// Parses the run's whole-word options; each one given sets its flag to 1.
// The parser reports options it does not know, and the run goes on.
void ParseOptions(const std::vector<std::pair<const char*, int*>>& options);

// Codes 32..126 show as themselves, every other byte as "?".
inline char xchr(uint8_t c) { return c >= 32 && c <= 126 ? char(c) : '?'; }

// Division and remainder that round toward minus infinity.
inline int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
inline int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

// The bytes of an open input file from its current position to its end.
std::vector<uint8_t> ReadWhole(std::FILE* file);

// Runs `body`, a tool's main operation, which reads its <kind> file
// through a ByteReader::Cursor. A read past the end of the file writes
// "Bad <kind> file: " and the tool's own text for a file that ends early
// (`ended`, with "!") followed by the field it was reading with where the
// file ended in parentheses, or, without such a text, the field alone;
// any other exception than the run's exit is a fault of the program,
// written as "! Internal error: " and its text. Both leave the run
// through its exit, so it fails and cleans up.
void RunChecked(const char* kind, const std::function<void()>& body, const char* ended = nullptr);

// The PK file of a GFtoPK run (MFFiles::pkfile while open). It is created
// under its name with ".part" appended, beside the final name, and Commit
// renames it into place, so that no reader ever sees a font cut short.
// Dropped without Commit (a failed or cancelled run), the temporary file
// is deleted.
class PKOutput {
 public:
  PKOutput() = default;
  ~PKOutput();
  PKOutput(const PKOutput&) = delete;
  PKOutput& operator=(const PKOutput&) = delete;
  // Creates and opens the file (making missing folders of the path);
  // reports and leaves the run when that fails.
  void Create(const std::string& path);
  // Closes the file and renames it to its final name; reports and leaves
  // the run when that fails.
  void Commit();
  // A write to the file failed (a full disk, a size limit): reports the
  // file and the system's reason, and leaves the run.
  [[noreturn]] void WriteFailed() const;

 private:
  std::string final_;
};

}  // namespace GFPKCommon
