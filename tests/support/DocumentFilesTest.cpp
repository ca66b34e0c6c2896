// The checked resolution of file names that a document supplies: only
// the document's folder and the configured folders can be reached,
// whatever "~/", "$NAME/", "..", absolute paths and links say.
#include "support/DocumentFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/util/TestUtil.h"

namespace {

namespace fs = std::filesystem;

// Lays out three separate temporary folders: the document's, one holding the configured "inputs",
// and one that belongs to no root. Names that lead into the third must be refused.
class DocumentFilesTest : public TestUtil::SupportTest {
 protected:
  void SetUp() override {
    TestUtil::SupportTest::SetUp();
    fs::create_directory(doc.File("sub"));
    fs::create_directory(configured.File("inputs"));
    TestUtil::WriteFile(doc.File("fig.eps"), "figure");
    TestUtil::WriteFile(doc.File("sub/part.eps"), "part");
    TestUtil::WriteFile(configured.File("inputs/shared.eps"), "shared");
    TestUtil::WriteFile(outside.File("secret"), "secret");
    // The first two links have names inside the document's folder but targets outside it, so
    // comparing the names alone could not tell them from good ones. The third stays inside and
    // must keep working.
    fs::create_symlink(outside.File("secret"), doc.File("link.eps"));
    fs::create_symlink(outside.path(), doc.File("away"));
    fs::create_symlink(doc.File("fig.eps"), doc.File("near.eps"));
    setenv("KX_TEST_OUTSIDE", outside.path().c_str(), 1);
    setenv("KX_TEST_DOC", doc.path().c_str(), 1);
    // Only "inputs" is made a root, not the temporary folder around it.
    roots = DocumentFiles::Roots({doc.path(), configured.File("inputs")}, doc.vol(), doc.dir());
  }
  void TearDown() override {
    // The environment belongs to the whole process, so these names would otherwise reach later
    // tests.
    unsetenv("KX_TEST_OUTSIDE");
    unsetenv("KX_TEST_DOC");
    TestUtil::SupportTest::TearDown();
  }
  TestUtil::TempDir doc, configured, outside;
  std::vector<std::string> roots;
};

// A refusal differs from a plain miss: "missing.eps" is neither found nor refused. The same holds
// for the "~/" name, although it points away from the roots, because no such file exists.
TEST_F(DocumentFilesTest, OnlyTheDocumentsAndTheConfiguredFoldersAreReached) {
  struct Case {
    std::string name;
    bool found;
    bool refused;
  } cases[] = {
      {"fig.eps", true, false},
      {"sub/part.eps", true, false},
      {":sub:part.eps", true, false},
      {"sub/../fig.eps", true, false},
      {"near.eps", true, false},  // a link that stays inside
      {configured.File("inputs/shared.eps"), true, false},
      {"$KX_TEST_DOC/fig.eps", true, false},
      {"missing.eps", false, false},
      {"../" + fs::path(outside.path()).filename().string() + "/secret", false, true},
      {outside.File("secret"), false, true},
      {"$KX_TEST_OUTSIDE/secret", false, true},
      {"link.eps", false, true},
      {"away/secret", false, true},
      {"/etc/passwd", false, true},
      {"~/.profile-that-is-not-there", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from true shows that Resolve clears the flag itself when a file is found or merely
    // missing.
    bool refused = true;
    std::string real = DocumentFiles::Resolve(c.name, doc.vol(), doc.dir(), roots, refused);
    EXPECT_EQ(!real.empty(), c.found);
    EXPECT_EQ(refused, c.refused);
    if (c.found) {
      // The result has no links or ".." left in it, so "near.eps" comes back as the path of
      // fig.eps.
      EXPECT_EQ(real, fs::canonical(real).string());
    }
  }
  // A root is matched as a whole folder, never as the start of a name.
  EXPECT_TRUE(DocumentFiles::Within("/a/b/c", "/a/b"));
  EXPECT_FALSE(DocumentFiles::Within("/a/bc", "/a/b"));
  // A folder does not count as lying within itself.
  EXPECT_FALSE(DocumentFiles::Within("/a/b", "/a/b"));
  // The root "/" already ends in a slash; adding another before comparing would match nothing.
  EXPECT_TRUE(DocumentFiles::Within("/a", "/"));
}

// Option values may follow directly or after a blank, and both forms are judged. Files need not
// exist to be allowed: the fixture creates neither out.ps nor shared.pro.
TEST_F(DocumentFilesTest, ConverterOptionsOfADocumentNameNoFileOutsideItsFolders) {
  struct Case {
    std::string options;
    bool allowed;
    // The offending option with its value, spelled as in the input and without the options before
    // it, so "-Z" is missing from the second refusal; empty when all are allowed.
    std::string refused;
  } cases[] = {
      {"-Z -x1200 -t landscape -pp1-3 -mode kxlaser", true, ""},
      {"-h fig.eps -hsub/part.eps -o out.ps -o sub/out.ps -u+extra.map -P myprinter", true, ""},
      {"-h shared.pro -o! -h -", true, ""},
      {"-h ~/.ssh/id_rsa", false, "-h ~/.ssh/id_rsa"},
      {"-Z -h$KX_TEST_OUTSIDE/secret", false, "-h$KX_TEST_OUTSIDE/secret"},
      {"-H " + outside.File("secret"), false, "-H " + outside.File("secret")},
      {"-h link.eps", false, "-h link.eps"},
      {"-o " + outside.File("out.ps"), false, "-o " + outside.File("out.ps")},
      {"-o away/out.ps", false, "-o away/out.ps"},
      {"-o|lpr", false, "-o|lpr"},
      {"-o !lpr", false, "-o !lpr"},
      {"-u ../x.map", false, "-u ../x.map"},
      {"-P ../../printer", false, "-P ../../printer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::string refused;
    EXPECT_EQ(DocumentFiles::ConverterOptionsAllowed(c.options, doc.vol(), doc.dir(), roots, refused), c.allowed);
    EXPECT_EQ(refused, c.refused);
  }
}

}  // namespace
