#include "fontutils/GFPKCommon.h"

#include <cstdio>

#include "metafont/MFFiles.h"
#include "metafont/MFHost.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/KxFiles.h"

namespace GFPKCommon {

namespace {

constexpr const char* kTempSuffix = ".part";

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

PKOutput::~PKOutput() {
  CloseStream();
  if (!temp_.empty()) FileIO::DeleteFile(temp_, KxExtras::currVol, KxExtras::currDir);
}

void PKOutput::Create(const std::string& path) {
  final_ = path;
  temp_ = path + kTempSuffix;
  MFFiles::pkfile = MFFiles::createpk(temp_.c_str());
}

void PKOutput::Commit() {
  bool written = MFFiles::pkfile && KxFiles::kxclose(MFFiles::pkfile) == 0;
  MFFiles::pkfile = nullptr;
  // The rename replaces an earlier PK file of that name in one step.
  std::string from = FileIO::UnixPathOf(temp_, KxExtras::currVol, KxExtras::currDir);
  std::string to = FileIO::UnixPathOf(final_, KxExtras::currVol, KxExtras::currDir);
  if (!written || from.empty() || to.empty() || std::rename(from.c_str(), to.c_str()) != 0) {
    MFHost::Msg("Could not write PK file: %s\n", final_.c_str());
    MFHost::uexit(1);
  }
  temp_.clear();
}

}  // namespace GFPKCommon
