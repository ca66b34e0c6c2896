#include "fontutils/GFPKCommon.h"

#include <cstdio>

#include "support/MFFiles.h"
#include "support/MFHost.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/KxFiles.h"
#include "support/SafeOutput.h"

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

PKOutput::~PKOutput() { CloseStream(); }

void PKOutput::Create(const std::string& path) {
  final_ = path;
  MFFiles::pkfile = MFFiles::createpk(path.c_str());
}

void PKOutput::Commit() {
  // The rename replaces an earlier PK file of that name in one step.
  if (!MFFiles::pkfile || !SafeOutput::Commit(MFFiles::pkfile)) {
    MFFiles::pkfile = nullptr;
    MFHost::Msg("Could not write PK file: %s\n", final_.c_str());
    MFHost::uexit(1);
  }
}

}  // namespace GFPKCommon
