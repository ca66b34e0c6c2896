// The terminal window: every engine and tool writes its messages here and
// reads the user's typed lines from here. Text is MacRoman; a line feed
// written here acts as a carriage return.
//
// The terminal keeps its text in a line store (at most 512 characters a
// line, at most 31999 completed lines) and a model of its window: the top
// line shown, the horizontal offset, the scroll bars, the selection and
// the colours. A frontend draws the window from that model; the console
// frontend shows each line on standard output instead.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Desktop.h"
#include "platform/Events.h"
#include "platform/Types.h"
#include "platform/Windows.h"

namespace TermIO {

constexpr size_t kMaxLineChars = 512;
constexpr size_t kMaxLines = 31999;

// The window (0 before CreateTerminal and after CloseTerm).
extern Platform::WindowID termWindow;
// Clear the terminal before each task.
extern bool autoclear;
// Extra diagnostics, toggled with Option-d in the terminal.
extern bool debugmode;

void Init();

// Writing.
void Write(char ch);
void WriteLn();
// Writes s up to its first NUL.
void WriteString(std::string_view s);
void WriteStrPtr(const char* p);
void WriteLongInt(int32_t n);
void WriteLongCard(uint32_t n);
// A file name in slash form, quoted when it holds a blank; a colon path is
// converted first.
void WritePath(std::string_view path);
// The text WritePath writes for a path.
std::string PathText(std::string_view path);
void WritePathPtr(const char* p);

// Reading: the next character of the typed line, a carriage return at its
// end; false when the user cancelled (LowLevel::interrupted is then set).
bool Read(char& ch);
// After a Read that answered false: true when no person cancelled, but no
// typed line could come (a script's input has ended, or no one is there
// to type); false for a person's Esc, Command-period or Ctrl-C.
bool InputEnded();
// While one lives, a quit asked for before or while a line is read (the
// window system's quit, Ctrl+Q) types `answer` as the line, after a note
// in the terminal, and stays queued: the program quits once the work that
// reads the line has ended. The engines' error prompts answer X, which
// ends the run with its files closed.
class AnswerOnQuit {
 public:
  explicit AnswerOnQuit(char answer);
  ~AnswerOnQuit();
  AnswerOnQuit(const AnswerOnQuit&) = delete;
  AnswerOnQuit& operator=(const AnswerOnQuit&) = delete;

 private:
  char saved_;
};
void ReadInt(int16_t& n);
// While one lives, the terminal asks before it clears itself of old lines
// only the first time: one command's flood of output raises one alert,
// not one for every full store.
class OneClearingAlert {
 public:
  OneClearingAlert();
  ~OneClearingAlert();
  OneClearingAlert(const OneClearingAlert&) = delete;
  OneClearingAlert& operator=(const OneClearingAlert&) = delete;
};
// Polls for a cancel when a poll is due.
bool Stopped();
// Says "*** CANCELLED ***" on a line of its own after an empty one, unless
// it is the last thing said: the child that was cancelled and the work
// that waited for it tell the same cancel once.
void SayCancelled();
// Hands the unfinished terminal line to the frontend, so that a console
// shows "(file.tex" while long work goes on instead of at the next read.
void ShowPartial();
int16_t CharsOnLine();

// The window.
void CreateTerminal();
void CloseTerm();
void UpdateTerm();
void ActivateTerm(bool active);
void ResizeTerm(const Platform::EventRecord& ev);
constexpr int16_t inZoomIn = 7;
constexpr int16_t inZoomOut = 8;
void ZoomTerm(int16_t part);
// A mouse-down in the terminal window's size box or zoom box (a window
// system's resize or maximise comes as one): resizes or zooms the window
// and answers true; false for a mouse-down anywhere else.
bool ClickInFrame(const Platform::EventRecord& ev);
void CheckLastLine();
void KeyInTerm(const Platform::EventRecord& ev);
void NewFontOrSize();
void BeginFastDisplay();
void EndFastDisplay();
void HyperTextLinks(bool show, bool underline);

// Clearing, saving and showing files.
void ReallyClear();
// Clears when autoclear is on, otherwise writes a separator line.
void ClearTerm();
void ToggleAutoClear();
bool TermEmpty();
// Writes the terminal's lines to a file; false, after a Warning, when the
// file could not be made or not all of it written.
bool SaveTerm(std::string_view name, int16_t vol, int32_t dir, Platform::OSType creator,
              bool append);
void DisplayFile(std::string_view name, int16_t vol, int32_t dir);

// Selection, links, clipboard and colours.
void ClickInTerm(const Platform::EventRecord& ev);
// The text of the link under a point of the window (local coordinates),
// running up to the next ">"; nullptr when there is none. Highlights the
// link when `hilite`.
const char* PtInHyperLink(Platform::Point pt, bool hilite);
bool TextSelected();
void CopySelectedText();
void CopyAllText();
void ChangeColors();

// The line store: completed lines and the line being written.
const std::vector<std::string>& Lines();
const std::string& CurrentLine();
// Everything in the store, lines joined by line feeds (tests).
std::string Contents();

// What a frontend needs to draw the window, and what tests look at.
struct Selection {
  int32_t linebegin = 0;  // 0: no selection
  int32_t charbegin = 0;
  int32_t lineend = 0;
  int32_t charend = 0;
};
struct ScrollBar {
  int32_t value = 0;
  int32_t min = 0;
  int32_t max = 0;
  int32_t viewSize = 0;
  bool enabled = true;
};
struct ViewState {
  int32_t topnum = 1;
  int32_t numlines = 0;
  int32_t vislines = 0;
  int32_t leftpixels = 0;
  int16_t lineht = 0;
  int16_t ascent = 0;
  int16_t charwidth = 0;
  int16_t textfont = 0;
  int16_t textsize = 0;
  Platform::Rect textrect;
  ScrollBar vBar;
  ScrollBar hBar;
  Selection selection;
  bool hollowsel = false;
  bool reading = false;
  bool caretShown = false;  // the block caret, blinking while a line is read
  bool slowdisplay = true;
  bool checklast = false;
  Platform::RGBColor fgcolor;
  Platform::RGBColor bgcolor;
  Platform::RGBColor linkcolor;
  // The window's zoomed and user states (global coordinates).
  Platform::Rect stdrect;
  Platform::Rect userrect;
  // The link shown as clicked, as a line and the offsets of its "<" and ">".
  int32_t clickedLinkLine = 0;
  int32_t clickedLinkStart = 0;
  int32_t clickedLinkEnd = 0;
};
ViewState View();
// The "<" and ">" offsets of the links in a line of text, at most 10.
std::vector<std::pair<int32_t, int32_t>> LinksOf(std::string_view line);

}  // namespace TermIO
