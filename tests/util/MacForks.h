// Fixtures of Mac resource data as it reaches Linux: resource forks built
// from a list of resources, wrapped in an AppleDouble file or a MacBinary
// file; and a small Type 1 font of our own (a filled square "A" and a
// triangle "B") split into 'POST' resources as a Mac printer font keeps it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace MacForks {

struct Res {
  std::string type;  // four characters
  int16_t id;
  std::string data;
  std::string name = {};  // none when empty
};

// A resource fork: header, data, map with its type list, references and
// names.
std::string Fork(const std::vector<Res>& resources);
// An AppleDouble file (version 2) with Finder information of `type` and
// `creator` and, when `fork` is not empty, a resource fork entry.
std::string AppleDouble(const std::string& fork, const std::string& type = "LWFN",
                        const std::string& creator = "ASPF");
// A MacBinary file (II with its header CRC; III with the "mBIN" signature
// as well) with a data fork and a resource fork.
std::string MacBinary(const std::string& name, const std::string& data, const std::string& fork,
                      const std::string& type = "LWFN", bool version3 = false);

// A fork whose `types` type entries all name one list of `refs`
// references, each of them naming one datum of `datum` bytes: a few
// megabytes that, copied once per reference, would make gigabytes.
std::string SharedFork(uint16_t types, uint32_t refs, uint32_t datum);

// The offsets a damaged-map test changes.
struct ForkLayout {
  uint32_t dataOffset, mapOffset, typeList, nameList;
};
ForkLayout Layout(const std::string& fork);
void Put16(std::string& s, size_t at, uint16_t v);
void Put32(std::string& s, size_t at, uint32_t v);

// The Type 1 font "KxBox" as PFA text: code 65 is a filled square of 600
// units from (100, 0), code 66 a triangle with its base on the baseline
// from 100 to 700 and its tip at 600 units high.
std::string BoxFontPFA();
// The same font as 'POST' resources from 501 on: its clear text (kind 1,
// carriage returns), its encrypted part as binary (kind 2, split into
// pieces of `chunk` bytes), the trailer (kind 1) and the end (kind 5).
std::vector<Res> BoxFontPOST(size_t chunk = 200);

}  // namespace MacForks
