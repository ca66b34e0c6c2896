#include "fontapp/Kxft.h"

#include <filesystem>
#include <string>
#include <vector>

#include "fontapp/KxftConfig.h"
#include "fontutils/AFM2TFM.h"
#include "fontutils/GFtoPK.h"
#include "fontutils/PLtoTF.h"
#include "fontutils/TFtoPL.h"
#include "fontutils/VFtoVP.h"
#include "fontutils/VPtoVF.h"
#include "platform/Frontend.h"
#include "platform/System.h"
#include "platform/Types.h"
#include "support/LowLevel.h"
#include "support/KxExtras.h"
#include "support/Prefs.h"
#include "support/ShellEvents.h"
#include "support/TermIO.h"

namespace Kxft {

namespace {

constexpr int16_t kLastOwnMenu = 6;

void ServeEvent(Platform::EventRecord&) {
  // Window drags and redraws are the frontend's; nothing more to serve yet.
}

// The extension after the last ".", in upper case; empty when there is
// none or the "." ends the name.
std::string Extension(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 == name.size()) return "";
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = char(LowLevel::mycap[uint8_t(c)]);
  return ext;
}

}  // namespace

void BeginTool() {
  TermIO::ClearTerm();
  LowLevel::nextcheck = 0;
  LowLevel::interrupted = false;
}

void EndTool() {}

void CallGFtoPK(const std::string& gf) {
  std::string pk = gf;
  bool endsInGF = gf.size() > 1 && LowLevel::Match(gf.substr(gf.size() - 2), "gf");
  if (endsInGF) pk.resize(pk.size() - 2);
  pk += "pk";
  std::vector<std::string> args = {"gftopk", "-verbose", gf, pk};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int32_t result = 1;
  GFtoPK::RunGFtoPK(int(args.size()), argv.data(), result);
  if (result != 0) {
    Platform::SysBeep(3);
    LowLevel::interrupted = true;
  }
}

void OpenDocument(const std::string& path) {
  std::filesystem::path p(path);
  int16_t vol;
  int32_t dir;
  KxExtras::DirOfUnixPath(p.parent_path().string(), vol, dir);
  KxExtras::SetDefaultDir(vol, dir);
  std::string name = p.filename().string();
  std::string ext = Extension(name);
  if (ext == "AFM") {
    if (!AFM2TFM::GetAFM2TFMOptions()) return;
    // Encoding files are also looked for in the ps_folders.
    AFM2TFM::Options options;
    for (const char* f = KxftConfig::GetStr("ps_folders"); f; f = KxftConfig::GetNext())
      options.psfolders.push_back(f);
    BeginTool();
    AFM2TFM::CallAFM2TFM(name, options);
    EndTool();
    return;
  }
  // A resolution followed by "gf" (as in cmr10.300gf) is a GF font.
  if (ext.size() >= 3 && ext.compare(ext.size() - 2, 2, "GF") == 0) {
    BeginTool();
    CallGFtoPK(name);
    EndTool();
    return;
  }
  using Run = void (*)(std::string_view, int16_t, int32_t, const Common::Options&);
  Run run = ext == "VPL"   ? VPtoVF::RunVPtoVF
            : ext == "PL"  ? PLtoTF::RunPLtoTF
            : ext == "VF"  ? VFtoVP::RunVFtoVP
            : ext == "TFM" ? TFtoPL::RunTFtoPL
                           : nullptr;
  if (!run) return;
  BeginTool();
  run(name, KxExtras::currVol, KxExtras::currDir, Common::Options{});
  EndTool();
}

void CheckEvents() { ShellEvents::CheckEvents(ServeEvent); }
void UpdateWindows() { ShellEvents::UpdateWindows(ServeEvent); }
void DisableMyMenuItems() { ShellEvents::DisableMenus(2, kLastOwnMenu); }

void MyDefaultPrefs() {
  Prefs::PutPrefSTR(199, "Local config file", "Local");
  Prefs::PutPrefSTR(200, "Config folder", ":MF:Configs:");
  Prefs::PutPrefSTR(201, "Default config file", "Default");
  Prefs::PutPrefSTR(206, "Font name", "Monaco");
  Prefs::PutPrefSTR(207, "Font size", "12");
  Prefs::PutPrefSTR(260, "Old MF file", "");
  Prefs::PutPrefSTR(263, "Old base", "");
  Prefs::PutPrefSTR(500, "Screen top", "50");
  Prefs::PutPrefSTR(501, "Screen left", "10");
  Prefs::PutPrefSTR(1000, "Window title", "Kxft");
}

void MyOldPrefs() { ShellEvents::UpgradeVersion1Prefs(":MF:Configs:", kPrefVersion); }

void Initialize() {
  Platform::AddStringResource(Prefs::kNameResource, kPrefsName);
  TFtoPL::Init();
  PLtoTF::Init();
  VFtoVP::Init();
  VPtoVF::Init();
  ShellEvents::StartSupport(kPrefVersion, Platform::FourCC("Kxft"),
                            {CheckEvents, UpdateWindows, DisableMyMenuItems, MyDefaultPrefs, MyOldPrefs},
                            kBanner);
}

int Main(int argc, char** argv) {
  Platform::SetFrontend(&Platform::ConsoleFrontend());
  // The start-up makes the application folder current: name the
  // documents by their full paths first.
  std::vector<std::string> documents;
  for (int k = 1; k < argc; ++k) documents.push_back(std::filesystem::absolute(argv[k]).string());
  Initialize();
  bool failed = false;
  for (const std::string& document : documents) {
    OpenDocument(document);
    failed = failed || LowLevel::interrupted;
  }
  return failed ? 1 : 0;
}

}  // namespace Kxft
