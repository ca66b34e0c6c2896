// The console frontend: the terminal window is standard output and
// standard input, alerts and dialogs are answered by typed lines (or their
// default button when input is not a terminal), "/Menu/Item" lines choose
// menu items, and Ctrl-C is the cancel gesture.
#include "platform/ConsoleFrontend.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/AppleEvents.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/FileDialogs.h"
#include "platform/MacRoman.h"
#include "platform/PNG.h"
#include "platform/PathHead.h"
#include "platform/PageFormat.h"
#include "platform/PrintDialogs.h"
#include "platform/Windows.h"

namespace Platform {

namespace {

volatile std::sig_atomic_t sigintSeen = 0;
bool cancelHeld = false;
bool answersFailed = false;
const Frontend* made = nullptr;  // the console, once made
std::string consoleFolder;

void OnSigint(int) { sigintSeen = 1; }

// What SIGINT did before CatchInterruptsEarly.
struct sigaction sigintBefore {};
bool caughtEarly = false;

// Ctrl-C is the console's cancel: caught without SA_RESTART, so that it
// also ends a wait for a typed line.
void CatchSigint(struct sigaction* before) {
  struct sigaction sa {};
  sa.sa_handler = OnSigint;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, before);
}

constexpr const char* kPictureCommand = "/Picture ";
constexpr size_t kOutputBuffer = 4096;
constexpr const char* kNulSymbol = "\xE2\x90\x80";  // U+2400, the symbol for NUL

class Console : public Frontend {
 public:
  Console() {
    made = this;
    CatchSigint(nullptr);
    GiveOutputItsBuffer();
  }

  void Pump(uint32_t sleep) override {
    TakeSigint();
    // Asked to sleep, it sleeps even while events the waiting caller does
    // not admit are queued: a Ctrl-C cuts the sleep short.
    if (sleep > 0) usleep(useconds_t(sleep) * 1000000 / 60);
    TakeSigint();
  }

  void SupplyLine() override {
    std::string line;
    switch (ReadInputLine(line)) {
      case Input::Cancelled:
        // Ctrl-C while the terminal waited: cancel the line being typed.
        // The rest of the unfinished line goes on below the "^C".
        CancelWait();
        return;
      case Input::End:
        PostInputEnd();
        return;
      case Input::Line:
        break;
    }
    if (!isatty(0) && IsMenuLine(line)) {
      // A menu line never answers a run's question: the script did not
      // expect it. The question ends as at the end of the input, and the
      // line is the next command.
      pending = line;
      FreshLine();
      std::fprintf(stderr, "Line not answered: the run asked for a line and got the menu line %s\n",
                   MacRomanToUTF8(line).c_str());
      answersFailed = true;
      PostInputEnd();
      return;
    }
    // A terminal has echoed the typed line already.
    echoSuppressed = isatty(0);
    for (char ch : line) PostKey(uint8_t(ch));
    PostKey(kReturnChar);
  }

  // Menu commands, one a line, while the application waits for events;
  // lines that are not commands are refused with a hint and skipped.
  void SupplyCommand() override {
    std::string line;
    // A picture is written once the program has had a turn after the line
    // that asked for it: what changed meanwhile (a DVI file written anew,
    // which the View window shows again) is in the picture.
    if (picture) {
      WritePicture(*picture);
      picture.reset();
    }
    for (;;) {
      if (EventArrivedFirst()) return;
      switch (ReadInputLine(line)) {
        case Input::Cancelled:
          CancelWait();
          return;
        case Input::End:
          PostQuit();
          return;
        case Input::Line:
          closedDialog.clear();
          if (line.rfind(kPictureCommand, 0) == 0) {
            picture = line.substr(std::string(kPictureCommand).size());
            return;
          }
          if (PostCommand(line)) return;
          break;
      }
    }
  }

  // A dialog in the console: its text and buttons on standard error, each
  // button by its item number, its other items ("#N ...") listed the
  // first time it is shown and before each line that answers one. A
  // person at a terminal answers with a button's number or "#N VALUE".
  // Without one, the input's next line answers it when it starts with "#"
  // or is a button's number ("#N" names a button too); an empty line
  // presses the default button, and any other line does so and stays for
  // the program. A dialog with
  // items that comes back after it was closed, before the next command,
  // was refused: it is cancelled unless the next line answers it. A
  // script that has ended, or a line the dialog does not understand,
  // cancels it, and so does a dialog that keeps coming back unchanged: the
  // run then ends with status 1.
  void AnswerDialog(Dialog& d) override {
    // Alerts go to standard error, apart from the terminal's text, on a
    // line of their own; a carriage return inside the text ends a line.
    FreshLine();
    std::string text = d.Text();
    for (char& c : text)
      if (c == '\r') c = '\n';
    std::fprintf(stderr, "[%s]", MacRomanToUTF8(text).c_str());
    std::vector<int> buttons = Buttons(d);
    for (int b : buttons)
      std::fprintf(stderr, " %d=%s%s", b, d.Item(b).title.c_str(), b == d.defaultItem ? "*" : "");
    std::fputc('\n', stderr);
    std::string items = ItemsText(d);
    std::string which = std::to_string(d.id) + "\n" + d.title;
    std::string key = which + "\n" + items;
    bool shown = !items.empty() && listed.insert(which).second;
    if (shown) std::fputs(MacRomanToUTF8(items).c_str(), stderr);
    bool choice = buttons.size() > 1 || !items.empty();
    if (!choice) {
      Frontend::AnswerDialog(d);
      return;
    }
    if (isatty(0)) {
      AskPerson(d, buttons, items);
      return;
    }
    int next = PeekInput();
    if (next == EOF && scriptRead) {
      CancelDialog(d, buttons, "the input ended in this dialog");
      return;
    }
    bool again = !items.empty() && closedDialog == which;
    if (next != '#' && !std::isdigit(next)) {
      if (again) {
        // The dialog refused what it was given: the script's next line,
        // meant for what follows, must not press it again.
        CancelDialog(d, buttons, "it was asked again and the next line does not answer it");
        return;
      }
      // The same dialog again and again with the same answers, none of
      // them read: pressing its default button does not end it.
      if (++unreadRounds[key] > kMaxRounds) {
        CancelDialog(d, buttons, "it came back unchanged");
        return;
      }
      closedDialog = which;
      // An empty line is this dialog's answer (its default button) and is
      // taken: a question that follows at once, such as whether to
      // replace a file the dialog named, reads the line after it.
      if (next == '\n') {
        std::string line;
        ReadInputLine(line);
      }
      Frontend::AnswerDialog(d);
      return;
    }
    // The items again as the line finds them, for the script's transcript.
    if (!shown) std::fputs(MacRomanToUTF8(items).c_str(), stderr);
    std::string line;
    ReadInputLine(line);
    std::fprintf(stderr, "%s\n", MacRomanToUTF8(line).c_str());
    // A line of its own answers it: it is no longer refused.
    closedDialog.clear();
    int button = ButtonNamed(d, line);
    if (button != 0) {
      closedDialog = which;
      PressButton(button);
      return;
    }
    if (!AnswerItemLine(d, line)) CancelDialog(d, buttons, "not understood: " + MacRomanToUTF8(line));
  }

  // Asks for a path on standard error and reads it from standard input;
  // an empty line cancels. A relative name is the current folder's (the
  // folder the program was started in), as in any command-line program;
  // Return alone takes a save dialog's proposed name where it proposes it.
  // A folder answers "Do all files" when offered. An empty line (where no
  // name is proposed), a name that is no suitable file, and the end of a
  // script, end the dialog as failed.
  FileDialogReply AnswerFileDialog(const FileDialogRequest& r) override {
    FileDialogReply reply;
    reply.folder = r.startFolder.empty() ? CurrentFolder() : r.startFolder;
    FreshLine();
    bool proposed = r.save && !r.defaultName.empty();
    std::fprintf(stderr, "%s%s%s: ", r.prompt.c_str(), proposed ? " [" : "",
                 proposed ? (r.defaultName + "]").c_str() : "");
    std::string line;
    Input got = ReadInputLine(line);
    if (got == Input::Cancelled) {
      CancelWait();
      return reply;
    }
    if (got == Input::End) {
      std::fputc('\n', stderr);
      // A run started with its documents and no script, as the build
      // runs, saves under the proposed names.
      if (proposed && !scriptRead) return Chosen(reply.folder + "/" + r.defaultName);
      if (scriptRead) Failed("the input ended in this dialog");
      return reply;
    }
    if (!isatty(0)) std::fprintf(stderr, "%s\n", line.c_str());
    if (!isatty(0) && IsMenuLine(line)) {
      // Meant for later: the dialog is cancelled and the line is the next
      // command.
      pending = line;
      Failed("a menu line came before the file's name: " + MacRomanToUTF8(line));
      return reply;
    }
    if (line.empty() && !proposed) {
      // A cancel, as the Cancel button's: the run says so and fails, so
      // that a script whose file name came out empty does not pass.
      Failed("an empty line gave no file's name (Cancel)");
      return reply;
    }
    // "~/" and "$NAME/" name the folders they stand for, as in the
    // configuration's folder lists.
    const std::string typed = WithPathHeadExpanded(line);
    std::string path = line.empty()       ? reply.folder + "/" + r.defaultName
                       : typed[0] == '/' ? typed
                                         : Folder() + "/" + typed;
    struct stat st {};
    bool exists = stat(path.c_str(), &st) == 0;
    bool isDir = exists && S_ISDIR(st.st_mode);
    if (isDir && r.doAllButton) {
      reply.doAll = true;
      reply.folder = path;
      return reply;
    }
    std::string name = path.substr(path.rfind('/') + 1);
    // A save refuses a folder at the name as every output does, naming
    // it: Return alone named the proposed one.
    if (isDir && r.save) {
      Failed("not a file: " + (line.empty() ? r.defaultName : line) + " (" + std::strerror(EISDIR) + ")");
      return reply;
    }
    if (isDir || (!r.save && !exists)) {
      Failed(std::string(isDir ? "not a file: " : "no such file: ") + line);
      return reply;
    }
    if (!r.save && r.acceptable && !r.acceptable(path.substr(0, path.rfind('/')), name)) {
      Failed("not a suitable file: " + line);
      return reply;
    }
    return Chosen(path);
  }

  // The print dialog and Page Setup, as the console's other dialogs: the
  // buttons 1 (the default) and 2 (Cancel), the fields from #3 on, listed
  // with their values and the forms they take. A script answers with
  // "#N VALUE" lines, then "1" (or "#1", or an empty line) to go on or
  // "2" to cancel; any other line (a menu line above all) cancels the
  // dialog and stays for the program, so that nothing is printed on a
  // line meant for something else. The end of a script cancels it; a run
  // whose input was never read takes the dialog as it stands. A PDF file
  // other than the proposed one that exists already is replaced only
  // when the input says so.
  bool AnswerPrintDialog(PrintDialogRequest& r) override {
    FreshLine();
    const std::string proposed = r.destination.path;
    std::vector<std::string> notes;
    for (const auto& e : r.extras)
      // A text that labels a field says nothing the field's line does not.
      if (e.item.kind == ItemKind::StaticText && !e.item.title.empty() && e.item.title.back() != ':')
        notes.push_back((e.caption.empty() ? "" : e.caption + " ") + e.item.title);
    if (!AnswerForm("Print \"" + r.jobName + "\"", "Print", notes, PrintDialogFields(r))) return false;
    if (r.destination.kind != PrintDestination::kPDFFile) return true;
    std::string& path = r.destination.path;
    if (path == proposed) return true;
    if (!path.empty() && path[0] != '/') path = Folder() + "/" + path;
    if (path == proposed) return true;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return true;
    // Only a regular file or a link is replaced; a folder, a device, a
    // pipe or a socket never is.
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      Failed("not a file: " + MacRomanToUTF8(path));
      return false;
    }
    return AskReplace(path);
  }

  bool AnswerPageSetup(PageFormat& f) override {
    FreshLine();
    PageFormat chosen = f;
    if (!AnswerForm("Page Setup", "OK", {}, PageSetupFields(chosen))) return false;
    f = chosen;
    return true;
  }

  void TerminalText(std::string_view text, bool isPartial) override {
    if (echoSuppressed) {
      // The user's own typing is already on the screen.
      if (isPartial) {
        partial = text.size();
      } else {
        echoSuppressed = false;
        partial = 0;
      }
      return;
    }
    std::string_view rest = partial <= text.size() ? text.substr(partial) : text;
    // Written by length: a line may hold 0 bytes (a font table shows code
    // 0's glyph), and the rest of the line follows them. A line being
    // written may end inside a UTF-8 sequence: its first bytes wait for the
    // rest, so that the character is shown whole.
    size_t shown = isPartial ? WholeCharsEnd(rest) : rest.size();
    std::string utf8 = MacRomanToUTF8(rest.substr(0, shown));
    // The output is text: a 0 byte is shown as the symbol for it.
    for (size_t at = utf8.find('\0'); at != std::string::npos; at = utf8.find('\0', at))
      utf8.replace(at, 1, kNulSymbol);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    if (isPartial) {
      partial = (partial <= text.size() ? partial : 0) + shown;
      std::fflush(stdout);
    } else {
      std::fputc('\n', stdout);
      partial = 0;
    }
  }

  void ChoiceRefused(int16_t menu, int16_t item) override {
    const Menu* m = GetMenu(menu);
    std::string name = m ? "/" + m->title + "/" : "/";
    if (m && item >= 1 && size_t(item) <= m->items.size()) name += m->items[size_t(item - 1)].text;
    Refused("Menu item not available now: " + MacRomanToUTF8(name));
  }

  void Beep() override {
    if (isatty(2)) std::fputc('\a', stderr);
  }

 private:
  enum class Input { Line, End, Cancelled };
  // Rounds a dialog may come back unchanged, answered by its default
  // button, before it is cancelled.
  // (More than the programs' own retries, such as a DVI file's that is
  // being written, so that those end as the programs end them.)
  static constexpr int kMaxRounds = 8;

  static std::vector<int> Buttons(const Dialog& d) {
    std::vector<int> buttons;
    for (int i = 1; i <= d.ItemCount(); ++i)
      if (d.Item(i).kind == ItemKind::Button && d.Item(i).enabled) buttons.push_back(i);
    return buttons;
  }

  // A person at the terminal: a button by its number, "#N VALUE" for an
  // item, Return alone for the default button; anything else is said and
  // asked again.
  void AskPerson(Dialog& d, const std::vector<int>& buttons, const std::string& items) {
    std::fputs(items.empty() ? "a button's number? " : "a button's number, or #N VALUE? ", stderr);
    std::string line;
    Input got = ReadInputLine(line);
    if (got == Input::Cancelled) {
      CancelWait();
      return;
    }
    if (got == Input::End) {
      std::fputc('\n', stderr);
      CancelDialog(d, buttons, "the input ended in this dialog");
      return;
    }
    if (int button = ButtonNamed(d, line); button != 0) {
      PressButton(button);
    } else if (AnswerItemLine(d, line)) {
      return;
    } else if (line.empty()) {
      Frontend::AnswerDialog(d);
    } else {
      std::fprintf(stderr, "Not understood: %s\n", MacRomanToUTF8(line).c_str());
    }
  }

  // The button a line names: its item number, alone or after "#".
  static int ButtonNamed(const Dialog& d, const std::string& line) {
    std::string number = !line.empty() && line[0] == '#' ? line.substr(1) : line;
    if (number.empty() || number.size() > 4 || number.find_first_not_of("0123456789") != std::string::npos)
      return 0;
    int n = std::stoi(number);
    if (n < 1 || n > d.ItemCount() || d.Item(n).kind != ItemKind::Button || !d.Item(n).enabled) return 0;
    return n;
  }

  static void PressButton(int item) {
    EventRecord ev;
    ev.what = mouseDown;
    ev.message = uint32_t(item);
    PostEvent(ev);
  }

  // Cancels the dialog, saying why, and remembers that the input did not
  // answer it. Its Cancel (else No) button, else its only button, else
  // the last one that is not the default.
  void CancelDialog(const Dialog& d, const std::vector<int>& buttons, const std::string& why) {
    int chosen = 0;
    for (const char* title : {"cancel", "no"})
      for (int b : buttons)
        if (chosen == 0 && Lower(d.Item(b).title) == title) chosen = b;
    for (auto b = buttons.rbegin(); chosen == 0 && b != buttons.rend(); ++b)
      if (*b != d.defaultItem || buttons.size() == 1) chosen = *b;
    Failed(why + (chosen != 0 ? " (" + d.Item(chosen).title + ")" : ""));
    if (chosen != 0) PressButton(chosen);
  }

  static std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(uint8_t(c)));
    return text;
  }

  static void Failed(const std::string& why) {
    std::fprintf(stderr, "Dialog cancelled: %s\n", why.c_str());
    answersFailed = true;
  }

  FileDialogReply Chosen(const std::string& path) {
    FileDialogReply reply;
    reply.chosen = true;
    reply.path = path;
    reply.folder = path.substr(0, path.rfind('/'));
    if (reply.folder.empty()) reply.folder = "/";
    return reply;
  }

  static std::string CurrentFolder() {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? buf : ".";
  }

  // The folder that relative names in input lines are taken in.
  std::string Folder() const { return consoleFolder.empty() ? CurrentFolder() : consoleFolder; }

  // Standard output gets its buffer before anything is written to it
  // (the C library would first ask the output's status to size one), and
  // it is written out line by line wherever it goes: an ending signal
  // (SIGTERM, SIGHUP) ends the process where it is, and no line finished
  // before it may be lost from a file or pipe that holds the run's
  // messages. An output already written to keeps the buffer it has.
  static void GiveOutputItsBuffer() {
#ifdef __GLIBC__
    if (stdout->_IO_buf_base) return;
    static char buffer[kOutputBuffer];
    std::setvbuf(stdout, buffer, _IOLBF, sizeof buffer);
#endif
  }

  // Standard input holds characters already read from its file.
  static bool InputBuffered() {
#ifdef __GLIBC__
    return stdin->_IO_read_ptr < stdin->_IO_read_end;
#else
    return true;  // unknown: read the input as before
#endif
  }

  // While the program waits for a command, another program may send it
  // events (a print from a second start of the program): waits for
  // whichever comes first; true when events came and are queued.
  bool EventArrivedFirst() const {
    int socket = EventSocketDescriptor();
    if (socket < 0 || pending || InputBuffered()) return false;
    for (;;) {
      pollfd fds[2] = {{0, POLLIN, 0}, {socket, POLLIN, 0}};
      int ready = poll(fds, 2, -1);
      if (ready < 0) {
        if (errno == EINTR && !sigintSeen) continue;
        return false;  // a Ctrl-C: the line reader reports it
      }
      if (fds[1].revents != 0) {
        PollEventSocket();
        if (QueuedEvents(highLevelEventMask) > 0) return true;
      }
      if (fds[0].revents != 0) return false;
    }
  }

  // Reads one line of standard input without its line end (a final CR
  // is dropped too). A Ctrl-C ends the wait.
  Input ReadInputLine(std::string& line) {
    std::fflush(stdout);
    line.clear();
    if (pending) {
      line = *pending;
      pending.reset();
      return Input::Line;
    }
    bool any = false;
    while (!sigintSeen) {
      int c = std::getchar();
      if (c == EOF && std::ferror(stdin) && errno == EINTR) {
        std::clearerr(stdin);  // another signal: go on waiting
        continue;
      }
      if (c == EOF) break;
      any = true;
      if (c == '\n') break;
      line += char(c);
    }
    if (sigintSeen) {
      std::clearerr(stdin);
      return Input::Cancelled;
    }
    if (!any) return Input::End;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A line read: the input is a script, and dialogs answered unchanged
    // before it start their count anew.
    scriptRead = true;
    unreadRounds.clear();
    return Input::Line;
  }

  // The next character of the input, left there (EOF at its end).
  int PeekInput() const {
    if (pending) return pending->empty() ? '\n' : uint8_t((*pending)[0]);
    int next = std::getc(stdin);
    if (next != EOF) std::ungetc(next, stdin);
    return next;
  }

  // The first field's item number in a form: buttons 1 and 2 come first.
  static constexpr size_t kFirstField = 3;

  static void ListField(size_t n, const FormField& f) {
    std::string value = f.value();
    if (f.text) value = "\"" + value + "\"";
    std::fprintf(stderr, "  #%zu %s: %s%s\n", n + kFirstField, MacRomanToUTF8(f.label).c_str(),
                 MacRomanToUTF8(value).c_str(), f.hint.empty() ? "" : (" (" + f.hint + ")").c_str());
  }

  // Answers a form with the console's dialog lines (see
  // AnswerPrintDialog): true to go on, false when cancelled.
  bool AnswerForm(const std::string& title, const char* go, const std::vector<std::string>& notes,
                  std::vector<FormField> fields) {
    std::fprintf(stderr, "[%s] 1=%s* 2=Cancel\n", MacRomanToUTF8(title).c_str(), go);
    for (const std::string& note : notes) std::fprintf(stderr, "%s\n", MacRomanToUTF8(note).c_str());
    for (size_t n = 0; n < fields.size(); ++n) ListField(n, fields[n]);
    const bool person = isatty(0);
    for (;;) {
      if (!person) {
        int next = PeekInput();
        if (next == EOF) {
          if (!scriptRead) return true;
          Failed("the input ended in this dialog (Cancel)");
          return false;
        }
        if (next != '#' && next != '\n' && !std::isdigit(next)) {
          Failed("the next line does not answer it (Cancel)");
          return false;
        }
      } else {
        std::fputs("a button's number, or #N VALUE? ", stderr);
      }
      std::string line;
      Input got = ReadInputLine(line);
      if (got == Input::Cancelled) {
        CancelWait();
        return false;
      }
      if (got == Input::End) {
        std::fputc('\n', stderr);
        Failed("the input ended in this dialog (Cancel)");
        return false;
      }
      if (!person) std::fprintf(stderr, "%s\n", MacRomanToUTF8(line).c_str());
      if (line.empty() || line == "1" || line == "#1") return true;
      if (line == "2" || line == "#2") return false;
      size_t n = 0;
      std::string value;
      if (FieldLine(line, fields.size(), n, value) && fields[n].set(value)) {
        ListField(n, fields[n]);
        continue;
      }
      if (!person) {
        Failed("not understood: " + MacRomanToUTF8(line) + " (Cancel)");
        return false;
      }
      std::fprintf(stderr, "Not understood: %s\n", MacRomanToUTF8(line).c_str());
    }
  }

  // "#N VALUE" naming a field of a form: its index and the value.
  static bool FieldLine(const std::string& line, size_t count, size_t& index, std::string& value) {
    if (line.size() < 2 || line[0] != '#') return false;
    size_t end = line.find(' ');
    std::string number = line.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    if (number.empty() || number.size() > 4 || number.find_first_not_of("0123456789") != std::string::npos)
      return false;
    size_t n = size_t(std::stoi(number));
    if (n < kFirstField || n >= kFirstField + count) return false;
    index = n - kFirstField;
    value = end == std::string::npos ? "" : line.substr(end + 1);
    return true;
  }

  // A PDF file that is there already, not the one the dialog proposed:
  // replaced only when the input chooses Replace.
  bool AskReplace(const std::string& path) {
    std::fprintf(stderr, "[The file %s is there already. Replace it?] 1=Replace 2=Cancel*\n",
                 MacRomanToUTF8(path).c_str());
    if (isatty(0)) std::fputs("a button's number? ", stderr);
    int next = PeekInput();
    if (!isatty(0) && next != '#' && !std::isdigit(next)) {
      Failed("the file is there already and the input did not say to replace it (Cancel)");
      return false;
    }
    std::string line;
    if (ReadInputLine(line) != Input::Line) {
      std::fputc('\n', stdout);
      Failed("the input ended in this dialog (Cancel)");
      return false;
    }
    if (!isatty(0)) std::fprintf(stderr, "%s\n", MacRomanToUTF8(line).c_str());
    if (line == "1" || line == "#1") return true;
    if (line != "2" && line != "#2") Failed("not understood: " + MacRomanToUTF8(line) + " (Cancel)");
    return false;
  }

  // A question starts on a fresh line: a terminal line being written is
  // ended here and written whole when it goes on.
  void FreshLine() {
    if (partial > 0 && !echoSuppressed) {
      std::fputc('\n', stdout);
      partial = 0;
    }
    std::fflush(stdout);
  }

  void CancelWait() {
    std::fputc('\n', stdout);
    TakeSigint();
  }

  static void PostQuit() { PostAppleEvent({kCoreEventClass, kAEQuitApplication, {}, 0}); }

  static bool IsQuit(std::string text) {
    for (char& c : text) c = char(std::tolower(uint8_t(c)));
    return text == "quit";
  }

  // "/Title/Item" (MacRoman): posts the menu choice, or the quit event for
  // a Quit that no menu has (the application menu's, on the desktop).
  // False, with a message on standard error, for anything else.
  // "/Picture FILE" writes the front window's picture as a PNG file.
  static void WritePicture(const std::string& path) {
    Window* w = GetWindow(FrontWindow());
    std::string error = "no window is open";
    // The window's image brought up to date, as before it is shown.
    if (w != nullptr && w->draw) w->draw(*w);
    if (w != nullptr && WritePNG(w->image, MacRomanToUTF8(path), error)) {
      std::fprintf(stderr, "Picture written: %s\n", MacRomanToUTF8(path).c_str());
    } else {
      std::fprintf(stderr, "No picture written: %s\n", error.c_str());
      ConsoleCommandFailed();
    }
  }

  // A line of the input is refused as a command: said, and the run's
  // exit status says so.
  static void Refused(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    answersFailed = true;
  }

  static const Menu* MenuTitled(const std::string& title) {
    for (const Menu& m : MenuBar())
      if (SameName(m.title, title)) return &m;
    return nullptr;
  }

  static bool PostCommand(const std::string& line) {
    if (line.empty()) return false;
    if (line[0] != '/') {
      Refused("Not a menu line: " + MacRomanToUTF8(line) + " (menu commands are typed as /Menu/Item; /Quit quits)");
      return false;
    }
    size_t slash = line.find('/', 1);
    std::string title = line.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string item = slash == std::string::npos ? "" : line.substr(slash + 1);
    // "/Config/Show/Files": an item that carries a submenu chooses in
    // it, its first item when nothing more is named.
    std::string rest;
    size_t third = item.find('/');
    if (third != std::string::npos) {
      rest = item.substr(third + 1);
      item.resize(third);
    }
    const Menu* menu = MenuTitled(title);
    if ((menu != nullptr || title.empty()) && item.empty() && rest.empty()) {
      ListMenus(title);
      return false;
    }
    int32_t choice = menu == nullptr ? 0 : FindMenuChoice(title, item);
    if (choice != 0) choice = InSubmenu(choice, rest);
    if (choice != 0) {
      PostMenuChoice(int16_t(choice >> 16), int16_t(choice & 0xFFFF));
      return true;
    }
    if (IsQuit(menu == nullptr && item.empty() ? title : item)) {
      PostQuit();
      return true;
    }
    std::vector<std::string> fitting = menu == nullptr ? std::vector<std::string>{}
                                                        : MenuItemsStartingWith(title, item);
    if (fitting.size() > 1 && rest.empty()) {
      std::string names;
      for (const std::string& f : fitting) names += (names.empty() ? "" : ", ") + MacRomanToUTF8(f);
      Refused("More than one menu item begins so: " + MacRomanToUTF8(line) + " (" + names + ")");
    } else {
      Refused(std::string(menu == nullptr ? "No such menu: " : "No such menu item: ") + MacRomanToUTF8(line));
    }
    return false;
  }

  // Whether a line of a script is a menu line: "/" and a menu's title
  // (or Quit, or the Picture command), not a path into a folder there is.
  static bool IsMenuLine(const std::string& line) {
    if (line.rfind(kPictureCommand, 0) == 0) return true;
    if (line.size() < 2 || line[0] != '/') return false;
    size_t slash = line.find('/', 1);
    std::string title = line.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    if (MenuTitled(title) == nullptr && !IsQuit(title)) return false;
    struct stat st {};
    return stat(("/" + title).c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
  }

  // "/" alone lists every menu, "/Title" the menu of that title: each
  // item a line on standard error as the line that chooses it by number,
  // then its text (its submenu's items below it). False when no menu has
  // that title.
  static bool ListMenus(const std::string& title) {
    // Menus that an item carries are listed below that item.
    std::set<int16_t> carried;
    for (const Menu& m : MenuBar())
      for (const MenuItem& item : m.items)
        if (item.submenu != 0) carried.insert(item.submenu);
    bool any = false;
    for (const Menu& m : MenuBar()) {
      if (title.empty() ? carried.count(m.id) != 0 : !SameName(m.title, title)) continue;
      any = true;
      std::fprintf(stderr, "Menu /%s:\n", MacRomanToUTF8(m.title).c_str());
      ListItems(m, "/" + m.title);
    }
    return any;
  }

  // A line chooses in one level of submenu: deeper ones are not listed.
  static void ListItems(const Menu& m, const std::string& prefix, bool inSubmenu = false) {
    for (size_t i = 0; i < m.items.size(); ++i) {
      const MenuItem& item = m.items[i];
      if (item.text.empty() || item.text[0] == '-' || item.text.rfind("(-", 0) == 0) continue;
      std::string line = prefix + "/" + std::to_string(i + 1);
      std::fprintf(stderr, "%s %s%s%s\n", MacRomanToUTF8(line).c_str(), MacRomanToUTF8(item.text).c_str(),
                   item.mark != 0 ? " (on)" : "", item.enabled && m.enabled ? "" : " (not available now)");
      const Menu* sub = item.submenu != 0 && !inSubmenu ? GetMenu(item.submenu) : nullptr;
      if (sub) ListItems(*sub, line, true);
    }
  }

  // The choice of an item that carries a submenu: the submenu's item
  // named by `rest`, or its first; 0 when the submenu has no such item.
  static int32_t InSubmenu(int32_t choice, const std::string& rest) {
    const Menu* m = GetMenu(int16_t(choice >> 16));
    size_t index = size_t(choice & 0xFFFF) - 1;
    if (!m || index >= m->items.size() || m->items[index].submenu == 0) return rest.empty() ? choice : 0;
    const Menu* sub = GetMenu(m->items[index].submenu);
    if (!sub) return 0;
    if (rest.empty()) return sub->items.empty() ? 0 : (int32_t(sub->id) << 16) | 1;
    return FindMenuChoice(sub->title, rest);
  }

  void TakeSigint() {
    if (sigintSeen && !cancelHeld) {
      sigintSeen = 0;
      PostKey('.', cmdKey);
    }
  }
  size_t partial = 0;
  bool echoSuppressed = false;
  std::optional<std::string> pending;  // a line read that is still to be taken
  std::optional<std::string> picture;  // the file of a picture asked for, to be written
  std::string closedDialog;  // the dialog last closed by a script's line, until the next command
  bool scriptRead = false;  // a line of the input has been read
  std::set<std::string> listed;  // dialogs whose items were listed
  std::map<std::string, int> unreadRounds;
};

}  // namespace

bool ConsoleAnswersFailed() { return answersFailed; }
bool ConsoleIsFrontend() { return made != nullptr && &CurrentFrontend() == made; }
void ConsoleCommandFailed() { answersFailed = true; }
void ResetConsoleAnswers() { answersFailed = false; }
void HoldConsoleCancel(bool hold) { cancelHeld = hold; }

void CatchInterruptsEarly() {
  caughtEarly = true;
  CatchSigint(&sigintBefore);
}

void ReleaseEarlyInterrupts() {
  if (!caughtEarly) return;
  caughtEarly = false;
  sigaction(SIGINT, &sigintBefore, nullptr);
  // A Ctrl-C that came meanwhile does what it would have done.
  if (sigintSeen) {
    sigintSeen = 0;
    raise(SIGINT);
  }
}
void SetConsoleFolder(const std::string& folder) { consoleFolder = folder; }

Frontend& ConsoleFrontend() {
  static Console console;
  return console;
}

}  // namespace Platform
