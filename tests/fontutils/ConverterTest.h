// What the converter tests share: a temporary folder to convert in, and
// runs of the converters on files written there.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fontutils/Common.h"
#include "fontutils/PLtoTF.h"
#include "fontutils/TFtoPL.h"
#include "support/LowLevel.h"
#include "tests/util/TestUtil.h"

namespace FontTest {

class ConverterTest : public TestUtil::SupportTest {
 protected:
  TestUtil::TempDir dir;
  Common::Options options;

  std::string Path(const std::string& name) const { return dir.File(name); }
  void Write(const std::string& name, const std::string& text) const {
    TestUtil::WriteFile(Path(name), text);
  }
  std::string Read(const std::string& name) const { return TestUtil::ReadFile(Path(name)); }
  std::vector<uint8_t> Bytes(const std::string& name) const {
    return TestUtil::ReadBytes(Path(name));
  }
  bool Exists(const std::string& name) const { return TestUtil::Exists(Path(name)); }

  void PLtoTF(const std::string& name) { PLtoTF::RunPLtoTF(name, dir.vol(), dir.dir(), options); }
  void TFtoPL(const std::string& name) { TFtoPL::RunTFtoPL(name, dir.vol(), dir.dir(), options); }

  // Compiles a property list given as text; answers the TFM file's bytes.
  std::vector<uint8_t> Compile(const std::string& pl) {
    TestUtil::ClearTerminal();
    Write("font.pl", pl);
    // A fresh font each time: after input errors an earlier one would stay.
    std::filesystem::remove(Path("font.tfm"));
    PLtoTF("font.pl");
    return Bytes("font.tfm");
  }
  // Lists a TFM file given as bytes; answers the property list.
  std::string List(const std::vector<uint8_t>& tfm) {
    Write("font.tfm", std::string(tfm.begin(), tfm.end()));
    TFtoPL("font.tfm");
    return Exists("font.pl") ? Read("font.pl") : std::string();
  }
};

// Fields of a TFM file.
inline int Half(const std::vector<uint8_t>& t, size_t p) { return t.at(p) * 256 + t.at(p + 1); }
inline int32_t Word(const std::vector<uint8_t>& t, size_t p) {
  return int32_t(uint32_t(t.at(p)) << 24 | uint32_t(t.at(p + 1)) << 16 |
                 uint32_t(t.at(p + 2)) << 8 | t.at(p + 3));
}
struct TfmSizes {
  int lf, lh, bc, ec, nw, nh, nd, ni, nl, nk, ne, np;
  explicit TfmSizes(const std::vector<uint8_t>& t)
      : lf(Half(t, 0)),
        lh(Half(t, 2)),
        bc(Half(t, 4)),
        ec(Half(t, 6)),
        nw(Half(t, 8)),
        nh(Half(t, 10)),
        nd(Half(t, 12)),
        ni(Half(t, 14)),
        nl(Half(t, 16)),
        nk(Half(t, 18)),
        ne(Half(t, 20)),
        np(Half(t, 22)) {}
  // Byte positions of the tables.
  size_t charinfo(int c) const { return size_t(4 * (6 + lh + c - bc)); }
  size_t width(int k) const { return size_t(4 * (6 + lh + ec - bc + 1 + k)); }
  size_t height(int k) const { return width(nw + k); }
  size_t ligkern(int k) const { return width(nw + nh + nd + ni + k); }
  size_t kern(int k) const { return ligkern(nl + k); }
  size_t param(int j) const { return kern(nk + ne + j - 1); }
};

}  // namespace FontTest
