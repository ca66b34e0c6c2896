/*
 * Builds Macintosh files in memory as byte strings: resource forks, the AppleDouble and MacBinary
 * wrappings around them, and a tiny Type 1 font to put inside. Fork lays out a list of resources,
 * and its result can go straight into either wrapping. The font is assembled once from its clear,
 * encrypted and trailing parts, then given out as hexadecimal text or as POST resources. Layout
 * finds the tables of a finished fork, so that Put16 and Put32 can change single fields. Numbers
 * are stored high byte first.
 */
#include "tests/util/MacForks.h"

#include <map>

namespace MacForks {

namespace {

constexpr uint16_t kEexecKey = 55665, kCharKey = 4330;

std::string Be16(uint16_t v) { return {char(v >> 8), char(v & 0xFF)}; }
std::string Be32(uint32_t v) { return Be16(uint16_t(v >> 16)) + Be16(uint16_t(v & 0xFFFF)); }

uint16_t Get16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) << 8 | uint8_t(s[at + 1])); }
uint32_t Get32(const std::string& s, size_t at) { return uint32_t(Get16(s, at)) << 16 | Get16(s, at + 2); }

// A 16-bit CRC with polynomial 0x1021, starting at 0 and taking the high bit first, over the first
// n bytes; s must hold at least that many.
uint16_t CRC(const std::string& s, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc = uint16_t(crc ^ (uint8_t(s[i]) << 8));
    for (int b = 0; b < 8; ++b) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// A charstring number.
std::string Num(int v) {
  // One byte covers -107 to 107: 100 is stored as 239.
  if (v >= -107 && v <= 107) return std::string(1, char(v + 139));
  // Two bytes: for 600, 492 remains after taking off 108, which gives 248 and 236. The next line
  // does the same for negative numbers, so -600 gives 252 and 236.
  if (v >= 108 && v <= 1131) return {char((v - 108) / 256 + 247), char((v - 108) % 256)};
  if (v >= -1131 && v <= -108) return {char((-v - 108) / 256 + 251), char((-v - 108) % 256)};
  return "\xff" + Be32(uint32_t(v));
}

// Each cipher byte feeds into the key for the next, so a change early on alters all that follows.
// With key 4330, two zero bytes become 16 and 191.
std::string Encrypt(const std::string& plain, uint16_t r) {
  std::string out;
  for (char ch : plain) {
    auto c = uint8_t(uint8_t(ch) ^ (r >> 8));
    r = uint16_t((uint32_t{c} + r) * 52845u + 22719u);
    out += char(c);
  }
  return out;
}

// The charstring commands the glyphs use.
const std::string kHsbw = "\x0d", kRmoveto = "\x15", kRlineto = "\x05", kClosepath = "\x09", kEndchar = "\x0e",
                  kReturn = "\x0b";

std::string Glyph(const std::string& name, const std::string& commands) {
  // A reader decrypts the charstring and discards its first four bytes, so four fillers go in
  // front. They count in the length written before RD.
  std::string cs = Encrypt(std::string(4, '\0') + commands, kCharKey);
  return "/" + name + " " + std::to_string(cs.size()) + " RD " + cs + " ND\n";
}

std::string ClearText() {
  return "%!PS-AdobeFont-1.0: KxBox 001.000\n"
         "11 dict begin\n/FontInfo 2 dict dup begin\n/FullName (Kx Box) readonly def\nend readonly def\n"
         "/FontName /KxBox def\n/PaintType 0 def\n/FontType 1 def\n"
         "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
         "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\ndup 65 /A put\ndup 66 /B put\n"
         "readonly def\n/FontBBox {0 0 800 700} readonly def\ncurrentdict end\ncurrentfile eexec\n";
}

// The private part, decrypted.
std::string PrivatePart() {
  std::string priv =
      "dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n"
      "/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n/BlueValues [] def\n"
      "/MinFeature {16 16} def\n/password 5839 def\n/Subrs 1 array\n";
  std::string ret = Encrypt(std::string(4, '\0') + kReturn, kCharKey);
  priv += "dup 0 " + std::to_string(ret.size()) + " RD " + ret + " NP\n";
  // The 3 has to cover the glyphs added below; raise it when adding another.
  priv += "ND\n2 index /CharStrings 3 dict dup begin\n";
  priv += Glyph(".notdef", Num(0) + Num(800) + kHsbw + kEndchar);
  // A square: from (100,0) right to 700, up to 600, back left to 100, then closed.
  priv += Glyph("A", Num(0) + Num(800) + kHsbw + Num(100) + Num(0) + kRmoveto + Num(600) + Num(0) + kRlineto +
                         Num(0) + Num(600) + kRlineto + Num(-600) + Num(0) + kRlineto + kClosepath + kEndchar);
  // A triangle with corners (100,0), (700,0) and (400,600).
  priv += Glyph("B", Num(0) + Num(800) + kHsbw + Num(100) + Num(0) + kRmoveto + Num(600) + Num(0) + kRlineto +
                         Num(-300) + Num(600) + kRlineto + kClosepath + kEndchar);
  priv += "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\n"
          "mark currentfile closefile\n";
  return priv;
}

// The four leading letters are thrown away after decryption. The first one encrypts to B2, neither
// a blank nor a hexadecimal digit, so a reader can tell binary data from hexadecimal.
std::string Encrypted() { return Encrypt("kxbx" + PrivatePart(), kEexecKey); }

std::string Trailer() {
  std::string t;
  for (int i = 0; i < 8; ++i) t += std::string(64, '0') + "\n";
  return t + "cleartomark\n";
}

// For the clear text only; applied to the cipher it would corrupt bytes that happen to equal a
// newline.
std::string Cr(std::string s) {
  for (char& c : s)
    if (c == '\n') c = '\r';
  return s;
}

}  // namespace

std::string Fork(const std::vector<Res>& resources) {
  std::string data, names;
  std::map<std::string, std::vector<const Res*>> byType;
  std::vector<std::string> order;
  for (const Res& r : resources) {
    // Types keep the order of their first appearance, which the map alone would lose by sorting.
    if (!byType.count(r.type)) order.push_back(r.type);
    byType[r.type].push_back(&r);
  }
  // The type list, then the references, then the names.
  const size_t typeListSize = 2 + 8 * order.size();
  // Counts are stored less one, so an empty list of resources wraps to 0xFFFF.
  std::string typeList = Be16(uint16_t(order.size() - 1)), refs;
  for (const std::string& type : order) {
    // The offset runs from the start of the type list to this type's first reference. With two
    // types the list takes 18 bytes; if the first type has one 12-byte reference, the offsets are
    // 18 and 30. The type must be exactly four characters.
    typeList += type + Be16(uint16_t(byType[type].size() - 1)) + Be16(uint16_t(typeListSize + refs.size()));
    for (const Res* r : byType[type]) {
      uint16_t nameOffset = 0xFFFF;
      if (!r->name.empty()) {
        nameOffset = uint16_t(names.size());
        // The length takes one byte, so a name can have at most 255 characters.
        names += char(r->name.size()) + r->name;
      }
      const uint32_t at = uint32_t(data.size());
      // Twelve bytes: id, name offset, attributes, a data offset of only three bytes, and four
      // reserved. The data part must therefore stay below 16 MB.
      refs += Be16(uint16_t(r->id)) + Be16(nameOffset) + char(0) + char(at >> 16) + char((at >> 8) & 0xFF) +
              char(at & 0xFF) + std::string(4, '\0');
      data += Be32(uint32_t(r->data.size())) + r->data;
    }
  }
  const uint32_t dataOffset = 256;
  const uint32_t mapOffset = dataOffset + uint32_t(data.size());
  // The fixed start of the map: 16 + 4 + 2 + 2 bytes, then the two list offsets of 2 bytes each.
  const uint16_t typeListOffset = 28;
  const uint16_t nameListOffset = uint16_t(typeListOffset + typeList.size() + refs.size());
  std::string map = std::string(16, '\0') + std::string(4, '\0') + Be16(0) + Be16(0) + Be16(typeListOffset) +
                    Be16(nameListOffset) + typeList + refs + names;
  std::string header = Be32(dataOffset) + Be32(mapOffset) + Be32(uint32_t(data.size())) + Be32(uint32_t(map.size()));
  return header + std::string(dataOffset - header.size(), '\0') + data + map;
}

std::string AppleDouble(const std::string& fork, const std::string& type, const std::string& creator) {
  const bool withFork = !fork.empty();
  const uint16_t entries = withFork ? 2 : 1;
  // The header takes 26 bytes and each entry 12, so the Finder data starts at 38 without a fork
  // and at 50 with one.
  const uint32_t finderAt = 26 + 12 * entries, finderLength = 32;
  std::string out = Be32(0x00051607) + Be32(0x00020000) + std::string(16, '\0') + Be16(entries);
  out += Be32(9) + Be32(finderAt) + Be32(finderLength);
  if (withFork) out += Be32(2) + Be32(finderAt + finderLength) + Be32(uint32_t(fork.size()));
  out += type + creator + std::string(finderLength - 8, '\0');
  return out + fork;
}

std::string MacBinary(const std::string& name, const std::string& data, const std::string& fork,
                      const std::string& type, bool version3) {
  std::string h(128, '\0');
  h[1] = char(name.size());
  // The name has 63 bytes of room before the type at 65. It overwrites zeros, so the header keeps
  // its 128 bytes.
  h.replace(2, name.size(), name);
  h.replace(65, 4, type);
  h.replace(69, 4, "ASPF");
  h.replace(83, 4, Be32(uint32_t(data.size())));
  h.replace(87, 4, Be32(uint32_t(fork.size())));
  if (version3) h.replace(102, 4, "mBIN");
  h[122] = char(version3 ? 130 : 129);
  h[123] = 129;
  // Has to come last, as it covers the 124 bytes set above.
  h.replace(124, 2, Be16(CRC(h, 124)));
  // Fills up to a multiple of 128: 300 bytes get 84 more, while 256 or none get nothing.
  auto pad = [](std::string s) { return s + std::string((128 - s.size() % 128) % 128, '\0'); };
  return h + pad(data) + pad(fork);
}

ForkLayout Layout(const std::string& fork) {
  ForkLayout l{Get32(fork, 0), Get32(fork, 4), 0, 0};
  // The map stores both list offsets relative to itself; adding mapOffset makes them positions in
  // the fork.
  l.typeList = l.mapOffset + Get16(fork, l.mapOffset + 24);
  l.nameList = l.mapOffset + Get16(fork, l.mapOffset + 26);
  return l;
}

void Put16(std::string& s, size_t at, uint16_t v) { s.replace(at, 2, Be16(v)); }
void Put32(std::string& s, size_t at, uint32_t v) { s.replace(at, 4, Be32(v)); }

std::string BoxFontPFA() {
  std::string hex;
  const std::string cipher = Encrypted();
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < cipher.size(); ++i) {
    hex += kDigits[uint8_t(cipher[i]) >> 4];
    hex += kDigits[uint8_t(cipher[i]) & 15];
    // Breaks the line after 32 bytes, which is 64 digits.
    if (i % 32 == 31) hex += '\n';
  }
  return ClearText() + hex + "\n" + Trailer();
}

// Cuts the cipher into pieces of at most `chunk` bytes, which must be above 0 or the loop never
// advances. Ids run on from 501 in reading order. The first byte of each resource tells its kind:
// 1 text, 2 binary, 5 the end.
std::vector<Res> BoxFontPOST(size_t chunk) {
  std::vector<Res> out;
  int16_t id = 501;
  out.push_back({"POST", id++, std::string("\x01\x00", 2) + Cr(ClearText())});
  const std::string cipher = Encrypted();
  for (size_t at = 0; at < cipher.size(); at += chunk)
    out.push_back({"POST", id++, std::string("\x02\x00", 2) + cipher.substr(at, chunk)});
  out.push_back({"POST", id++, std::string("\x01\x00", 2) + Cr("\n" + Trailer())});
  out.push_back({"POST", id++, std::string("\x05\x00", 2)});
  return out;
}

// Makes a small fork that claims many resources, because the types share one reference list and
// the references share one datum. With 100 types, 100 references and a datum of 1000 bytes, 3050
// bytes describe 10000 resources. Both counts must be at least 1.
std::string SharedFork(uint16_t types, uint32_t refs, uint32_t datum) {
  std::string data(4 + datum, 'A');
  Put32(data, 0, datum);
  std::string map(28 + 2 + 8 * types + 12 * size_t(refs), '\0');
  Put16(map, 24, 28);
  Put16(map, 28, uint16_t(types - 1));
  for (uint16_t t = 0; t < types; ++t) {
    // Two letters A followed by t in the low 16 bits, so the types differ.
    Put32(map, 30 + 8 * t, 0x41410000u + t);
    Put16(map, 30 + 8 * t + 4, uint16_t(refs - 1));
    Put16(map, 30 + 8 * t + 6, uint16_t(2 + 8 * types));
  }
  for (uint32_t r = 0; r < refs; ++r) {
    const size_t at = 30 + 8 * size_t(types) + 12 * r;
    Put16(map, at, uint16_t(r));
    // No name; the data offset after it stays zero, which leads every reference to the same datum.
    Put16(map, at + 2, 0xFFFF);
  }
  std::string head(16, '\0');
  Put32(head, 0, 16);
  Put32(head, 4, uint32_t(16 + data.size()));
  Put32(head, 8, uint32_t(data.size()));
  Put32(head, 12, uint32_t(map.size()));
  return head + data + map;
}

}  // namespace MacForks
