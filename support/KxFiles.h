// Small file helpers for the stream-based tools: the same name handling as
// FileIO (every name form it takes), over standard streams, with names
// relative to the current folder. Failed writes, seeks and sizes show a
// Warning and are reported to the caller.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform/Types.h"

namespace KxFiles {

// Opens a name in the current folder with a standard mode ("r", "w", "a",
// "r+", ...); nil when it cannot be opened or names a folder.
std::FILE* kxopen(const char* name, const char* mode);
// Opens a name in the current folder for reading ("rb") only when it is a
// regular file (FileIO::OpenRegular): nil for a device, pipe or folder,
// with `notRegular` true, and without waiting at a named pipe.
std::FILE* kxopenregular(const char* name, bool* notRegular = nullptr);
// Closes; -1 for nil, else the close's result (also not 0 when output
// could not be written). An uncommitted SafeOutput file is dropped.
int kxclose(std::FILE* f);
// Reads a line into buffer (n bytes). A line end (LF, CR, or CR LF) is
// stored as one line feed; a last line without a line end gets one. A
// line longer than n - 1 bytes comes in pieces without a line feed. Nil
// at the end of the stream; for n <= 1 an empty string.
char* kxgets(char* buffer, int n, std::FILE* f);
bool kxgetc(std::FILE* f, uint8_t& byte);
// On failure the Warning "Could not write byte to file!" (once for a
// stream: not after an earlier failed write) and false.
bool kxputc(std::FILE* f, uint8_t byte);
// True only when all n bytes were read.
bool kxread(std::FILE* f, int32_t n, void* buffer);
// On failure the Warning "Could not write all bytes to file!" (once for a
// stream, as kxputc) and false.
bool kxwrite(std::FILE* f, int32_t n, const void* buffer);
// Absolute position; on failure the Warning "fseek failed!" and false.
bool kxseek(std::FILE* f, int32_t pos);
// The length (the position is kept); on failure the Warning "Could not
// move to end of file!" and 0.
int32_t kxsize(std::FILE* f);
// Deletes a file of the current folder: 0, 666 for a name of more than
// 255 characters in colon form, or the platform's code.
int16_t kxremove(const char* name);
// The file's type and creator: 0, or -43 when it is not found. Without a
// recorded type, the one a MacBinary header or AppleDouble file carries.
struct FileInfo {
  Platform::OSType type = 0;
  Platform::OSType creator = 0;
  uint16_t flags = 0;
};
int16_t kxgetfileinfo(const char* name, FileInfo& info);
// Opens the resource fork of a file of the current folder for reading
// (permission 1; forks are never written): its reference number for
// Platform::Get1Resource and Platform::CloseResFile, or -1 when the file
// is not found or has no readable fork (Platform::ResError tells why).
int16_t kxopenresfile(const char* name, int8_t permission);

// A stream closed when it goes out of scope.
struct StreamCloser {
  void operator()(std::FILE* f) const { kxclose(f); }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

}  // namespace KxFiles
