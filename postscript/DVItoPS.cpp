#include "postscript/DVItoPS.h"

#include <chrono>
#include <sstream>
#include <thread>

#include "support/Config.h"
#include "support/KxExtras.h"
#include "support/KxFiles.h"
#include "support/LowLevel.h"
#include "support/TermIO.h"

namespace DVItoPS {

namespace {

constexpr int kDeleteRetries = 100;
constexpr int kPassesAfterQuit = 5;
constexpr auto kWaitPause = std::chrono::milliseconds(20);

// Writes the line ended by a carriage return; false when the file cannot
// be written.
bool writeline(std::FILE* f, const std::string& line) {
  std::string text = line + '\r';
  return KxFiles::kxwrite(f, static_cast<int32_t>(text.size()), text.data());
}

// The missing-fonts file: a bare name lies in the current folder, a name
// with a path is taken relative to the application's folder.
std::string missingfontsname() {
  const std::string& name = Config::missfontfile;
  if (name.empty() || KxExtras::NoPath(name) || name[0] == '/') return name;
  return KxExtras::unxappdir + name;
}

}  // namespace

void MakeMissingPK(const std::string& line, const std::function<bool()>& made) {
  std::string app;
  int16_t vol;
  int32_t dir;
  if (!KxExtras::FindApp(Config::mfapp, app, vol, dir)) return;
  {
    KxFiles::Stream f(KxFiles::kxopen(kMakeFile, "wb"));
    if (!f || !writeline(f.get(), line)) {
      LowLevel::Warning4("Could not create file: ", kMakeFile, "", "");
      return;
    }
  }
  std::istringstream words(line);
  std::string first, font, dpi;
  words >> first >> font >> dpi;
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  TermIO::WriteString("Calling " + app + " to create " + font + "." + dpi + "pk");
  TermIO::WriteLn();
  int16_t curvol;
  int32_t curdir;
  KxExtras::GetCurrDir(curvol, curdir);
  if (!KxExtras::SendOpenDoc(kMakeFile, "", app, vol, dir, curvol, curdir, 0)) {
    KxFiles::kxremove(kMakeFile);
    return;
  }
  bool quit = false;
  for (;;) {
    LowLevel::EventProc();
    if (LowLevel::interrupted || made()) break;
    if (!KxExtras::KnownProcess(Config::mfapp)) {
      quit = true;
      break;
    }
    std::this_thread::sleep_for(kWaitPause);
  }
  for (int i = 0; i < kDeleteRetries && KxFiles::kxremove(kMakeFile) != 0; ++i) {
    std::FILE* still = KxFiles::kxopen(kMakeFile, "rb");
    if (!still) break;
    KxFiles::kxclose(still);
    if (LowLevel::interrupted) break;
    LowLevel::EventProc();
    std::this_thread::sleep_for(kWaitPause);
  }
  if (quit)
    for (int i = 0; i < kPassesAfterQuit; ++i) LowLevel::EventProc();
  LowLevel::UpdateProc();
}

void AddMissingPK(const std::string& line) {
  if (Config::missfontfile.empty()) return;
  const std::string name = missingfontsname();
  TermIO::WriteString("Appending font creation command to " + Config::missfontfile);
  TermIO::WriteLn();
  KxFiles::Stream f(KxFiles::kxopen(name.c_str(), "rb"));
  bool existed = f != nullptr;
  f.reset(KxFiles::kxopen(name.c_str(), existed ? "ab" : "wb"));
  if (!f) {
    LowLevel::Warning4(existed ? "Could not append to file: " : "Could not create file: ",
                       Config::missfontfile, "", "");
    return;
  }
  writeline(f.get(), line);
}

}  // namespace DVItoPS
