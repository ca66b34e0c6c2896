/*
 * Keeps what one converter run shares: which outputs were announced, which were put in place, and
 * how many input errors were corrected. RunProcedure calls BeginRun first; the converter then
 * announces its outputs with ExpectOutput and commits each one when it is complete.
 * ReportUnwritten and ReportCorrections tell the user how the run ended, steered by
 * LowLevel::interrupted. The second half is the pair table: Enter collects lig/kern steps,
 * EvaluateAll resolves them through Lookup and f, which call each other, and a pair that depends
 * on itself is kept as the cycle to report.
 */
#include "fontutils/Common.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/SafeOutput.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/TFMFormat.h"
#include "support/TermIO.h"

namespace Common {

FileRecord plfile = nullptr;
bool plopen = false;
FileRecord tfmfile = nullptr;
bool tfmopen = false;
FileRecord vffile = nullptr;
bool vfopen = false;
FileRecord vplfile = nullptr;
bool vplopen = false;
std::array<LabelRecord, kLabelTableSize> labeltable;

namespace {
bool initialised = false;
constexpr size_t kMaxRealChars = 32;
int inputErrors = 0;
// Appended to an output's name for the listing of a run that stopped.
constexpr const char* kStoppedSuffix = ".stopped";

// The outputs of the current run and whether each was written.
struct Output {
  std::string kind, name;
  bool written = false;
};
std::vector<Output> outputs;
// The listing kept when the run stopped, or empty.
std::string stoppedListing;
}  // namespace

void BeginRun() {
  inputErrors = 0;
  outputs.clear();
  stoppedListing.clear();
}

// The kind is the key by which CommitOutput finds the entry again, so it must be spelled the same
// in both calls. A name is cut at its first NUL; without one, find answers npos and substr takes
// all of it.
void ExpectOutput(std::string_view kind, std::string_view name) {
  outputs.push_back({std::string(kind), std::string(name.substr(0, name.find('\0')))});
}

std::string StoppedName(std::string_view name) { return std::string(name) + kStoppedSuffix; }

void ReportUnwritten() {
  if (!LowLevel::interrupted) return;
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  for (const Output& o : outputs) {
    if (o.written) continue;
    TermIO::WriteString("No " + o.name + " was written.");
    TermIO::WriteLn();
  }
  if (!stoppedListing.empty()) {
    TermIO::WriteString("The listing up to the stop is in " + stoppedListing + ".");
    TermIO::WriteLn();
  }
}

void NoteInputError() { ++inputErrors; }
bool InputErrors() { return inputErrors > 0; }

void Init() {
  if (initialised) return;
  initialised = true;
  FileIO::Init();
  TermIO::Init();
}

void WriteReal(float r, unsigned places) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", int(places), double(r));
  std::string s(buf);
  if (s.size() > kMaxRealChars) s.resize(kMaxRealChars);
  TermIO::WriteString(s);
}

std::string OctalChar(unsigned c) {
  std::string s = "'";
  s += char('0' + (c / 64) % 8);
  s += char('0' + (c / 8) % 8);
  s += char('0' + c % 8);
  return s;
}

void WriteOctalChar(unsigned c) { TermIO::WriteString(OctalChar(c)); }

// "cmr10.tfm" with extLength 3 has its point at index 9 - 3 - 1 = 5, so newExt "pl" gives
// "cmr10.pl"; "cmr10" has no point at index 1 and gets ".pl" appended. The size test keeps the
// index from going below zero.
std::string OutputName(std::string_view input, size_t extLength, std::string_view newExt) {
  std::string name(input.substr(0, input.find('\0')));
  if (name.size() > extLength && name[name.size() - extLength - 1] == '.')
    return name.substr(0, name.size() - extLength) + std::string(newExt);
  return name + "." + std::string(newExt);
}

void ShowProgress(uint8_t& charsonline, unsigned code) {
  constexpr uint8_t kCodesPerLine = 8;
  if (charsonline == kCodesPerLine) {
    TermIO::Write(' ');
    TermIO::WriteLn();
    charsonline = 1;
  } else if (charsonline > 0) {
    TermIO::Write(' ');
    ++charsonline;
  } else {
    charsonline = 1;
  }
  WriteOctalChar(code);
}

bool Cancelled() {
  if (!TermIO::Stopped()) return false;
  TermIO::WriteLn();
  TermIO::WriteString("*** CANCELLED ***");
  TermIO::WriteLn();
  return true;
}

namespace {

// "Could not <verb> <kind> file: <name>"; the run has failed.
// The failure of a file, with the system's reason for an output.
void FileFailed(std::string_view verb, std::string_view kind, std::string_view name, int err = 0) {
  TermIO::WriteString("Could not ");
  TermIO::WriteString(verb);
  TermIO::WriteString(" ");
  TermIO::WriteString(kind);
  TermIO::WriteString(" file: ");
  TermIO::WriteString(err != 0 ? SafeOutput::Failure(name, err) : std::string(name));
  TermIO::WriteLn();
  LowLevel::interrupted = true;
}

void FileOpened(bool& open, std::string_view label, std::string_view name) {
  open = true;
  TermIO::WriteString(label);
  TermIO::WriteString(name);
  TermIO::WriteLn();
}

}  // namespace

bool OpenInput(FileRecord& f, bool& open, std::string_view name, int16_t vol, int32_t dir,
               std::string_view kind) {
  if (!FileIO::OpenIn(f, name, vol, dir)) {
    FileFailed("open", kind, name);
    return false;
  }
  FileOpened(open, "Input file: ", name);
  return true;
}

bool CreateOutput(FileRecord& f, bool& open, std::string_view name, int16_t vol, int32_t dir,
                  Platform::OSType type, std::string_view kind, std::string_view label) {
  Platform::OSType creator = type == kTextType ? KxExtras::textcreator : kCreator;
  f = FileIO::OpenOutput(name, vol, dir, creator, type);
  if (!f) {
    FileFailed("create", kind, name, errno);
    return false;
  }
  FileOpened(open, label, name);
  return true;
}

bool CommitOutput(FileRecord& f, bool& open, std::string_view kind) {
  // The path is taken while f is still the pending output, because the name is needed for the
  // message and for the old listing after Commit has dealt with f.
  std::string path = SafeOutput::FinalPath(f);
  std::string name = path.substr(path.rfind('/') + 1);
  // Cleared whatever Commit answers, so a later CloseFile neither keeps nor closes this output
  // again.
  open = false;
  if (SafeOutput::Commit(f)) {
    for (Output& o : outputs)
      if (o.kind == kind) o.written = true;
    // The listing of an earlier run that stopped is out of date now.
    std::error_code ec;
    std::filesystem::remove(StoppedName(path), ec);
    return true;
  }
  FileFailed("write", kind, name, errno);
  return false;
}

void CloseFile(FileRecord& f, bool& open, Partial partial) {
  // An output that was announced but not committed: the run stopped, and
  // the earlier file of that name (if any) is as it was.
  if (open && f && SafeOutput::IsPending(f) && partial == Partial::kKeepListing) {
    std::string stopped = StoppedName(SafeOutput::FinalPath(f));
    if (SafeOutput::CommitAs(f, stopped)) stoppedListing = stopped.substr(stopped.rfind('/') + 1);
  }
  if (open && f) FileIO::Close(f);
  f = nullptr;
  open = false;
}

void ReportCorrections() {
  if (!InputErrors() || LowLevel::interrupted) return;
  TermIO::WriteLn();
  TermIO::WriteString("*** WARNING ***");
  TermIO::WriteLn();
  TermIO::WriteString("The input had errors; they were corrected as reported above, and the "
                      "output was written.");
  TermIO::WriteLn();
}

// ---------------------------------------------------------------------
// The pair table of the ligature-cycle check

namespace {
constexpr int kHashMult = 1009;
using TFMFormat::kKernFlag;
// A value that is no character: it ends every cycle through it.
constexpr uint16_t kNoChar = 257;
// How far an entry is resolved: with kSimple, ligz holds the final right character; the next three
// say which lookups are still to be made with z; kPending marks an entry whose lookups are under
// way.
enum PairClass : uint8_t { kSimple = 0, kLeftZ = 1, kRightZ = 2, kBothZ = 3, kPending = 4 };
}  // namespace

// One entry more than kHashSize, because probes wrap to slot kHashSize and hashlist is filled from
// index 1. The chain stops at the first failure, so one message is written.
bool PairTable::Alloc() {
  return Common::Alloc(hash, kHashSize + 1, "hash") &&
         Common::Alloc(klass, kHashSize + 1, "class") &&
         Common::Alloc(ligz, kHashSize + 1, "ligz") &&
         Common::Alloc(hashlist, kHashSize + 1, "hashlist");
}

void PairTable::Clear() {
  hashptr = 0;
  yligcycle = kNoCycle;
  std::fill(hash.begin(), hash.end(), 0);
}

// Ops 1 and 7 leave the pair (z, y) to be looked up, op 2 the pair (x, z), and op 3 both in turn.
// Kerns and ops 5 and 11 end with y on the right, the remaining ops with z. A pair already present
// is refused, so the first step entered for it counts.
bool PairTable::Enter(int x, int y, int op, int z) {
  if (Full()) return false;
  uint8_t cls = kSimple;
  uint16_t value = uint16_t(z);
  if (op >= kKernFlag || op == 5 || op == 11)
    value = uint16_t(y);
  else if (op == 1 || op == 7)
    cls = kLeftZ;
  else if (op == 2)
    cls = kRightZ;
  else if (op == 3)
    cls = kBothZ;
  // Along a probe sequence the keys decrease: a larger key stays, a
  // smaller one moves on down.
  int32_t key = 256 * x + y + 1;
  // The key is one more than the packed pair, so that 0 can mean an empty slot. Pair (65, 66)
  // gives 256 * 65 + 66 + 1 = 16707, and 1009 * 16707 % 26347 = 21630.
  int h = (kHashMult * key) % kHashSize;
  while (hash[size_t(h)] > 0) {
    if (hash[size_t(h)] == key) return false;
    if (hash[size_t(h)] < key) {
      std::swap(hash[size_t(h)], key);
      std::swap(klass[size_t(h)], cls);
      std::swap(ligz[size_t(h)], value);
    }
    // At most kHashSize entries share kHashSize + 1 slots, so one slot stays empty and the probe
    // ends.
    h = h == 0 ? kHashSize : h - 1;
  }
  hash[size_t(h)] = key;
  klass[size_t(h)] = cls;
  ligz[size_t(h)] = value;
  // This notes the slot, not the pair: the swaps move pairs only between slots listed earlier, so
  // each filled slot is listed once.
  hashlist[size_t(++hashptr)] = uint16_t(h);
  return true;
}

int PairTable::Lookup(int x, int y) {
  int32_t key = 256 * x + y + 1;
  int h = (kHashMult * key) % kHashSize;
  while (hash[size_t(h)] > key) h = h == 0 ? kHashSize : h - 1;
  // A smaller key, or the 0 of an empty slot, proves by the decreasing order that the pair is
  // absent; no step applies and y stays.
  if (hash[size_t(h)] < key) return y;
  return f(h, x, y);
}

int PairTable::f(int s, int x, int y) {
  uint16_t& z = ligz[size_t(s)];
  switch (klass[size_t(s)]) {
    case kLeftZ:
      klass[size_t(s)] = kPending;
      z = uint16_t(Lookup(z, y));
      klass[size_t(s)] = kSimple;
      break;
    case kRightZ:
      klass[size_t(s)] = kPending;
      z = uint16_t(Lookup(x, z));
      klass[size_t(s)] = kSimple;
      break;
    case kBothZ:
      klass[size_t(s)] = kPending;
      z = uint16_t(Lookup(Lookup(x, z), y));
      klass[size_t(s)] = kSimple;
      break;
    // Reached when the evaluation of an entry comes back to it. With the step op 1, z = 65 for the
    // pair (65, 66), Lookup(65, 66) finds the entry being worked on, so (65, 66) is the cycle. As
    // a left character kNoChar matches no key, which lets the evaluation run out.
    case kPending:
      xligcycle = x;
      yligcycle = y;
      z = kNoChar;
      klass[size_t(s)] = kSimple;
      break;
    default:
      break;
  }
  return z;
}

// Each key is unpacked into its pair again. The walk goes on after a cycle, so the last one found
// is the one reported.
void PairTable::EvaluateAll() {
  for (int n = 1; n <= hashptr; ++n) {
    int s = hashlist[size_t(n)];
    if (klass[size_t(s)] != kSimple) f(s, (hash[size_t(s)] - 1) / 256, (hash[size_t(s)] - 1) % 256);
  }
}

void ReportLoop(const PairTable& pairs) {
  TermIO::WriteString("Infinite ligature loop starting with ");
  if (pairs.xligcycle == 256)
    TermIO::WriteString("boundary");
  else
    WriteOctalChar(unsigned(pairs.xligcycle));
  TermIO::WriteString(" and ");
  WriteOctalChar(unsigned(pairs.yligcycle));
  TermIO::WriteString("!");
}

void ReportNoMemory(std::string_view name) {
  TermIO::WriteString("Not enough memory for ");
  TermIO::WriteString(name);
  TermIO::WriteString(" array.");
  TermIO::WriteLn();
  LowLevel::interrupted = true;
}

void ReportInternalError(std::string_view what) {
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  TermIO::WriteString("! Internal error: ");
  TermIO::WriteString(what);
  TermIO::WriteLn();
  LowLevel::interrupted = true;
}

}  // namespace Common
