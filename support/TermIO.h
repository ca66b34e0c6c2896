// The terminal window: every engine and tool writes its messages here and
// reads the user's typed lines from here. Text is MacRoman; a line feed
// written here acts as a carriage return.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace TermIO {

constexpr size_t kMaxLineChars = 512;
constexpr size_t kMaxLines = 31999;

void Init();

void Write(char ch);
void WriteLn();
// Writes s up to its first NUL.
void WriteString(std::string_view s);
void WriteStrPtr(const char* p);
void WriteLongInt(int32_t n);
void WriteLongCard(uint32_t n);
// A file name in slash form, quoted when it holds a blank.
void WritePath(std::string_view path);
void WritePathPtr(const char* p);

// The next character of the typed line, a carriage return at its end;
// false when the user cancelled.
bool Read(char& ch);
void ReadInt(int16_t& n);
// Polls for a cancel when a poll is due.
bool Stopped();
int16_t CharsOnLine();

// The line store: completed lines and the line being written.
const std::vector<std::string>& Lines();
const std::string& CurrentLine();
// Everything in the store, lines joined by line feeds (tests, saving).
std::string Contents();
void ClearTerm();

}  // namespace TermIO
