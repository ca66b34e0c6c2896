// What the three sources of the Kxft module share (Kxft.cpp: start-up,
// loop and quit; KxftMenus.cpp: menus and commands; KxftTools.cpp: tool
// calls and documents). Nothing outside the Kxft module includes this
// header.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "appshell/ShellCommon.h"
#include "appshell/ShellEvents.h"
#include "fontutils/Common.h"
#include "platform/Events.h"

namespace Kxft::state {

constexpr int16_t kBeep = ShellCommon::kBeepDuration;

// The base remembered from the last run, used when the base items are
// built.
extern std::string oldbase;
// The number of base items.
extern int16_t numbases;

// The terminal window in front, and bringing it there.
using ShellEvents::TerminalInFront;
using ShellEvents::TerminalToFront;
// A key typed without the command key while a window is in front, and
// the window events that the shell serves.
void DoKey(const Platform::EventRecord& ev);
void ServeWindowEvent(Platform::EventRecord& ev);
// The shell's menus, configuration and procedures for the shared shell
// procedures.
void DescribeShell(ShellCommon::Shell& shell);
using ShellCommon::EnableAllItems;
using ShellCommon::EnableItem;
using ShellCommon::SetItemText;

// Enables and names the items that depend on the state, before a menu is
// shown.
void UpdateMenus();
// Brings the screen window to the front when it is open and behind,
// else the terminal.
void ShowScreenOrKxft();

// Puts the elements into the tool vector (Kxft::argv), each cut to what
// its string holds, and answers their count.
int32_t SetArgs(const std::vector<std::string>& args);

// Whether a menu command or a document other than the typesetting
// application's font request has been run since the start.
extern bool otherWorkDone;

// A metric converter of the current command or document reported input
// errors: it wrote its output, but the command failed.
extern bool converterErrors;

// What the metric converters take from the configuration.
Common::Options ConverterOptions();

}  // namespace Kxft::state
