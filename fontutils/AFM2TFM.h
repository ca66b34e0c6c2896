// afm2tfm: turns the metrics of a PostScript font (an AFM file, with
// encoding files and their ligature and kern commands) into a raw TFM
// file, optionally a VPL file for a virtual font (plain or with small
// capitals), and the font-map line for the PostScript converter.
//
// The run procedure takes an argument vector as typed on a command line;
// the font application's tool call builds that vector from its options
// dialog and creates the output files first.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace AFM2TFM {

// What the font application's configuration tells a run.
struct Options {
  // The folders searched for an encoding file that is not found by its
  // name as typed (the ps_folders list): Unix paths ending in "/"; one
  // that does not begin with "/" is taken below `apppath`.
  std::vector<std::string> psfolders;
  // The application folder's Unix path ending in "/"; empty for the
  // running program's own.
  std::string apppath;
};

constexpr const char* kBanner = "This is afm2tfm 8.1";

void Init();

// One run on the argument vector (element 0 the tool's name). status is
// 0 when the whole run succeeded, else 1; every message goes to the
// terminal.
void RunAFM2TFM(int argc, const char* const* argv, int& status, const Options& options = {});

// The choices of the options dialog: the extra option words as typed, and
// whether a VPL file (plain or small caps) is wanted.
struct Choices {
  std::string afmopts;
  bool makevpl = false;
  bool makesmallcaps = false;
};

// The resource number of the options dialog and its items.
constexpr int kOptionsDialog = 132;
constexpr int kOptionsOK = 1;
constexpr int kOptionsCancel = 2;
constexpr int kOptionsText = 3;
constexpr int kOptionsVPL = 6;
constexpr int kOptionsSmallCaps = 7;

// Runs the options dialog; true (with the choices stored) when the user
// confirmed it.
bool GetAFM2TFMOptions();
// The choices stored by the last confirmed dialog.
const Choices& LastChoices();

// The files a tool call writes: the raw TFM file (the AFM file's name, with
// "-Slanted" and "-Extended" or "-Condensed" for the transforms asked for,
// unless the extra options name it) and, when wanted, the VPL file (named
// by -v or -V in the extra options, else the raw font's name with "-VF",
// or "-SmallCaps" for small caps). `vplOption` is the option the call
// adds for the dialog's VPL choice (empty when the extra options name the
// VPL file), `tfmNamed` whether it adds the TFM name, `words` the extra
// option words.
struct OutputNames {
  std::string tfm, vpl, vplOption;
  bool tfmNamed = false;
  std::vector<std::string> words;
};
OutputNames NamesOfOutputs(std::string_view afm, const Choices& choices);

// The tool call for one AFM file of the current folder: the banner, the
// TFM file (and VPL file) created with their file types, the argument
// vector, the run. A failure beeps and sets LowLevel::interrupted.
void CallAFM2TFM(std::string_view afm, const Choices& choices, const Options& options = {});
// The same with the choices of the last dialog.
void CallAFM2TFM(std::string_view afm, const Options& options = {});

}  // namespace AFM2TFM
