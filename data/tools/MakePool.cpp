// Writes an engine's pool file (made from the engine's table of pool
// strings): "makepool tex FILE" for the typesetting engine, "makepool mf
// FILE" for METAFONT.
#include <cstdio>
#include <cstring>
#include <string>

#include "metafont/MFPool.h"
#include "tex/TeXPool.h"

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "tex") != 0 && std::strcmp(argv[1], "mf") != 0)) {
    std::fprintf(stderr, "usage: makepool tex|mf FILE\n");
    return 2;
  }
  std::string text =
      std::strcmp(argv[1], "tex") == 0 ? TeXPool::PoolFileText() : MFPool::PoolFileText();
  std::FILE* f = std::fopen(argv[2], "wb");
  if (!f) {
    std::perror(argv[2]);
    return 1;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "makepool: could not write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
