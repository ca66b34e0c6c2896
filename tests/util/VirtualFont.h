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

inline VFContents ParseVF(const std::vector<uint8_t>& v) {
  VFContents out;
  size_t p = 0;
  auto byte = [&]() { return p < v.size() ? v[p++] : 0; };
  auto num = [&](int k) {
    uint32_t a = 0;
    for (int j = 0; j < k; ++j) a = a * 256 + byte();
    return int32_t(a);
  };
  byte();
  byte();
  int k = byte();
  for (int j = 0; j < k; ++j) out.title += char(byte());
  p += 8;
  while (p < v.size()) {
    int cmd = byte();
    if (cmd >= VFFormat::kFntDef1 && cmd <= VFFormat::kFntDef4) {
      p += size_t(cmd - VFFormat::kFntDef1 + 1) + 12;
      int a = byte(), l = byte();
      p += size_t(a + l);
      ++out.fonts;
    } else if (cmd <= VFFormat::kLongChar) {
      VFContents::Packet packet;
      int32_t pl, c;
      if (cmd == VFFormat::kLongChar) {
        packet.longform = true;
        pl = num(4);
        c = num(4);
        packet.width = num(4);
      } else {
        pl = cmd;
        c = byte();
        packet.width = num(3);
      }
      packet.bytes.assign(v.begin() + long(p), v.begin() + long(p + size_t(pl)));
      p += size_t(pl);
      out.packets[c] = packet;
    } else {
      out.postamble = v.size() - p + 1;
      break;
    }
  }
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
