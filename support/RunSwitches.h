// RunSwitches: the switches of a program run that the user sets in its
// dialogs (the View window's options, the converter's options, the print
// dialog). The program's shell owns one value for the whole run, starts
// it from the preferences and the configuration files, and hands it to
// each view, printing and conversion; the dialogs change that value, so
// a choice holds for the next view, printing and conversion, and never
// change the configuration, which stays what its files say.
#pragma once

namespace RunSwitches {

struct Switches {
  // Problems with specials, and missing fonts, are not reported while
  // viewing.
  bool ignorebadspec = false, ignorebadfont = false;
  // A missing PK font is made by the font application.
  bool makemissingfont = false;
  // Pages are printed and converted last first; statistics are shown;
  // the printer is fed by hand; the converter compresses bitmap fonts.
  bool reverse = false, stats = false, manualfeed = false, compress = false;
  // The configured paper is turned a quarter (landscape): views and
  // printings get it with width and height swapped.
  bool paperturned = false;
};

// The switches of a reading that no session hands any (all off).
inline constexpr Switches kNone{};

}  // namespace RunSwitches
