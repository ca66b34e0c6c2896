#include "viewer/FontReader.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <cstdlib>
#include <thread>

#include "platform/ConsoleFrontend.h"
#include "platform/Events.h"
#include "platform/Frontend.h"
#include "platform/Image.h"
#include "support/ByteReader.h"
#include "support/Config.h"
#include "support/FileIO.h"
#include "support/FontSizes.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"
#include "support/MakeRequests.h"
#include "support/PKFormat.h"
#include "support/Special.h"
#include "support/TFMFormat.h"
#include "support/TermIO.h"
#include "support/VFFormat.h"
#include "viewer/OutlineFonts.h"

namespace FontReader {

namespace {

using DVIReader::DVIFontRecord;
using DVIReader::PixelEntry;

// VF's postamble byte, and the eop that ends a packet copied out of a
// virtual font.
using VFFormat::kPost;
using DVIFormat::kEop;
// The room a VF packet buffer gets beyond the file's size.
constexpr size_t kPacketSlack = 256;
// Pixel sizes of outline glyph boxes are held to 16 bits.
constexpr int32_t kMaxPixels = 16383;
constexpr size_t kMakeLineMax = 128;
// How long a font application just started counts as running (ticks).
constexpr uint32_t kStartTicks = 120;
// The longest wait for a font the font application is asked to make
// (ticks): five minutes.
constexpr uint32_t kTicksPerSecond = 60;
constexpr uint32_t kMakeFontTicks = 5 * 60 * kTicksPerSecond;

std::string SpecOf(const DVIFontRecord& f) { return std::string(f.spec.data(), size_t(f.speclen)); }

void SetSpec(DVIFontRecord& f, const std::string& s) {
  size_t n = std::min(s.size(), f.spec.size());
  std::fill(f.spec.begin(), f.spec.end(), '\0');
  std::copy_n(s.begin(), n, f.spec.begin());
  f.speclen = int16_t(n);
}

void Stop(const std::string& msg) {
  LowLevel::Warning(msg);
  LowLevel::interrupted = true;
}

// A format error of the font's file: the alert names the file, and the
// font is known as damaged (Page Info says so). A damaged virtual font or
// metric file stops the page; a damaged PK font stands as a missing one
// (its caller draws its characters from the dummy font) and the page goes
// on.
void Damaged(DVIFontRecord& f, const std::string& what) {
  f.damaged = true;
  const std::string path = FileIO::UnixPathOf(SpecOf(f), f.specvol, f.specdir);
  LowLevel::Warning4(what, path.empty() ? SpecOf(f) : path, "", "");
  if (f.isvirtual || f.psfont != nullptr || !f.found) LowLevel::interrupted = true;
}

bool SameName(const DVIFontRecord& a, std::string_view name) {
  return a.namelen == int16_t(name.size()) && LowLevel::Match(a.Name(), name);
}

// One font definition of a virtual font: a local-font node sharing the
// record of the same font at the same size, or a new record.
bool AddLocalFont(DVIReader::Reader& dvi, const VFFormat::FontDef& d, DVIFontRecord& vf,
                  DVIReader::LocalFont**& tail) {
  if (d.area.size() > size_t(DVIReader::kAreaMax)) {
    vf.damaged = true;
    Stop("Font area is too long!");
    return false;
  }
  if (d.name.size() > size_t(DVIReader::kNameMax)) {
    vf.damaged = true;
    Stop("Font name is too long!");
    return false;
  }
  const std::string name = d.Name();
  int32_t scaled = TFMFormat::ScaleFixWord(d.scaledsize, vf.scaledsize);
  DVIFontRecord* font = dvi.fontlist;
  while (font != nullptr && !(font->scaledsize == scaled && SameName(*font, name))) font = font->next;
  if (font == nullptr) {
    font = new DVIFontRecord;
    font->vflocal = true;
    font->fontnum = d.number;
    font->checksum = int32_t(d.checksum);
    font->scaledsize = scaled;
    font->designsize = KxExtras::MyRound(float(d.designsize) * dvi.tfmconv);
    std::copy(d.area.begin(), d.area.end(), font->area.begin());
    font->arealen = int16_t(d.area.size());
    std::copy(d.name.begin(), d.name.end(), font->fontname.begin());
    font->namelen = int16_t(d.name.size());
    font->next = dvi.fontlist;
    dvi.fontlist = font;
  }
  *tail = new DVIReader::LocalFont{d.number, font, nullptr};
  tail = &(*tail)->next;
  return true;
}

// The preamble of a virtual or PK font, read by `read`: a file that does
// not begin with pre and the identification byte is refused in words of
// its own; one that ends anywhere after them (in its comment, say) with
// `ended`, as a file that ends where its first command would be.
template <class Fault, class Read>
bool ReadFontPreamble(std::span<const uint8_t> buff, ByteReader::Cursor& in, DVIFontRecord& f, Read read,
                      const char* ended) {
  try {
    read(in);
    return true;
  } catch (const ByteReader::BadFile<Fault>& e) {
    Damaged(f, e.fault == Fault::kNotPre ? "Bad pre command in " : "Bad id byte in ");
  } catch (const ByteReader::Truncated&) {
    if (buff.size() < 2) Damaged(f, buff.empty() ? "Bad pre command in " : "Bad id byte in ");
    else Damaged(f, ended);
  }
  return false;
}

// A virtual font's local fonts and packets: each packet is copied into the
// font's buffer with an eop after it, and its code's entry points there.
// Font definitions may stand between packets; the first byte that begins
// neither must be post.
void FillVirtual(std::span<const uint8_t> buff, DVIReader::Reader& dvi, DVIFontRecord& f,
                 std::array<PixelEntry, 256>& table) {
  f.packets.assign(buff.size() + kPacketSlack, 0);
  ByteReader::Cursor in(buff);
  if (!ReadFontPreamble<VFFormat::Fault>(buff, in, f, VFFormat::ReadPreamble, "Bad postamble in ")) return;
  DVIReader::LocalFont** tail = &f.localfonts;
  while (*tail != nullptr) tail = &(*tail)->next;
  size_t used = 1;  // packets start at offset 1, so a locator of 0 means none
  uint8_t op = 0;
  try {
    for (;;) {
      op = in.Byte("command");
      VFFormat::Kind kind = VFFormat::KindOf(op);
      if (kind == VFFormat::Kind::kFontDef) {
        if (!AddLocalFont(dvi, VFFormat::ReadFontDef(in, op), f, tail)) return;
        continue;
      }
      if (kind != VFFormat::Kind::kPacket) break;
      const VFFormat::PacketHead head = VFFormat::ReadPacketHead(in, op);
      std::span<const uint8_t> commands = VFFormat::TakePacket(in, head);
      const size_t pl = commands.size();
      if (used + pl + 1 > f.packets.size()) {
        Damaged(f, "Bad postamble in ");
        return;
      }
      if (head.code <= 255) {
        std::copy(commands.begin(), commands.end(), f.packets.begin() + std::ptrdiff_t(used));
        f.packets[used + pl] = kEop;
        PixelEntry& e = table[head.code];
        e.locator = int32_t(used);
        e.tfmwidth = TFMFormat::ScaleFixWord(head.width, f.scaledsize);
        e.advance = int16_t(DVIReader::PixelRound(dvi, e.tfmwidth));
      }
      used += pl + 1;
    }
  } catch (const ByteReader::Truncated&) {
    Damaged(f, "Bad postamble in ");
    return;
  } catch (const VFFormat::BadFile&) {  // a packet of negative length
    Damaged(f, "Bad postamble in ");
    return;
  }
  f.packets.resize(used);
  f.packets.shrink_to_fit();
  if (op != kPost) Damaged(f, "Bad postamble in ");
}

int32_t Clamp16383(int32_t x) { return (x > kMaxPixels || x < -kMaxPixels) ? kMaxPixels : x; }

void FillFromMetrics(std::span<const uint8_t> buff, const DVIReader::Reader& dvi, DVIFontRecord& f,
                     std::array<PixelEntry, 256>& table) {
  using TFMFormat::Table;
  TFMFormat::Sizes s;
  std::span<const uint8_t> info, widths, heights, depths;
  try {
    ByteReader::Cursor in(buff);
    s = TFMFormat::ReadSizes(in);
    TFMFormat::TakeTable(in, Table::kHeader, s.lh);
    info = TFMFormat::TakeTable(in, Table::kCharInfo, s.Words(Table::kCharInfo));
    widths = TFMFormat::TakeTable(in, Table::kWidth, s.nw);
    heights = TFMFormat::TakeTable(in, Table::kHeight, s.nh);
    depths = TFMFormat::TakeTable(in, Table::kDepth, s.nd);
  } catch (const ByteReader::Truncated&) {
    Damaged(f, "Bad id byte in ");
    return;
  }
  if (s.bc > 255 || s.ec > 255) {
    Damaged(f, "Bad id byte in ");
    return;
  }
  auto scaled = [&](std::span<const uint8_t> dimensions, int i) {
    return TFMFormat::ScaleFixWord(TFMFormat::WordAt(dimensions, i).Fix(), f.scaledsize);
  };
  for (int32_t c = s.bc; c <= s.ec; ++c) {
    const TFMFormat::Word ci = TFMFormat::WordAt(info, c - s.bc);
    int wi = ci.WidthIndex(), hi = ci.HeightIndex(), di = ci.DepthIndex();
    if (wi == 0) continue;
    if (wi >= s.nw || hi >= s.nh || di >= s.nd) continue;  // an index outside its table
    PixelEntry& e = table[size_t(c)];
    e.locator = 1;
    e.tfmwidth = scaled(widths, wi);
    int32_t w = DVIReader::PixelRound(dvi, e.tfmwidth);
    int32_t h = Clamp16383(DVIReader::PixelRound(dvi, scaled(heights, hi)));
    int32_t d = Clamp16383(DVIReader::PixelRound(dvi, scaled(depths, di)));
    int32_t advance = (w >= 16384 || w <= -16384) ? kMaxPixels : w;
    e.advance = int16_t(advance);
    e.yoffset = int16_t(h + h / 3);
    e.wd = int16_t(advance + advance / 3);
    e.ht = int16_t(e.yoffset + d + d / 3);
    e.xoffset = 0;
  }
}

// The glyph table of a PK font: each character's metrics and box from its
// packet's head, and the place of its packet, whose raster is decoded
// when the character is first drawn. Anything wrong after the preamble is
// a bad flag byte, anything but no-ops after post a bad postamble.
void FillPKChars(ByteReader::Cursor& in, DVIFontRecord& f, std::array<PixelEntry, 256>& table) {
  try {
    for (;;) {
      const PKFormat::Command c = PKFormat::Next(in);
      // Only no-ops may follow post.
      if (c.kind == PKFormat::Kind::kPost) {
        if (!PKFormat::ReadPostamble(in)) Damaged(f, "Bad postamble in ");
        return;
      }
      if (c.kind == PKFormat::Kind::kOther || (c.kind == PKFormat::Kind::kSpecial && c.special.length < 0)) {
        Damaged(f, "Bad flag byte in ");
        return;
      }
      if (c.kind != PKFormat::Kind::kChar) continue;
      const PKFormat::Packet p = PKFormat::ReadPacketHead(in, c.op);
      PKFormat::TakeRaster(in, p);
      const PKFormat::CharInfo& info = p.info;
      if (info.code < 0 || info.code > 255) continue;
      PixelEntry& e = table[size_t(info.code)];
      e.tfmwidth = TFMFormat::ScaleFixWord(info.tfm, f.scaledsize);
      e.advance = int16_t(info.dx / 65536);  // whole pixels, truncated
      e.wd = int16_t(info.width);
      e.ht = int16_t(info.height);
      e.xoffset = int16_t(info.hoff);
      e.yoffset = int16_t(info.voff);
      e.locator = (e.wd != 0 && e.ht != 0) ? int32_t(p.at) : 0;
      e.glyph.reset();
    }
  } catch (const ByteReader::Truncated&) {
    Damaged(f, "Bad flag byte in ");
  } catch (const PKFormat::BadFile&) {  // a packet that ends before its raster
    Damaged(f, "Bad flag byte in ");
  }
}

// A PK font's preamble, then its glyph table; false when the file's check
// sum and the document's differ.
bool FillPK(std::span<const uint8_t> buff, DVIFontRecord& f, std::array<PixelEntry, 256>& table) {
  ByteReader::Cursor in(buff);
  PKFormat::Preamble pre;
  const auto read = [&pre](ByteReader::Cursor& c) { pre = PKFormat::ReadPreamble(c); };
  if (!ReadFontPreamble<PKFormat::Fault>(buff, in, f, read, "Bad flag byte in ")) return true;
  const bool agrees = pre.checksum == 0 || f.checksum == 0 || pre.checksum == f.checksum;
  FillPKChars(in, f, table);
  return agrees;
}

// ---- Locating font files ----

std::string DpiText(int32_t dpi) { return std::to_string(dpi); }

std::string Mode(const Target& target) {
  return target.purpose == Special::Purpose::kPrinting ? Config::printmode : Config::viewmode;
}

// A name without a folder is in the current folder, any other relative to
// the application folder.
void FolderOf(const std::string& spec, int16_t& vol, int32_t& dir) {
  if (KxExtras::NoPath(spec)) {
    vol = KxExtras::currVol;
    dir = KxExtras::currDir;
  } else {
    vol = LowLevel::appVol;
    dir = LowLevel::appDir;
  }
}

bool Exists(const std::string& name, int16_t vol, int32_t dir) {
  return !name.empty() && FileIO::FileExists(name, vol, dir);
}

bool FindPKFile(const std::string& name, int32_t dpi, const Target& target, std::string& spec, int16_t& vol,
                int32_t& dir) {
  for (const auto& t : Config::pklist) {
    for (int32_t d : {dpi, dpi + 1, dpi - 1}) {
      std::string s = SetPKFile(t.str, name, DpiText(d), target);
      FolderOf(s, vol, dir);
      if (Exists(s, vol, dir)) {
        spec = s;
        return true;
      }
    }
  }
  return false;
}

// Says that the font application is called: on a line of the terminal
// when printing, in the status window when viewing.
void ShowCalling(const std::string& message, Special::Purpose purpose) {
  const bool status = purpose == Special::Purpose::kViewing && LowLevel::OpenStatusProc != nullptr;
  if (status) LowLevel::OpenStatusProc(message);
  // The console shows no status window: the terminal says it too.
  if (status && &Platform::CurrentFrontend() != &Platform::ConsoleFrontend()) return;
  if (TermIO::CharsOnLine() > 0) TermIO::WriteLn();
  TermIO::WriteString(message);
  TermIO::WriteLn();
}

void CloseCalling(Special::Purpose purpose) {
  if (purpose == Special::Purpose::kViewing && LowLevel::CloseStatusProc != nullptr) LowLevel::CloseStatusProc();
}

// Lets the font application work: events are served, and the loop does
// not spin while the hook has nothing to wait for.
void Breathe() {
  LowLevel::EventProc();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// The font application is at work: it answers as a running instance, its
// process is there, or it was started so recently that it may still be
// starting.
bool Running(const std::string& appName, uint32_t started) {
  return Platform::TickCount() - started < kStartTicks || KxExtras::KnownProcess(Config::mfapp) ||
         KxExtras::FindNamedProcess(appName);
}

// Asks the font application for the PK font and waits for it; true with
// its file in spec, vol and dir when it came.
bool MakeFont(const std::string& name, int32_t dpi, const Target& target, std::string& spec, int16_t& vol,
              int32_t& dir) {
  const Special::Purpose purpose = target.purpose;
  std::string appName;
  int16_t appVol = 0;
  int32_t appDir = 0;
  if (!KxExtras::FindApp(Config::mfapp, appName, appVol, appDir)) return false;
  // A request file of its own: other runs in this folder write theirs.
  const std::string line = BuildMakeTeXPKLine(name, dpi, target);
  if (line.empty()) return false;
  const std::string request = MakeRequests::Write(line);
  if (request.empty()) return false;
  const std::string calling = "Calling " + appName + " to create " + name + "." + DpiText(dpi) + "pk";
  ShowCalling(calling, purpose);
  if (!KxExtras::SendOpenDoc(request, "", appName, appVol, appDir, KxExtras::currVol,
                             KxExtras::currDir, 0)) {
    CloseCalling(purpose);
    FileIO::DeleteFile(request, KxExtras::currVol, KxExtras::currDir);
    return false;
  }
  bool found = false;
  LowLevel::SaveCursor();
  LowLevel::WatchCursor();
  uint32_t started = Platform::TickCount(), shown = 0;
  for (;;) {
    Breathe();
    // The status window counts the seconds of the wait and its limit;
    // its Cancel button ends the wait.
    const uint32_t seconds = (Platform::TickCount() - started) / kTicksPerSecond;
    if (seconds != shown && purpose == Special::Purpose::kViewing && LowLevel::OpenStatusProc != nullptr) {
      shown = seconds;
      LowLevel::OpenStatusProc(calling + " (" + std::to_string(seconds) + " s of at most " +
                               std::to_string(kMakeFontTicks / kTicksPerSecond) + " s)");
    }
    if (FindPKFile(name, dpi, target, spec, vol, dir)) {
      found = true;
      break;
    }
    // The font application removes the request file when it has handled
    // the request, made or not; the wait also has its limit.
    if (LowLevel::interrupted || !Running(appName, started) ||
        !FileIO::FileExists(request, KxExtras::currVol, KxExtras::currDir) ||
        Platform::TickCount() - started > kMakeFontTicks)
      break;
  }
  LowLevel::RestoreCursor();
  CloseCalling(purpose);
  // Cancelling the wait (Esc, the status window's Cancel) ends only the
  // wait: the View window goes on with the dummy font and says so.
  const bool cancelled = LowLevel::interrupted && purpose == Special::Purpose::kViewing;
  for (;;) {
    LowLevel::EventProc();
    int16_t err = FileIO::DeleteFile(request, KxExtras::currVol, KxExtras::currDir);
    if (err == FileIO::kNoErr || err == FileIO::kFileNotFound || LowLevel::interrupted) break;
    Breathe();
  }
  // A font application that still runs in front gives the front back.
  KxExtras::ComeBackToFront(Config::mfapp);
  if (!found) {
    for (int j = 0; j < 5; ++j) LowLevel::EventProc();
    LowLevel::UpdateProc();
    found = FindPKFile(name, dpi, target, spec, vol, dir);
  }
  if (cancelled) LowLevel::interrupted = false;
  return found;
}

void RecordMissing(const std::string& name, int32_t dpi, const Target& target) {
  const std::string line = BuildMakeTeXPKLine(name, dpi, target);
  if (Config::missfontfile.empty() || line.empty()) return;
  if (MakeRequests::AppendMissing(line) != MakeRequests::Appended::done)
    LowLevel::Warning4("Could not create file: ", Config::missfontfile, "", "");
}

// Outline font: its metrics file.
void LocateMetrics(DVIFontRecord& f) {
  std::string file = f.Name() + ".tfm";
  if (f.arealen > 0) {
    SetSpec(f, f.Area() + file);
    f.specvol = KxExtras::currVol;
    f.specdir = KxExtras::currDir;
    f.found = Exists(SpecOf(f), f.specvol, f.specdir);
    return;
  }
  SetSpec(f, file);
  f.specvol = KxExtras::currVol;
  f.specdir = KxExtras::currDir;
  if ((f.found = Exists(file, f.specvol, f.specdir))) return;
  for (const auto& folder : Config::tfmlist) {
    if (Exists(folder.str + file, LowLevel::appVol, LowLevel::appDir)) {
      SetSpec(f, folder.str + file);
      f.specvol = LowLevel::appVol;
      f.specdir = LowLevel::appDir;
      f.found = true;
      return;
    }
  }
  SetSpec(f, file);
}

bool LocateVirtual(DVIFontRecord& f) {
  std::string file = f.Area() + f.Name() + ".vf";
  if (Exists(file, KxExtras::currVol, KxExtras::currDir)) {
    SetSpec(f, file);
    f.specvol = KxExtras::currVol;
    f.specdir = KxExtras::currDir;
  } else if (f.arealen == 0) {
    auto it = std::find_if(Config::vflist.begin(), Config::vflist.end(), [&](const auto& folder) {
      return Exists(folder.str + file, LowLevel::appVol, LowLevel::appDir);
    });
    if (it == Config::vflist.end()) return false;
    SetSpec(f, it->str + file);
    f.specvol = LowLevel::appVol;
    f.specdir = LowLevel::appDir;
  } else {
    return false;
  }
  f.isvirtual = f.found = true;
  return true;
}

}  // namespace

bool FontFile::Open(const std::string& name, int16_t vol, int32_t dir) {
  Close();
  FileIO::FileRecord in = nullptr;
  if (!FileIO::OpenIn(in, name, vol, dir)) return false;
  int32_t size = FileIO::FileSize(in);
  bool ok = size >= 0;
  if (ok) {
    try {
      bytes_.assign(size_t(size), 0);
    } catch (const std::bad_alloc&) {
      LowLevel::Warning4("No memory for loading font file: ", name, "", "");
      FileIO::Close(in);
      return false;
    }
    ok = size == 0 || FileIO::ReadBuff(in, size, bytes_.data());
  }
  FileIO::Close(in);
  if (!ok) {
    bytes_.clear();
    LowLevel::Warning4("Error reading font file: ", name, "", "");
    return false;
  }
  loaded_ = true;
  return true;
}

void FontFile::Close() {
  bytes_.clear();
  bytes_.shrink_to_fit();
  loaded_ = false;
}

bool FillPixelTable(const FontFile& file, DVIReader::Reader& dvi) {
  DVIFontRecord* f = dvi.currfont;
  if (f == nullptr || !f->pixeltable) return true;
  auto& table = *f->pixeltable;
  table.fill(PixelEntry{});
  std::span<const uint8_t> buff = file.Bytes();
  if (f->isvirtual) FillVirtual(buff, dvi, *f, table);
  else if (f->psfont != nullptr || !f->found) FillFromMetrics(buff, dvi, *f, table);
  else return FillPK(buff, *f, table);
  return true;
}

bool LoadBitmap(const FontFile& file, int16_t ht, int16_t wd, int32_t locator, std::vector<uint8_t>& pixels) {
  std::span<const uint8_t> buff = file.Bytes();
  if (!file.IsOpen() || locator <= 0 || size_t(locator) >= buff.size() || ht <= 0 || wd <= 0) return false;
  PKFormat::Packet p;
  std::span<const uint8_t> raster;
  try {
    ByteReader::Cursor in(buff, size_t(locator));
    p = PKFormat::ReadPacketHead(in, in.Byte("flag byte"));
    raster = PKFormat::TakeRaster(in, p);
  } catch (const ByteReader::Truncated&) {
    return false;
  } catch (const PKFormat::BadFile&) {
    return false;
  }
  std::string error;
  return PKFormat::DecodeRaster(raster, p.dynf, p.turnon, wd, ht, pixels, error);
}

std::string BuildMakeTeXPKLine(const std::string& name, int32_t dpi, const Target& target) {
  std::string line = "MakeTeXPK " + name + " " + DpiText(dpi) + " " + DpiText(target.resolution) + " " +
                     FontSizes::MagStep(dpi, target.resolution) + " " + Mode(target);
  // A cut line would name another font: such a font is not requested.
  if (line.size() > kMakeLineMax - 1) return {};
  return line;
}

std::string SetPKFile(std::string_view templ, const std::string& name, const std::string& dpi,
                      const Target& target) {
  std::string out;
  for (size_t i = 0; i < templ.size(); ++i) {
    char ch = templ[i];
    if (ch != '%' || i + 1 == templ.size()) {
      out += ch;
      continue;
    }
    char next = templ[++i];
    switch (next) {
      case '%': out += '%'; break;
      case 'b': out += DpiText(target.resolution); break;
      case 'd': out += dpi; break;
      case 'f': out += name; break;
      case 'm': out += Mode(target); break;
      default: out += ch, out += next;
    }
  }
  return out;
}

Target TargetOf(const DVIReader::Reader& dvi, OutlineFonts::Cache* outlines) {
  return {DVIReader::PurposeOf(dvi), dvi.paper.resolution, dvi.mag, outlines, dvi.switches->ignorebadfont,
          dvi.switches->makemissingfont};
}

void BuildFontSpec(DVIFontRecord* f, const Target& target) {
  f->found = f->isvirtual = false;
  f->psfont = nullptr;
  std::string name = f->Name();
  if (!MakeRequests::UsableFontName(name)) {
    // Such a name reaches neither a path nor the make file: the font is
    // missing, shown under the name with its bad characters replaced.
    std::replace_if(name.begin(), name.end(), [](char c) { return !MakeRequests::UsableFontName(std::string_view(&c, 1)); }, '?');
    SetSpec(*f, name.empty() ? "?" : name);
    return;
  }
  auto ps = std::find_if(Config::psfontlist.begin(), Config::psfontlist.end(),
                         [&](const Config::PSFontEntry& e) { return LowLevel::Match(e.tfmname, name); });
  if (ps != Config::psfontlist.end()) {
    f->psfont = &*ps;
    LocateMetrics(*f);
    return;
  }
  if (LocateVirtual(*f)) return;
  // A font that only the converter's font map names (afm2tfm's raw fonts
  // and their slanted or widened forms) is drawn from its outlines as the
  // printer draws it, like the fonts of the configuration's table.
  if (target.outlines != nullptr && target.outlines->FontOf(name) != nullptr) {
    static std::deque<Config::PSFontEntry> mapped;
    auto known = std::find_if(mapped.begin(), mapped.end(),
                              [&](const Config::PSFontEntry& e) { return e.tfmname == name; });
    if (known == mapped.end()) {
      mapped.push_back({});
      mapped.back().tfmname = name;
      known = std::prev(mapped.end());
    }
    f->psfont = &*known;
    LocateMetrics(*f);
    return;
  }
  // The size the converter asks for at this magnification too.
  int32_t dpi = FontSizes::FontDPI(f->scaledsize, f->designsize, target.mag, target.resolution);
  if (dpi <= 0) dpi = 1;
  std::string spec;
  int16_t vol = KxExtras::currVol;
  int32_t dir = KxExtras::currDir;
  if (f->arealen > 0) {
    for (int32_t d : {dpi, dpi + 1, dpi - 1}) {
      std::string s = f->Area() + name + "." + DpiText(d) + "pk";
      if (Exists(s, vol, dir)) {
        spec = s;
        break;
      }
    }
  } else {
    FindPKFile(name, dpi, target, spec, vol, dir);
  }
  if (spec.empty()) {
    SetSpec(*f, f->Area() + name + "." + DpiText(dpi) + "pk");
    if (target.purpose == Special::Purpose::kViewing && target.ignorebadfont) return;
    // Only a font a request can name is asked for, as the converter asks:
    // one with a folder in its name would be made elsewhere, and a font
    // of no size has no file to make.
    if (f->arealen > 0 || f->scaledsize <= 0) return;
    if (target.makemissingfont && MakeFont(name, dpi, target, spec, vol, dir)) {
      // taken below
    } else {
      RecordMissing(name, dpi, target);
      return;
    }
  }
  SetSpec(*f, spec);
  f->specvol = vol;
  f->specdir = dir;
  f->found = true;
}

void LoadGlyph(const FontFile& file, DVIReader::PixelEntry& p) {
  std::vector<uint8_t> pixels;
  if (!LoadBitmap(file, p.ht, p.wd, p.locator, pixels)) return;
  auto image = std::make_shared<Platform::Image>(p.wd, p.ht, 1);
  for (int y = 0; y < p.ht; ++y)
    for (int x = 0; x < p.wd; ++x)
      if (pixels[size_t(y) * size_t(p.wd) + size_t(x)]) image->Set(x, y, Platform::kBlack);
  p.glyph = image;
}

}  // namespace FontReader
