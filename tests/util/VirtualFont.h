// What the virtual-font tests share: reading the packets of a VF file,
// and writing VF files byte by byte.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/VFFormat.h"

namespace FontTest {

// The parts of a VF file.
struct VFContents {
  std::string title;
  int fonts = 0;
  struct Packet {
    bool longform = false;
    int32_t width = 0;
    std::vector<uint8_t> bytes;
  };
  std::map<int32_t, Packet> packets;
  size_t postamble = 0;  // bytes of the postamble
};

// The parts of a VF file as the format's reader finds them (a damaged
// file throws its fault).
inline VFContents ParseVF(const std::vector<uint8_t>& v) {
  const VFFormat::File f = VFFormat::Read(v);
  VFContents out;
  out.title = std::string(f.preamble.comment.begin(), f.preamble.comment.end());
  out.fonts = int(f.fonts.size());
  for (const VFFormat::Packet& p : f.packets)
    out.packets[int32_t(p.head.code)] = {p.head.longform, p.head.width,
                                         std::vector<uint8_t>(p.commands.begin(), p.commands.end())};
  out.postamble = v.size() - f.post;
  return out;
}

// A VF file written command by command.
struct VFBuilder {
  std::vector<uint8_t> bytes;
  void Byte(int b) { bytes.push_back(uint8_t(b)); }
  void Num(int32_t x, int k) {
    for (int j = k - 1; j >= 0; --j) Byte(int(uint32_t(x) >> (8 * j)) & 255);
  }
  void Pre(const std::string& comment, uint32_t checksum, int32_t designsize) {
    Byte(VFFormat::kPre);
    Byte(VFFormat::kId);
    Byte(int(comment.size()));
    for (char c : comment) Byte(c);
    Num(int32_t(checksum), 4);
    Num(designsize, 4);
  }
  // With the check sum and design size of a TFM file.
  void Pre(const std::string& comment, const std::vector<uint8_t>& tfm) {
    auto word = [&tfm](size_t at) {
      uint32_t w = 0;
      for (size_t j = at; j < at + 4; ++j) w = w << 8 | tfm.at(j);
      return w;
    };
    Pre(comment, word(24), int32_t(word(28)));
  }
  void FontDef(int number, const std::string& name, int32_t at = 1 << 20) {
    Byte(VFFormat::kFntDef1);
    Byte(number);
    Num(0, 4);
    Num(at, 4);
    Num(10 << 20, 4);
    Byte(0);
    Byte(int(name.size()));
    for (char c : name) Byte(c);
  }
  void Short(int code, int32_t width, const std::vector<uint8_t>& packet) {
    Byte(int(packet.size()));
    Byte(code);
    Num(width, 3);
    bytes.insert(bytes.end(), packet.begin(), packet.end());
  }
  void Post() {
    do Byte(VFFormat::kPost);
    while (bytes.size() % 4 != 0);
  }
};

}  // namespace FontTest
