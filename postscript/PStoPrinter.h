// PStoPrinter: PostScript to the printer through the Unix print command
// that send_ps names (default "lpr"), run by its words without a shell
// and fed on its standard input. The converter writes into it when its
// output is "-o!"; existing PostScript files are sent through it; a plain
// text file is printed through it behind the text prolog, or drawn by
// the printing session where the printer takes no PostScript or standard
// PostScript is asked for.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "support/RunSwitches.h"

namespace PStoPrinter {

// "Use standard PostScript?": send through the printing session.
extern bool usestdps;

// Makes the converter's "-o!" output go to the print command.
void Init();

// Starts the print command; false (after a beep and a message) when
// send_ps is empty or the command cannot be started.
bool OpenPrinter();
void SendChar(char ch);
// Ends the input of the print command and waits until it has finished;
// false, after a message saying how it ended, when it failed.
bool ClosePrinter();
// The bytes of s up to its first zero byte.
void SendString(std::string_view s);
// n in decimal.
void SendLongCard(uint32_t n);
void SendLongInt(int32_t n);

// Sends an existing PostScript file unchanged.
void SendPSFile(const std::string& name, int16_t vol, int32_t dir);
// Prints a plain text file (through the printing session, on the
// configured paper turned as the session's is while Page Setup has
// stored none).
void PrintTextFile(const std::string& name, int16_t vol, int32_t dir, const RunSwitches::Switches& session);

}  // namespace PStoPrinter
