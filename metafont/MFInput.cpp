#include "metafont/MFInput.h"

#include <cctype>
#include <cstdint>

#include "metafont/MFGlobals.h"
#include "mfhost/MFHost.h"

namespace MFInput {

namespace {
bool IsWhite(uint8_t c) { return c == '\r' || std::isspace(c); }
}  // namespace

bool input_line(std::FILE* f) {
  MFGlobals::Globals& G = *MFGlobals::g;
  G.last = G.first;
  bool ended = false;  // a line end or the end of the stream was met
  bool atEnd = false;
  while (G.last < G.bufsize) {
    int c = std::getc(f);
    if (c == EOF) {
      ended = atEnd = true;
      break;
    }
    if (c == '\n' || c == '\r') {
      // A carriage return followed by a line feed is one line end.
      if (c == '\r') {
        int d = std::getc(f);
        if (d != '\n' && d != EOF) std::ungetc(d, f);
      }
      ended = true;
      break;
    }
    G.buffer[G.last++] = uint8_t(c);
  }
  if (atEnd && G.last == G.first) return false;
  if (!ended) {
    MFHost::Msg("\n! Unable to read an entire line --- buf_size=%u.\n", unsigned(G.bufsize));
    MFHost::Msg("Please alter the configuration file.\n");
    MFHost::uexit(1);
  }
  G.buffer[G.last] = ' ';
  if (G.last >= G.maxbufstack) G.maxbufstack = G.last;
  while (G.last > G.first && IsWhite(G.buffer[G.last - 1])) --G.last;
  return true;
}

}  // namespace MFInput
