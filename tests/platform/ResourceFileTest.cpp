// Resource forks read in each form they take on Linux, and damaged maps
// refused with the reason.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ResourceFile.h"
#include "tests/util/MacForks.h"
#include "tests/util/TestUtil.h"

namespace {

using namespace MacForks;
using Platform::FourCC;

uint32_t Get32At(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
         uint32_t(uint8_t(s[at + 2])) << 8 | uint8_t(s[at + 3]);
}

const std::vector<Res> kSample = {{"PICT", 256, "picture bytes", "made by hand"},
                                  {"POST", 501, std::string("\x01\x00%!PS", 6)},
                                  {"POST", 502, std::string("\x05\x00", 2)},
                                  {"STR ", -16396, "", "empty"}};

class ResourceFileTest : public ::testing::Test {
 protected:
  TestUtil::TempDir tmp;
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = tmp.File(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    TestUtil::WriteFile(path, bytes);
    return path;
  }
  // Reads the fork of `path`; the error when there is none.
  std::string Read(const std::string& path, Platform::ResourceFileInfo& info) {
    std::string error;
    if (!Platform::ReadResourceFork(path, info, error)) return error.empty() ? "none" : error;
    return "";
  }
};

TEST_F(ResourceFileTest, TheMapGivesTypesNumbersNamesAndData) {
  Platform::ResourceFork fork;
  std::string bytes = Fork(kSample), error;
  ASSERT_TRUE(fork.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), error)) << error;
  ASSERT_EQ(fork.Resources().size(), 4u);
  const Platform::Resource* pict = fork.Find(FourCC("PICT"), 256);
  ASSERT_NE(pict, nullptr);
  EXPECT_EQ(std::string(pict->data.begin(), pict->data.end()), "picture bytes");
  EXPECT_EQ(pict->name, "made by hand");
  const Platform::Resource* str = fork.Find(FourCC("STR "), -16396);
  ASSERT_NE(str, nullptr);
  EXPECT_TRUE(str->data.empty());
  EXPECT_EQ(str->name, "empty");
  EXPECT_EQ(fork.Find(FourCC("POST"), 502)->data.size(), 2u);
  EXPECT_EQ(fork.Find(FourCC("POST"), 503), nullptr);
  EXPECT_EQ(fork.Find(FourCC("PICT"), 501), nullptr);
  EXPECT_EQ(fork.Find(FourCC("POST"), 501)->name, "");
}

TEST_F(ResourceFileTest, EveryFormOfTheForkIsFound) {
  const std::string fork = Fork(kSample);
  struct Case {
    const char* what;
    std::string file;       // the file asked about
    std::vector<std::pair<std::string, std::string>> files;  // written first
    Platform::ForkForm form;
    bool own;
  };
  const std::vector<Case> cases = {
      {"AppleDouble beside", "a/fig.eps", {{"a/fig.eps", "%!PS"}, {"a/._fig.eps", AppleDouble(fork, "EPSF")}},
       Platform::ForkForm::AppleDouble, false},
      {"zip folder of the same folder", "b/fig.eps", {{"b/fig.eps", "%!PS"}, {"b/__MACOSX/._fig.eps", AppleDouble(fork)}},
       Platform::ForkForm::AppleDouble, false},
      {"zip folder two levels up", "c/x/y/fig.eps",
       {{"c/x/y/fig.eps", "%!PS"}, {"c/__MACOSX/x/y/._fig.eps", AppleDouble(fork)}}, Platform::ForkForm::AppleDouble,
       false},
      {"MacBinary II", "d/Font.bin", {{"d/Font.bin", MacBinary("Font", "", fork)}}, Platform::ForkForm::MacBinary, true},
      {"MacBinary III with a data fork", "e/Font.bin", {{"e/Font.bin", MacBinary("Font", std::string(300, 'x'), fork, "LWFN", true)}},
       Platform::ForkForm::MacBinary, true},
      {"raw fork beside", "f/Font", {{"f/Font", ""}, {"f/Font.rsrc", fork}}, Platform::ForkForm::Raw, false},
      {"raw fork copied out", "g/Font", {{"g/Font", fork}}, Platform::ForkForm::Raw, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, bytes] : c.files) Write(name, bytes);
    Platform::ResourceFileInfo info;
    ASSERT_EQ(Read(tmp.File(c.file), info), "");
    EXPECT_EQ(info.form, c.form);
    EXPECT_EQ(info.ownFile, c.own);
    EXPECT_NE(info.fork.Find(FourCC("PICT"), 256), nullptr);
  }
  // The Finder information the forms carry.
  Platform::OSType type = 0, creator = 0;
  ASSERT_TRUE(Platform::ReadFinderInfo(tmp.File("a/fig.eps"), type, creator));
  EXPECT_EQ(type, FourCC("EPSF"));
  ASSERT_TRUE(Platform::ReadFinderInfo(tmp.File("d/Font.bin"), type, creator));
  EXPECT_EQ(type, FourCC("LWFN"));
  EXPECT_FALSE(Platform::ReadFinderInfo(tmp.File("g/Font"), type, creator));
}

TEST_F(ResourceFileTest, FilesWithoutResourceDataHaveNoFork) {
  Platform::ResourceFileInfo info;
  EXPECT_EQ(Read(Write("plain.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n"), info), "none");
  EXPECT_EQ(Read(Write("empty", ""), info), "none");
  EXPECT_EQ(Read(tmp.File("missing"), info), "none");
  // An AppleDouble file with Finder information only is no fault.
  Write("bare", "data");
  Write("._bare", AppleDouble(""));
  EXPECT_EQ(Read(tmp.File("bare"), info), "none");
  // A MacBinary file without a resource fork.
  EXPECT_EQ(Read(Write("data.bin", MacBinary("data", "abc", "")), info), "none");
}

TEST_F(ResourceFileTest, DamagedFilesAreRefusedWithTheReason) {
  const std::string good = Fork(kSample);
  const ForkLayout l = Layout(good);
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  };
  auto damaged = [&](auto change) {
    std::string s = good;
    change(s);
    return s;
  };
  const std::vector<Case> cases = {
      {"cut short", good.substr(0, 10), "the fork is shorter than its header"},
      {"data past the end", damaged([&](std::string& s) { Put32(s, 8, 1u << 20); }),
       "the resource data passes the end of the fork"},
      {"map past the end", damaged([&](std::string& s) { Put32(s, 12, 0xFFFFFFF0u); }), "the map passes the end of the fork"},
      {"map too short", damaged([&](std::string& s) { Put32(s, 12, 20); }), "the map is shorter than its header"},
      {"type list outside", damaged([&](std::string& s) { Put16(s, l.mapOffset + 24, 0xFFF0); }),
       "the type list lies outside the map"},
      {"too many types", damaged([&](std::string& s) { Put16(s, l.typeList, 900); }),
       "the type list passes the end of the map"},
      {"references outside", damaged([&](std::string& s) { Put16(s, l.typeList + 2 + 6, 0xFF00); }),
       "the references of type 'PICT' lie outside the map"},
      {"name outside", damaged([&](std::string& s) { Put16(s, l.mapOffset + 26, 0xFFF0); }),
       "the name of resource 'PICT' 256 lies outside the map"},
      {"data offset outside", damaged([&](std::string& s) { s[l.typeList + 2 + 8 * 3 + 5] = char(0x7F); }),
       "the data of resource 'PICT' 256 lie outside the resource data"},
      {"data length too long", damaged([&](std::string& s) { Put32(s, l.dataOffset, 1u << 30); }),
       "the data of resource 'PICT' 256 pass the end of the resource data"},
      // Sharing, refused before anything is copied, small or a memory bomb.
      {"two references, one datum", SharedFork(1, 2, 100), "its resources share data"},
      {"65536 references to 64 KB", SharedFork(1, 65536, 1 << 16), "its resources share data"},
      {"types sharing one list", SharedFork(40, 40, 0), "its types share references"},
      {"4096 types of 4096 references", SharedFork(4096, 4096, 0), "its types share references"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Platform::ResourceFork fork;
    std::string error;
    EXPECT_FALSE(fork.Parse(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), error));
    EXPECT_EQ(error, c.message);
    EXPECT_TRUE(fork.Resources().empty());
    // In a companion file the message names the file.
    Write("x.eps", "%!PS");
    Write("._x.eps", AppleDouble(c.bytes));
    Platform::ResourceFileInfo info;
    EXPECT_EQ(Read(tmp.File("x.eps"), info), "the resource map of ._x.eps is damaged: " + c.message);
  }
  // The containers' own lengths.
  Platform::ResourceFileInfo info;
  std::string ad = AppleDouble(good);
  Put32(ad, 26 + 12 + 8, 1u << 24);  // the fork entry's length
  Write("y.eps", "%!PS");
  Write("._y.eps", ad);
  EXPECT_EQ(Read(tmp.File("y.eps"), info), "entry 2 of the AppleDouble file ._y.eps passes the end of the file");
  std::string ad2 = AppleDouble(good);
  Put16(ad2, 24, 4000);  // more entries than the file holds
  Write("._z.eps", ad2);
  Write("z.eps", "");
  EXPECT_EQ(Read(tmp.File("z.eps"), info), "the AppleDouble file ._z.eps ends inside its table of entries");
  std::string mb = MacBinary("F", "", good);
  mb.resize(mb.size() - 200);
  EXPECT_EQ(Read(Write("F.bin", mb), info), "the resource fork of the MacBinary file F.bin passes the end of the file");
  std::string raw = good;
  Put16(raw, l.mapOffset + 24, 0xFFF0);
  Write("R", "");
  Write("R.rsrc", raw);
  EXPECT_EQ(Read(tmp.File("R"), info), "the resource map of R.rsrc is damaged: the type list lies outside the map");
}

// A datum named once is no sharing, nor are types with lists of their
// own; of an AppleDouble file that lists its fork twice the first entry
// is read.
TEST_F(ResourceFileTest, ForksWithoutSharingAreRead) {
  const std::string single = SharedFork(1, 1, 0);
  Platform::ResourceFork fork;
  std::string error;
  EXPECT_TRUE(fork.Parse(reinterpret_cast<const uint8_t*>(single.data()), single.size(), error)) << error;
  const std::string sample = Fork(kSample);
  EXPECT_TRUE(fork.Parse(reinterpret_cast<const uint8_t*>(sample.data()), sample.size(), error)) << error;
  // An AppleDouble file that lists its fork twice, the second one damaged.
  std::string ad = AppleDouble(sample);
  const std::string entry = ad.substr(26 + 12, 12);
  ad.insert(26 + 24, entry);
  Put16(ad, 24, 3);
  for (size_t e = 0; e < 3; ++e) Put32(ad, 26 + 12 * e + 4, uint32_t(Get32At(ad, 26 + 12 * e + 4) + 12));
  Put32(ad, 26 + 24 + 8, uint32_t(sample.size() - 1));
  Write("twice.eps", "%!PS");
  Write("._twice.eps", ad);
  Platform::ResourceFileInfo info;
  EXPECT_EQ(Read(tmp.File("twice.eps"), info), "");
  EXPECT_NE(info.fork.Find(FourCC("PICT"), 256), nullptr);
}

TEST_F(ResourceFileTest, OpenFilesAreFoundByTheirNumberUntilClosed) {
  Write("f", "");
  Write("._f", AppleDouble(Fork(kSample)));
  const int16_t a = Platform::OpenResFile(tmp.File("f"));
  const int16_t b = Platform::OpenResFile(tmp.File("f"));
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_NE(a, b);
  EXPECT_NE(Platform::Get1Resource(a, FourCC("POST"), 501), nullptr);
  Platform::CloseResFile(a);
  EXPECT_EQ(Platform::Get1Resource(a, FourCC("POST"), 501), nullptr);
  EXPECT_NE(Platform::Get1Resource(b, FourCC("POST"), 501), nullptr);
  Platform::CloseResFile(b);
  EXPECT_EQ(Platform::OpenResFile(Write("g", "plain")), -1);
  EXPECT_EQ(Platform::ResError(), "no resource fork");
}

}  // namespace

namespace {

std::string Text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

}  // namespace

// A fork is put together again with a resource replaced and one added,
// and its bytes read back as the same resources; as the fork of an
// AppleDouble companion it keeps the entries the companion had.
TEST_F(ResourceFileTest, AForkPutTogetherReadsBackWithTheCompanionsOtherEntries) {
  Platform::ResourceFork fork;
  std::string bytes = Fork(kSample), error;
  ASSERT_TRUE(fork.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), error)) << error;
  Platform::Resource preview{FourCC("PICT"), 256, 0, "made by Kxset", {1, 2, 3}};
  fork.Put(preview);
  fork.Put(Platform::Resource{FourCC("icl8"), -16455, 0x20, "", std::vector<uint8_t>(300, 7)});
  std::vector<uint8_t> out;
  ASSERT_TRUE(fork.Bytes(out, error)) << error;
  Platform::ResourceFork back;
  ASSERT_TRUE(back.Parse(out.data(), out.size(), error)) << error;
  ASSERT_EQ(back.Resources().size(), 5u);
  for (const Platform::Resource& r : fork.Resources()) {
    const Platform::Resource* b = back.Find(r.type, r.id);
    ASSERT_NE(b, nullptr) << Platform::FourCCText(r.type) << r.id;
    EXPECT_EQ(b->name, r.name);
    EXPECT_EQ(b->data, r.data);
    EXPECT_EQ(b->attributes, r.attributes);
  }
  EXPECT_EQ(back.Find(FourCC("PICT"), 256)->data, preview.data);

  // Beside a file with no companion, the companion holds the fork alone.
  const std::string fig = Write("fig.eps", "%!PS\n");
  const std::string companion = Platform::AppleDoublePath(fig);
  EXPECT_EQ(companion, tmp.File("._fig.eps"));
  std::vector<uint8_t> file;
  ASSERT_TRUE(Platform::AppleDoubleWithFork(companion, out, file, error)) << error;
  TestUtil::WriteFile(companion, Text(file));
  Platform::ResourceFileInfo info;
  EXPECT_EQ(Read(fig, info), "");
  EXPECT_EQ(info.form, Platform::ForkForm::AppleDouble);
  EXPECT_EQ(info.fork.Resources().size(), 5u);
  Platform::OSType type, creator;
  EXPECT_FALSE(Platform::ReadFinderInfo(fig, type, creator));

  // A companion with Finder information keeps it when its fork is replaced.
  TestUtil::WriteFile(companion, AppleDouble(Fork(kSample), "EPSF", "ABCD"));
  ASSERT_TRUE(Platform::AppleDoubleWithFork(companion, out, file, error)) << error;
  TestUtil::WriteFile(companion, Text(file));
  EXPECT_EQ(Read(fig, info), "");
  EXPECT_EQ(info.fork.Resources().size(), 5u);
  ASSERT_TRUE(Platform::ReadFinderInfo(fig, type, creator));
  EXPECT_EQ(type, FourCC("EPSF"));
  EXPECT_EQ(creator, FourCC("ABCD"));

  // A file of that name that is no AppleDouble file, or one cut short, is
  // not replaced.
  TestUtil::WriteFile(companion, "notes of mine");
  EXPECT_FALSE(Platform::AppleDoubleWithFork(companion, out, file, error));
  EXPECT_EQ(error, "._fig.eps is not an AppleDouble file");
  TestUtil::WriteFile(companion, AppleDouble(Fork(kSample)).substr(0, 40));
  EXPECT_FALSE(Platform::AppleDoubleWithFork(companion, out, file, error));
  EXPECT_NE(error.find("ends inside its table"), std::string::npos) << error;
}

// A companion file that is a link to a file elsewhere (an archive can hold
// such links) is refused with the reason, in each companion form, unless
// the caller accepts where it leads; one reached without a link is read,
// and so are the companions of a file reached through a link to it.
TEST_F(ResourceFileTest, CompanionsThatAreLinksElsewhereAreRefused) {
  TestUtil::TempDir outside;
  TestUtil::WriteFile(outside.File("fork.bin"), AppleDouble(Fork(kSample)));
  TestUtil::WriteFile(outside.File("raw.bin"), Fork(kSample));
  const std::string fig = Write("doc/fig.eps", "%!PS\n");
  const std::string realDoc = std::filesystem::canonical(tmp.File("doc")).string();
  struct Case {
    const char* companion;  // in the folder doc
    const char* target;
  } cases[] = {{"._fig.eps", "fork.bin"}, {"__MACOSX/._fig.eps", "fork.bin"}, {"fig.eps.rsrc", "raw.bin"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.companion);
    const std::string companion = tmp.File("doc/") + c.companion;
    std::filesystem::create_directories(tmp.File("doc/__MACOSX"));
    std::filesystem::create_symlink(outside.File(c.target), companion);
    Platform::ResourceFileInfo info;
    EXPECT_EQ(Read(fig, info), "the companion file " + realDoc + "/" + c.companion + " is a link to a file elsewhere");
    // The caller accepts the folder the link leads into.
    const std::string root = std::filesystem::canonical(outside.path()).string() + "/";
    auto inOutside = [&root](const std::string& real) { return real.rfind(root, 0) == 0; };
    std::string error;
    EXPECT_TRUE(Platform::ReadResourceFork(fig, info, error, inOutside)) << error;
    EXPECT_NE(info.fork.Find(FourCC("PICT"), 256), nullptr);
    // A plain copy in the same place is read, also for the file reached
    // through a link: its companions lie beside the file itself.
    std::filesystem::remove(companion);
    std::filesystem::copy_file(outside.File(c.target), companion);
    EXPECT_EQ(Read(fig, info), "");
    std::filesystem::create_symlink(fig, tmp.File("fig-link.eps"));
    EXPECT_EQ(Read(tmp.File("fig-link.eps"), info), "");
    std::filesystem::remove(tmp.File("fig-link.eps"));
    std::filesystem::remove(companion);
  }
}
