// The frontend turns the platform model into something a person sees.
// The headless frontend (the default) shows nothing and answers dialogs
// with their default button; the console frontend (ConsoleFrontend.h) and
// the desktop frontend are the others a program may run with
// (ProgramFrontend.h). Nothing below the application shells may depend on
// which runs.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

struct Dialog;
struct Menu;
struct Point;
struct FileDialogRequest;
struct FileDialogReply;
struct PrintDialogRequest;
struct PageFormat;

class Frontend {
 public:
  virtual ~Frontend() = default;
  // The queue holds no admitted event: post what has arrived, waiting at
  // most `sleep` ticks.
  virtual void Pump(uint32_t sleep);
  // The terminal waits for a typed line and no key is queued: post the
  // line's keys ended by Return, or the input-end Esc (PostInputEnd)
  // when no more input can come.
  virtual void SupplyLine();
  // An application waits for events in its main loop and none is queued:
  // post what the user chose next (a menu choice), or the quit event when
  // no more input can come. The headless frontend has no user: nothing.
  virtual void SupplyCommand();
  // A dialog runs and no event is queued: answer it by posting events.
  // A frontend that lets the user edit the dialog writes the typed texts
  // and the values the user set (pop-ups, scroll bars) into its items.
  virtual void AnswerDialog(Dialog& d);
  // The dialog has ended (ModalDialog answered an item): a frontend that
  // shows it closes its window.
  virtual void DialogEnded(const Dialog&) {}
  // An open or save dialog: the file chosen, or nothing (cancelled).
  virtual FileDialogReply AnswerFileDialog(const FileDialogRequest& r);
  // The print dialog and Page Setup: true when the user accepted, with
  // the choices written into the request or format. Without a user the
  // request is accepted as it stands.
  virtual bool AnswerPrintDialog(PrintDialogRequest& r);
  virtual bool AnswerPageSetup(PageFormat& f);
  // A completed terminal line (MacRoman) or the start of a line being
  // typed; `partial` is true when the line is not yet ended.
  virtual void TerminalText(std::string_view text, bool partial);
  // A pop-up menu with its top-left at `where` (global coordinates), the
  // item `marked` ticked: the item chosen (1..), 0 when none was. The
  // headless and console frontends choose none.
  virtual int PopUpMenu(const Menu& menu, Point where, int marked);
  // The size on the screen (width in h, height in v) of the pop-up menu
  // that PopUpMenu would show, so that a caller can place it beside what
  // it belongs to. The headless and console frontends answer the size of
  // a menu in the system font.
  virtual Point PopUpMenuSize(const Menu& menu, int marked);
  virtual void Beep();
  // A menu choice the frontend posted named an item that is disabled
  // when the program took it: nothing happened. Only the console says so.
  virtual void ChoiceRefused(int16_t /*menu*/, int16_t /*item*/) {}
  // A button of a dialog is shown pressed for about `ticks` (its item is
  // highlighted meanwhile) to confirm a key that chose it. Nothing shows
  // it in the console, which returns at once.
  virtual void FlashButton(const Dialog& d, int item, uint32_t ticks);
  // The system's clipboard, where the frontend has one (text in MacRoman):
  // true when the text was put there; the text there now (empty when it
  // holds none), or nothing when the frontend has no clipboard and the
  // program keeps its own.
  virtual bool PutClipboardText(std::string_view text);
  virtual std::optional<std::string> SystemClipboardText();
  // The text just selected (MacRoman), offered as the window system's
  // primary selection, which a middle click pastes elsewhere; nothing
  // where there is none.
  virtual void PutSelectionText(std::string_view text);
  // Documents named at the start are a batch: the program quits after
  // them (the console), or it stays open for the person at the screen.
  virtual bool QuitsAfterDocuments() const { return true; }
  // A program started to work with the user (a text editor) is waited for
  // before the next command: in the console it takes the terminal from
  // us. The desktop keeps serving its windows while such a program runs.
  virtual bool WaitsForUserPrograms() const { return true; }
  // Asks the window system to bring the program of the process to the
  // front (this program: its front window raised, with the keyboard);
  // false when this frontend has no way to. The headless and console
  // frontends have no windows of other programs: only this one is "in
  // front" there.
  virtual bool BringProcessToFront(int pid);
  // Whether the program of the process has the window in front; nothing
  // when the frontend cannot tell.
  virtual std::optional<bool> ProcessInFront(int pid);
  // The program waits in the background for the user (a message to
  // show): the window system is asked to mark it as wanting attention
  // until it is in front again. Nothing without windows.
  virtual void AskForAttention();
  // The modifier keys held now (cmdKey, optionKey, shiftKey), which the
  // menus show and a choice with the mouse carries; none where the
  // frontend has no keyboard of its own to ask.
  virtual uint16_t HeldModifiers() { return 0; }
};

Frontend& CurrentFrontend();
// Installs a frontend (not owned); nullptr restores the headless one.
void SetFrontend(Frontend* f);

}  // namespace Platform
