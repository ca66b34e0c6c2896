// Documents handed to the application: the open-documents and
// print-documents handlers, the kind of each document by its type code or
// extension, and the printing and sending of the current documents.
#include <cstdio>
#include <filesystem>
#include <string>

#include "appshell/ShellCommon.h"
#include "platform/System.h"
#include "postscript/DVItoPS.h"
#include "postscript/PStoPrinter.h"
#include "shell/Kxset.h"
#include "shell/RecentDocs.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/QDPrinting.h"
#include "support/TermIO.h"
#include "support/UnixPaths.h"
#include "viewer/DVItoPrinter.h"

namespace Kxset {

namespace {

namespace C = Config;

const Platform::OSType kDVIType = Platform::FourCC("KDVI");
const Platform::OSType kEPSFType = Platform::FourCC("EPSF");
const Platform::OSType kTextType = Platform::FourCC("TEXT");
const Platform::OSType kOwnCreator = Platform::FourCC("KXST");
constexpr size_t kMaxExtension = 4;
constexpr unsigned char kEscape = 27, kDelete = 127;

// One document of an event: its folder, name, type, creator and extension.
// Its folder is made current by the task that takes it (DoDroppedFile
// enters the document's folder first) or by the handler, once.
struct Document {
  std::string name;
  int16_t vol = 0;
  int32_t dir = 0;
  FileIO::FinderInfo info;
  std::string ext;
};

bool Locate(const std::string& path, Document& d) {
  std::filesystem::path p(path);
  KxExtras::DirOfUnixPath(p.parent_path().string(), d.vol, d.dir);
  d.name = p.filename().string();
  if (d.name.empty()) return false;
  // A document that went away before its turn is named by the warning;
  // its kind then follows its extension alone.
  if (FileIO::GetFileInfo(d.name, d.vol, d.dir, d.info) != FileIO::kNoErr) {
    LowLevel::Warning("GetFileInfo failed!");
    d.info = {};
  }
  d.ext = GetFileExtn(d.name);
  if (d.ext.size() > kMaxExtension) d.ext.clear();
  return true;
}

void MakeCurrent(std::string& name, int16_t& vol, int32_t& dir, const Document& d) {
  name = d.name;
  vol = d.vol;
  dir = d.dir;
}

// Files here carry no file type as a rule: a file without one whose
// first block holds no control characters but the line and page ends and
// tabs of text is taken as a text file.
bool LooksLikeText(const Document& d) {
  constexpr size_t kSniffBytes = 4096;
  std::FILE* f = FileIO::OpenStream(d.name, d.vol, d.dir, "rb");
  if (!f) return false;
  unsigned char block[kSniffBytes];
  size_t n = std::fread(block, 1, sizeof block, f);
  std::fclose(f);
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = block[i];
    bool textControl = c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == kEscape;
    if ((c < ' ' && !textControl) || c == kDelete) return false;
  }
  return true;
}

}  // namespace

DocKind ClassifyDocument(Platform::OSType type, const std::string& ext, bool forOpen) {
  if (type == kDVIType || LowLevel::Match(ext, "DVI")) return DocKind::DVI;
  if (type == kEPSFType || LowLevel::Match(ext, "PS") || LowLevel::Match(ext, "EPS") ||
      LowLevel::Match(ext, "EPSF"))
    return DocKind::PostScript;
  if (forOpen && !ext.empty())
    for (const auto& node : C::suffixlist)
      if (LowLevel::Match("." + ext, node.str)) return DocKind::TeX;
  if (!forOpen && type == kTextType) return DocKind::Text;
  return DocKind::Other;
}

int16_t HandleOpenDocs(const Platform::AppleEvent& event) {
  for (const std::string& path : event.documents) {
    Document d;
    if (!Locate(path, d)) continue;
    switch (ClassifyDocument(d.info.type, d.ext, true)) {
      case DocKind::DVI:
        if (!d.ext.empty()) SetTeXFile(d.name, d.vol, d.dir);
        MakeCurrent(C::DVIname, C::DVIvol, C::DVIdirid, d);
        RecentDocs::RememberDoc(RecentDocs::Kind::DVI, d.name, d.vol, d.dir);
        DoDroppedFile("dvi");
        break;
      case DocKind::PostScript:
        MakeCurrent(C::PSname, C::PSvol, C::PSdirid, d);
        RecentDocs::RememberDoc(RecentDocs::Kind::PS, d.name, d.vol, d.dir);
        DoDroppedFile("ps");
        break;
      case DocKind::TeX:
        MakeCurrent(C::TeXname, C::TeXvol, C::TeXdirid, d);
        RecentDocs::RememberDoc(RecentDocs::Kind::TeX, d.name, d.vol, d.dir);
        DoDroppedFile("tex");
        break;
      default:
        KxExtras::SetDefaultDir(d.vol, d.dir);
        if (!d.ext.empty() && d.info.creator == kOwnCreator) {
          SetDVIFile(d.name, d.vol, d.dir);
          SetTeXFile(d.name, d.vol, d.dir);
        } else {
          ShellEvents::UnhandledDocument(path, documentFailed);
        }
        break;
    }
    // A task that failed or was cancelled says so in the exit status.
    if (LowLevel::interrupted) documentFailed = true;
  }
  return Platform::noErr;
}

int16_t HandlePrintDocs(const Platform::AppleEvent& event) {
  for (const std::string& path : event.documents) {
    Document d;
    if (!Locate(path, d)) continue;
    KxExtras::SetDefaultDir(d.vol, d.dir);
    if (d.info.type == 0 && LooksLikeText(d)) d.info.type = kTextType;
    switch (ClassifyDocument(d.info.type, d.ext, false)) {
      case DocKind::DVI:
        if (!d.ext.empty()) SetTeXFile(d.name, d.vol, d.dir);
        MakeCurrent(C::DVIname, C::DVIvol, C::DVIdirid, d);
        RecentDocs::RememberDoc(RecentDocs::Kind::DVI, d.name, d.vol, d.dir);
        PrintCurrentDVI(C::bypassprintdlg);
        break;
      case DocKind::PostScript:
        MakeCurrent(C::PSname, C::PSvol, C::PSdirid, d);
        RecentDocs::RememberDoc(RecentDocs::Kind::PS, d.name, d.vol, d.dir);
        SendPostScriptFile();
        break;
      case DocKind::Text:
        if (!d.ext.empty() && d.info.creator == kOwnCreator) {
          SetDVIFile(d.name, d.vol, d.dir);
          SetTeXFile(d.name, d.vol, d.dir);
        }
        PrintTextFile(d.name, d.vol, d.dir);
        break;
      default:
        ShellEvents::UnhandledDocument(path, documentFailed);
        break;
    }
    if (LowLevel::interrupted) documentFailed = true;
  }
  return Platform::noErr;
}

namespace {

// Loads the printing configuration, if one is set. A printing reads its
// file with a reader of its own and leaves the View window's page, paper
// and magnification as they are, so the window stays open; but a
// configuration replaces the outline-font table that the window's fonts
// refer to, so, as whenever a configuration is loaded, the window closes
// first then.
bool LoadPrintConfig() {
  if (C::printconfig.empty()) return true;
  CloseView();
  if (LoadConfig(C::printconfig)) return true;
  // The print fails: it says which setting stopped it.
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  TermIO::WriteString("Nothing was printed: the configuration of printing_config (\"" + C::printconfig +
                      "\") could not be read.");
  TermIO::WriteLn();
  LowLevel::interrupted = true;
  return false;
}

}  // namespace

void PrintCurrentDVI(bool skipDialog) {
  TerminalToFront();
  if (!LoadPrintConfig()) return;
  LowLevel::DisableMenusProc();
  if (QDPrinting::PSPrinter()) {
    ConvertCurrentDVI(skipDialog, C::toprinter, PStoPrinter::usestdps);
    ShellCommon::EnableItem(kEditMenu, 0, true);
  } else {
    DVItoPrinter::PrintDVIFile({C::DVIvol, C::DVIdirid, C::DVIname, ""}, skipDialog, Switches());
  }
}

void ConvertCurrentDVI(bool bypass, bool toprinter, bool usestdps) {
  // The converter works on the shell's record of the current documents.
  DVItoPS::Documents docs{{C::DVIvol, C::DVIdirid, C::DVIname, ""}, {C::PSvol, C::PSdirid, C::PSname, ""}};
  DVItoPS::CallDVIPS(docs, bypass, toprinter, usestdps, Switches());
  C::PSname = docs.ps.name, C::PSvol = docs.ps.vol, C::PSdirid = docs.ps.dir;
}

void SendPostScriptFile() {
  TerminalToFront();
  LowLevel::DisableMenusProc();
  PStoPrinter::SendPSFile(C::PSname, C::PSvol, C::PSdirid);
}

void PrintTextFile(const std::string& name, int16_t vol, int32_t dir) {
  TerminalToFront();
  LowLevel::UpdateProc();
  if (!LoadPrintConfig()) return;
  LowLevel::DisableMenusProc();
  PStoPrinter::PrintTextFile(name, vol, dir, Switches());
}

}  // namespace Kxset
