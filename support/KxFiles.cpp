#include "support/KxFiles.h"

#include "support/FileIO.h"
#include "support/KxExtras.h"
#include "support/LowLevel.h"

namespace KxFiles {

std::FILE* kxopen(const char* name, const char* mode) {
  if (!name || !mode) return nullptr;
  std::string path = FileIO::UnixPathOf(name, KxExtras::currVol, KxExtras::currDir);
  std::string m(mode);
  if (m.find('b') == std::string::npos) m += 'b';
  return std::fopen(path.c_str(), m.c_str());
}

int kxclose(std::FILE* f) { return f ? std::fclose(f) : -1; }

char* kxgets(char* buffer, int n, std::FILE* f) {
  if (n <= 1) {
    if (n == 1) buffer[0] = '\0';
    return buffer;
  }
  int stored = 0;
  while (stored < n - 1) {
    int c = std::fgetc(f);
    if (c == EOF) {
      if (stored == 0) return nullptr;
      if (stored < n - 1) buffer[stored++] = '\n';
      buffer[stored] = '\0';
      return buffer;
    }
    if (c == '\n' || c == '\r') {
      if (c == '\r') {
        int d = std::fgetc(f);
        if (d != '\n' && d != EOF) std::ungetc(d, f);
      }
      buffer[stored++] = '\n';
      buffer[stored] = '\0';
      return buffer;
    }
    buffer[stored++] = char(c);
  }
  buffer[stored] = '\0';
  return buffer;
}

bool kxgetc(std::FILE* f, uint8_t& byte) {
  int c = std::fgetc(f);
  if (c == EOF) return false;
  byte = uint8_t(c);
  return true;
}

bool kxputc(std::FILE* f, uint8_t byte) {
  if (std::fputc(byte, f) != EOF) return true;
  LowLevel::Warning("Could not write byte to file!");
  return false;
}

bool kxread(std::FILE* f, int32_t n, void* buffer) {
  return n <= 0 || std::fread(buffer, 1, size_t(n), f) == size_t(n);
}

bool kxwrite(std::FILE* f, int32_t n, const void* buffer) {
  if (n <= 0 || std::fwrite(buffer, 1, size_t(n), f) == size_t(n)) return true;
  LowLevel::Warning("Could not write all bytes to file!");
  return false;
}

bool kxseek(std::FILE* f, int32_t pos) {
  if (std::fseek(f, pos, SEEK_SET) == 0) return true;
  LowLevel::Warning("fseek failed!");
  return false;
}

int32_t kxsize(std::FILE* f) {
  long pos = std::ftell(f);
  if (std::fseek(f, 0, SEEK_END) != 0) {
    LowLevel::Warning("Could not move to end of file!");
    return 0;
  }
  long size = std::ftell(f);
  std::fseek(f, pos, SEEK_SET);
  return int32_t(size);
}

int16_t kxremove(const char* name) {
  return FileIO::DeleteFile(name, KxExtras::currVol, KxExtras::currDir);
}

}  // namespace KxFiles
