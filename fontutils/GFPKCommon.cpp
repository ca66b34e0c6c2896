/*
 * Holds the steps the GF and PK tools wrap around their own work: options set flags, the input is
 * read whole, and RunChecked turns an exception from the body into a message and a failed exit.
 * The PK stream lives in MFFiles::pkfile; PKOutput creates it and either commits it or closes it
 * in its destructor.
 */
#include "fontutils/GFPKCommon.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "mfhost/MFFiles.h"
#include "mfhost/MFHost.h"
#include "platform/SafeOutput.h"
#include "support/ByteReader.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/KxFiles.h"

namespace GFPKCommon {

namespace {

void CloseStream() {
  if (MFFiles::pkfile) KxFiles::kxclose(MFFiles::pkfile);
  MFFiles::pkfile = nullptr;
}

}  // namespace

void ParseOptions(const std::vector<std::pair<const char*, int*>>& options) {
  std::vector<MFHost::LongOption> table;
  for (const auto& [name, flag] : options) table.push_back({name, MFHost::noargument, flag, 1});
  table.push_back({nullptr, 0, nullptr, 0});
  while (MFHost::getoptlongonly(MFHost::argc, MFHost::argv, table.data(), nullptr) != -1) {
  }
}

std::vector<uint8_t> ReadWhole(std::FILE* file) {
  std::vector<uint8_t> bytes;
  constexpr size_t kChunk = 1 << 16;
  size_t got = 0;
  do {
    bytes.resize(bytes.size() + kChunk);
    got = std::fread(bytes.data() + bytes.size() - kChunk, 1, kChunk, file);
    // Cuts the vector back to what was read. A file of exactly 65536 bytes takes a second pass,
    // which reads 0 bytes and ends the loop.
    bytes.resize(bytes.size() - kChunk + got);
  } while (got == kChunk);
  return bytes;
}

void RunChecked(const char* kind, const std::function<void()>& body, const char* ended) {
  try {
    body();
  } catch (const ByteReader::Truncated& e) {
    if (ended != nullptr)
      MFHost::Msg("Bad %s file: %s! (%s)\n", kind, ended, e.what());
    else
      MFHost::Msg("Bad %s file: %s!\n", kind, e.what());
    MFHost::uexit(1);
  } catch (const std::exception& e) {
    MFHost::Msg("! Internal error: %s\n", e.what());
    MFHost::uexit(1);
  }
}

PKOutput::~PKOutput() { CloseStream(); }

void PKOutput::Create(const std::string& path) {
  final_ = path;
  MFFiles::pkfile = MFFiles::createpk(path.c_str());
}

void PKOutput::Commit() {
  // The rename replaces an earlier PK file of that name in one step.
  if (!MFFiles::pkfile || !SafeOutput::Commit(MFFiles::pkfile)) {
    // Cleared so that the destructor does not close a stream that Commit has already dealt with.
    MFFiles::pkfile = nullptr;
    WriteFailed();
  }
}

void PKOutput::WriteFailed() const {
  MFHost::Msg("Could not write PK file: %s (%s)\n", final_.c_str(), SafeOutput::Reason(errno));
  MFHost::uexit(1);
}

}  // namespace GFPKCommon
