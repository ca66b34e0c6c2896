// Writes the engine's pool file (made from the table of pool strings) to
// the path given as the only argument.
#include <cstdio>

#include "tex/TeXPool.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: makepool FILE\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  std::string text = TeXPool::PoolFileText();
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "makepool: could not write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
