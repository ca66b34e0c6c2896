// Resource data of Mac files as it travels on Linux, read in place of the
// Resource Manager: the resource fork of an AppleDouble file (entry 2 of a
// "._NAME" file beside the file, or of one in a "__MACOSX" folder that zip
// archives make), of a MacBinary II or III file, or of a raw resource-fork
// file ("NAME.rsrc", or a file copied from "NAME/..namedfork/rsrc"). The
// resource map is read whole and every offset and length in it checked
// against the fork: a damaged map is refused with the reason. A fork is
// also put together again, with a resource added, as the bytes of an
// AppleDouble file; the caller writes them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace Platform {

struct Resource {
  OSType type = 0;
  int16_t id = 0;
  uint8_t attributes = 0;
  std::string name;  // MacRoman; empty when the resource has none
  std::vector<uint8_t> data;
};

// A parsed resource fork: every resource with its data.
class ResourceFork {
 public:
  // The most bytes a fork may have: its data offsets have 24 bits.
  static constexpr size_t kMaxFork = size_t(1) << 25;

  // Reads a fork's bytes. False, with the reason in `error`, when the
  // header or the map does not fit the bytes.
  bool Parse(const uint8_t* bytes, size_t size, std::string& error);
  // The resource of that type and number, or null.
  const Resource* Find(OSType type, int16_t id) const;
  const std::vector<Resource>& Resources() const { return resources_; }
  // Adds the resource, in place of one of its type and number.
  void Put(Resource r);
  // The fork's bytes: header, data, and the map with its types,
  // references and names. False, with the reason, when the data pass the
  // 24-bit offsets of the references or the map its 16-bit ones.
  bool Bytes(std::vector<uint8_t>& out, std::string& error) const;

 private:
  std::vector<Resource> resources_;
};

// Where a file's resource fork was found.
enum class ForkForm { None, AppleDouble, MacBinary, Raw };

struct ResourceFileInfo {
  ForkForm form = ForkForm::None;
  std::string source;   // the file the fork was read from
  bool ownFile = false; // the fork is the file itself (MacBinary, raw fork)
  OSType type = 0, creator = 0;  // from a MacBinary header or AppleDouble Finder info
  ResourceFork fork;
};

// Whether a companion file ("._NAME", "__MACOSX/._NAME", "NAME.rsrc")
// found by the link it is may be read: given the real path it leads to.
using CompanionCheck = std::function<bool(const std::string& realPath)>;

// Finds and reads the resource fork of the file at a slash path (UTF-8).
// True when a fork was read. False with `error` empty when the file has no
// resource data in any form; false with the reason when the data it has is
// damaged. Companion files are looked for beside the file's real path; one
// that is a symbolic link (or lies behind one) to a file elsewhere is read
// only when `allowed` accepts where it leads, else it is refused with the
// reason: whoever can put a link beside a file must not bring in any file
// of the user's that way.
bool ReadResourceFork(const std::string& path, ResourceFileInfo& out, std::string& error,
                      const CompanionCheck& allowed = {});

// The AppleDouble file beside the file at `path` that holds its resource
// fork when the file system keeps none: "._NAME" in the same folder.
std::string AppleDoublePath(const std::string& path);

// The bytes of the AppleDouble file `companion` with `fork` as its
// resource fork: the other entries of the file of that name (its Finder
// information) are kept; without one, the file holds the fork alone.
// False, with the reason, when a file of that name is there that is no
// AppleDouble file or cannot be read whole, so that nothing of it is lost.
bool AppleDoubleWithFork(const std::string& companion, const std::vector<uint8_t>& fork,
                         std::vector<uint8_t>& out, std::string& error);

// The Finder type and creator the same forms carry (a MacBinary header or
// AppleDouble Finder information); false when none is found. Companions
// are checked as ReadResourceFork checks them.
bool ReadFinderInfo(const std::string& path, OSType& type, OSType& creator,
                    const CompanionCheck& allowed = {});

// Open resource files, by reference number, as the Resource Manager keeps
// them. OpenResFile gives -1 when the fork cannot be read; ResError then
// tells why ("no resource fork" when there is none).
int16_t OpenResFile(const std::string& path, const CompanionCheck& allowed = {});
void CloseResFile(int16_t ref);
// The resource of that type and number in the open file `ref` only; null
// when there is none (or the file is not open).
const Resource* Get1Resource(int16_t ref, OSType type, int16_t id);
// The form and the Finder information of an open file; null when not open.
const ResourceFileInfo* ResFileInfo(int16_t ref);
const std::string& ResError();

}  // namespace Platform
