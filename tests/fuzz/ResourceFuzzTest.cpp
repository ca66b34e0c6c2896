// Mac resource data fed damaged: resource forks in AppleDouble and
// MacBinary files, and pictures of drawing operations. Every case ends
// with the data read or refused with its reason.
#include <gtest/gtest.h>

#include "platform/PICT.h"
#include "platform/Painter.h"
#include "platform/ResourceFile.h"
#include "tests/fuzz/Fuzz.h"
#include "tests/util/MacForks.h"
#include "tests/util/PictFixtures.h"
#include "tests/util/TestUtil.h"

namespace {

using namespace MacForks;

std::string SampleFork() {
  std::vector<Res> resources = BoxFontPOST(300);
  resources.push_back({"PICT", 256, PictFixtures::Pict2(64, 16, PictFixtures::DrawingOps()).substr(512), "preview"});
  return Fork(resources);
}

TEST(ResourceFuzz, ResourceFilesAreReadOrRefusedWithTheReason) {
  TestUtil::TempDir tmp;
  const std::string fork = SampleFork();
  struct Form {
    const char* file;  // the file written with the damaged bytes
    std::string good;
    uint32_t seed;
  };
  // Forks whose types share references and whose references share data
  // are damaged too: what is read of them still lies inside the file.
  const Form forms[] = {{"._f.eps", AppleDouble(fork), 711},
                        {"f.bin", MacBinary("f", "%!PS\n", fork), 712},
                        {"f.eps.rsrc", fork, 713},
                        {"f.eps.rsrc", SharedFork(1, 64, 512), 715},
                        {"f.eps.rsrc", SharedFork(16, 16, 0), 716},
                        {"._f.eps", AppleDouble(SharedFork(3, 300, 2000)), 717}};
  TestUtil::WriteFile(tmp.File("f.eps"), "%!PS\n");
  for (const Form& form : forms) {
    SCOPED_TRACE(form.file);
    const std::string asked = std::string(form.file) == "f.bin" ? "f.bin" : "f.eps";
    Fuzz::ForEachCase(form.good, Fuzz::Mutator(form.seed), Fuzz::Cases(), [&](const std::string& bad) {
      TestUtil::WriteFile(tmp.File(form.file), bad);
      Platform::ResourceFileInfo info;
      std::string error;
      if (!Platform::ReadResourceFork(tmp.File(asked), info, error)) {
        EXPECT_TRUE(info.fork.Resources().empty());
        return;
      }
      EXPECT_EQ(error, "");
      // Whatever was read lies inside the file.
      size_t total = 0;
      for (const Platform::Resource& r : info.fork.Resources()) total += r.data.size();
      EXPECT_LE(total, bad.size());
    });
    std::remove(tmp.File(form.file).c_str());
  }
}

TEST(ResourceFuzz, PicturesOfDrawingOperationsAreDrawnOrRefused) {
  const std::string good = PictFixtures::Pict2(64, 16, PictFixtures::DrawingOps()).substr(512);
  Fuzz::ForEachCase(good, Fuzz::Mutator(714), Fuzz::Cases(), [&](const std::string& bad) {
    Platform::Picture pict;
    std::string error;
    if (!pict.Read(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), error)) {
      EXPECT_FALSE(error.empty());
      return;
    }
    Platform::Image page(128, 32, 32);
    Platform::Painter p(&page);
    pict.Draw(p, page.Bounds());
  });
}

}  // namespace
