// What the four font metric converters share: their files, the label
// table of lig/kern programs, the frame of a run (opening the input,
// naming and creating the outputs, the table allocation, cancellation
// polls, the progress report) and the real-number form of their messages.
#pragma once
#include <array>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Types.h"
#include "support/DVIFormat.h"
#include "support/FileIO.h"
#include "support/LowLevel.h"

namespace Common {

using FileIO::FileRecord;

// The converters' files; each flag is true while its file is open.
extern FileRecord plfile;
extern bool plopen;
extern FileRecord tfmfile;
extern bool tfmopen;
extern FileRecord vffile;
extern bool vfopen;
extern FileRecord vplfile;
extern bool vplopen;

// A starting point of a lig/kern program: the character (256 for the
// boundary character) and the instruction where its program begins.
struct LabelRecord {
  uint16_t labelchar = 0;
  int16_t labelindex = 0;
};
// 256 characters, the boundary character and two sentinels.
constexpr int kLabelTableSize = 259;
extern std::array<LabelRecord, kLabelTableSize> labeltable;

// What the font application's configuration tells the converters: the
// progress report of character codes, and the folders where VFtoVP looks
// for the TFM files of local fonts (each entry is a folder path ending in
// "/" or ":", to which a file name is appended directly).
struct Options {
  bool verbose = false;
  std::vector<std::string> tfmlist;
};

// The file types of the files the converters write.
constexpr Platform::OSType kCreator = Platform::FourCC("Kxft");
constexpr Platform::OSType kTFMType = Platform::FourCC("KxTF");
constexpr Platform::OSType kVFType = Platform::FourCC("KxVF");
constexpr Platform::OSType kTextType = Platform::FourCC("TEXT");

// Most lig/kern instructions a program may have; also the end sentinel
// of the label table.
constexpr int kMaxLigSteps = 32000;

// The VF format's opcodes and identification byte are DVIFormat's.
// Entries of the VF store; the value also marks "no packet".
constexpr int kVFSize = 32000;
// Most PUSH levels a packet may open.
constexpr int kMaxStack = 100;

void Init();

// r in fixed-point decimal with `places` digits after the point.
void WriteReal(float r, unsigned places);

// A character code in messages: "'" and exactly three octal digits.
std::string OctalChar(unsigned c);
void WriteOctalChar(unsigned c);

// The name of an output file: when the input name ends in "." and
// `extLength` more characters, those characters become `newExt`;
// otherwise "." and `newExt` are appended.
std::string OutputName(std::string_view input, size_t extLength, std::string_view newExt);

// The progress report: one character code more on the terminal.
void ShowProgress(uint8_t& charsonline, unsigned code);

// A cancellation poll: true (after the "*** CANCELLED ***" line) when
// the user has asked to stop.
bool Cancelled();

// Opens the input of a run in the given folder; on failure writes
// "Could not open <kind> file: " and the name, sets interrupted and
// answers false; on success writes "Input file: " and the name.
bool OpenInput(FileRecord& f, bool& open, std::string_view name, int16_t vol, int32_t dir,
               std::string_view kind);
// Creates an output the same way ("Could not create <kind> file: ");
// on success writes `label` and the name. The output is a SafeOutput
// file: it replaces the earlier file only through CommitOutput.
bool CreateOutput(FileRecord& f, bool& open, std::string_view name, int16_t vol, int32_t dir,
                  Platform::OSType type, std::string_view kind, std::string_view label);
// Puts a finished output in place. When a write failed writes "Could not
// write <kind> file: " and the name, sets interrupted and answers false;
// the earlier file stays. A committed output also removes the listing
// NAME.stopped that an earlier run of it left.
bool CommitOutput(FileRecord& f, bool& open, std::string_view kind);

// One rule for a run that stops (a fault it cannot correct, a cancel, a
// file that cannot be read or written): no output of the run replaces an
// earlier file, and the end of the run names every output not written
// ("No NAME was written."). A run names its outputs, by kind, as soon as
// it knows its input's name; CommitOutput marks one written.
void ExpectOutput(std::string_view kind, std::string_view name);
// The name under which a listing that stopped is kept: its own name, so
// that it never passes for a complete property list.
std::string StoppedName(std::string_view name);

// Input errors of the current run: the converters correct them, say what
// they did, and write their output all the same; the run succeeds.
void NoteInputError();
bool InputErrors();
// After a run that corrected its input: a warning that says so.
void ReportCorrections();
// Whether the listing written so far is kept when its run stops.
enum class Partial { kDrop, kKeepListing };
// Closes the file when its flag says it is open. An output not committed
// is dropped; with kKeepListing the text written so far (a property list
// up to the stop) goes under StoppedName instead, which the end of the
// run names.
void CloseFile(FileRecord& f, bool& open, Partial partial = Partial::kDrop);

// The ordered hash table of character pairs with which the converters
// prove that no sequence of ligatures loops for ever. A pair (x, y) is a
// left character x (256 for the boundary) and a right character y; its
// entry records what the lig/kern step for the pair leaves on the right.
class PairTable {
 public:
  static constexpr int kHashSize = 26347;
  static constexpr int kNoCycle = 256;

  // The four tables ("hash", "class", "ligz", "hashlist"), or false
  // after the out-of-memory message.
  bool Alloc();
  void Clear();
  // Enters the step (op, z) for the pair (x, y); true when the pair is
  // new. Nothing is entered once the table is full.
  bool Enter(int x, int y, int op, int z);
  bool Full() const { return hashptr >= kHashSize; }
  // Evaluates every entry; a cycle is recorded in xligcycle, yligcycle.
  void EvaluateAll();
  bool HasCycle() const { return yligcycle < kNoCycle; }

  int hashptr = 0;
  int xligcycle = 0;
  int yligcycle = kNoCycle;

 private:
  int Lookup(int x, int y);
  int f(int s, int x, int y);

  std::vector<int32_t> hash;
  std::vector<uint8_t> klass;
  std::vector<uint16_t> ligz;
  std::vector<uint16_t> hashlist;
};

// "Infinite ligature loop starting with " and the pair, without a line
// end.
void ReportLoop(const PairTable& pairs);

// Gets a table of n entries for a run; on failure writes "Not enough
// memory for <name> array.", sets interrupted and answers false.
void ReportNoMemory(std::string_view name);
template <class T>
bool Alloc(std::vector<T>& table, size_t n, std::string_view name) {
  try {
    LowLevel::WithoutGrowZone([&] { table.assign(n, T{}); });
    return true;
  } catch (const std::bad_alloc&) {
    ReportNoMemory(name);
    return false;
  }
}

// A fault of the program itself that ended a run: writes
// "! Internal error: " and `what` on a line of its own and marks the run
// as failed.
void ReportInternalError(std::string_view what);

// The run procedure of a converter: runs R(options).Go on a copy of the
// name, and answers true when the run ended without failure or cancel
// (input errors it corrected do not count). R's `finish` throws Stop, the run's own exception, caught only
// here: it ends the run as the run has recorded (success, failure or
// cancel). Any other exception is a fault of the program, reported as an
// internal error with its text, so it never passes for a cancel. R's
// destructor closes the run's files and its tables go with it.
void BeginRun();
// After a run that stopped: "No NAME was written." for each output named
// and not written, and where a listing up to the stop was kept.
void ReportUnwritten();
template <class R, class Stop>
bool RunProcedure(std::string_view name, int16_t vol, int32_t dir, const Options& options) {
  std::string copy(name.substr(0, name.find('\0')));
  BeginRun();
  try {
    R run(options);
    run.Go(copy, vol, dir);
  } catch (const Stop&) {
  } catch (const std::exception& e) {
    ReportInternalError(e.what());
  } catch (...) {
    ReportInternalError("unknown exception");
  }
  ReportUnwritten();
  ReportCorrections();
  return !LowLevel::interrupted;
}

}  // namespace Common
