// Small file helpers for the stream-based tools: the same name handling as
// FileIO, over standard streams, with names relative to the current folder.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>

namespace KxFiles {

std::FILE* kxopen(const char* name, const char* mode);
int kxclose(std::FILE* f);
// Reads a line: a CR or LF line end is stored as a line feed.
char* kxgets(char* buffer, int n, std::FILE* f);
bool kxgetc(std::FILE* f, uint8_t& byte);
bool kxputc(std::FILE* f, uint8_t byte);
bool kxread(std::FILE* f, int32_t n, void* buffer);
bool kxwrite(std::FILE* f, int32_t n, const void* buffer);
bool kxseek(std::FILE* f, int32_t pos);
int32_t kxsize(std::FILE* f);
int16_t kxremove(const char* name);

// A stream closed when it goes out of scope.
struct StreamCloser {
  void operator()(std::FILE* f) const { kxclose(f); }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

}  // namespace KxFiles
