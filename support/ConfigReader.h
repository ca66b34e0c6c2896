// The reader of configuration files, shared by the three programs: lines
// of a keyword and its value, with quoting, "|" continuation lines, "%"
// comment, "@" echo and "!" end lines, sections for some programs only,
// nested files, and the local file that follows the default one. Each
// program's Config module owns one Reader and hands it its table of keys;
// the Reader calls back into that table for every keyword it meets.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/Types.h"
#include "support/FileIO.h"

namespace ConfigReader {

// One entry of a configuration list; an empty `str` is a separator.
struct StringListNode {
  std::string str;
  bool operator==(const StringListNode&) const = default;
};
using StringList = std::vector<StringListNode>;

// The capacity of a string value unless a key says otherwise.
constexpr size_t kStringChars = 128;
constexpr int kMaxRecursion = 10;
constexpr int kMaxErrors = 10;
constexpr char kCR = 13;

class Reader;

// What a key's value goes into; the kind of value follows from it:
// text, list, truth value, character, four-character code, unsigned
// 16-bit number ("card"), 0..32767 number ("int"), 32-bit number ("long"),
// or a procedure that reads the value itself.
using Card = uint16_t;
using Int = int16_t;
using Long = int32_t;
using KeyHandler = std::function<void(Reader&)>;
using Setting = std::variant<std::string*, StringList*, bool*, char*, Platform::OSType*, Card*,
                             Int*, Long*, KeyHandler>;

enum KeyFlags : uint32_t {
  kNoFlags = 0,
  kKeepDuplicates = 1,  // a list that keeps equal entries
  // A key that names a command, a shell, a search path for commands or an
  // application to start: refused in files that do not lie in the
  // application folder or the user's configuration folder.
  kCommandKey = 2,
  // A key that names a file the program writes, or one it runs from (a
  // pool file, the base of its font making): refused in the same files.
  kFileKey = 4,
  // A folder list, or a file the program reads: such files may only
  // narrow the list (keep entries it has) or name folders and files in
  // their own folder's tree, checked with links resolved.
  kFolderKey = 8,
};

struct Key {
  const char* name;  // a text of the program's own table
  Setting setting;
  uint32_t flags = kNoFlags;
  bool* alsoSet = nullptr;  // a flag that reading the key sets
  size_t capacity = kStringChars;  // for text values
};

// What a program tells the reader about itself.
struct Application {
  std::string name;  // the program's name in current_app lines
  std::vector<Key> keys;
  // The configuration folder (a path relative to the application folder),
  // the default file's name, the folders searched for bare names, and the
  // name of the local file (kept empty while that file does not exist).
  const std::string* configdir = nullptr;
  const std::string* defconfig = nullptr;
  const StringList* configfolders = nullptr;
  std::string* localcfg = nullptr;
  // Called at the start and at the end of every top-level read.
  std::function<void()> beginTopLevel;
  std::function<void()> endTopLevel;
};

// The run-once initialisation of the modules every configuration reader
// uses.
void InitModules();

// The preference item that names the local configuration file.
constexpr int16_t kLocalConfigPref = 199;

// True when the first n characters of a and b are equal, ignoring case.
bool FastMatch(std::string_view a, std::string_view b, size_t n);

// Writers of values in configuration syntax, so that the terminal's text
// reads back as the same settings.
void ShowString(std::string_view s);
void ShowOSType(Platform::OSType code);

// The folders whose files may set commands: the application folder and
// the user's own configuration folder ($XDG_CONFIG_HOME, else ~/.config).
bool TrustedLocation(const std::string& unixPath);

// The file the user picked to load (Load Config File): trusted wherever it
// lies, as the user's own files are, while this guard lives.
class ChosenFile {
 public:
  ChosenFile(std::string_view name, int16_t vol, int32_t dirID);
  ~ChosenFile();
  ChosenFile(const ChosenFile&) = delete;
  ChosenFile& operator=(const ChosenFile&) = delete;
};

// Writes a heading on a fresh line and the four texts on the next.
void Report(std::string_view heading, std::string_view s1, std::string_view s2 = "",
            std::string_view s3 = "", std::string_view s4 = "");
// A warning of the configuration: beep, "*** WARNING ***" and the texts.
void Warn4(std::string_view s1, std::string_view s2 = "", std::string_view s3 = "",
           std::string_view s4 = "");

class Reader {
 public:
  explicit Reader(Application app);
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Reads one configuration file (Config.ReadConfig); false only when the
  // file cannot be opened. dir is the configuration folder or empty.
  bool ReadConfig(std::string_view dir, std::string_view name, int16_t vol, int32_t dirID);

  // The current character; every line end is held as CR.
  char ch() const { return ch_; }
  bool reading() const { return continue_; }
  // The number of the line being read, as text for messages.
  std::string linestr() const { return std::to_string(currline_); }
  const std::string& currname() const { return currname_; }
  bool ignoringKeys() const { return ignorekeys_; }
  int recursion() const { return recursion_; }
  bool readingLocal() const { return localconfig_; }
  // Whether the file being read may set commands.
  bool trusted() const { return trusted_; }
  // The folder of the file being read (a Unix path).
  const std::string& folder() const { return folder_; }

  // The character layer and the value readers, for key procedures.
  void GetChar();
  void SkipBlanks();
  void SkipLine();
  void GetNextString(std::string& s, size_t capacity = kStringChars);
  void GetStringList(StringList& list, bool keepDuplicates = false);
  // Each reads one value and skips the rest of the line; false (with the
  // error reported) when the value is bad.
  bool GetBool(bool& b);
  bool GetOneChar(char& c);
  bool GetOSType(Platform::OSType& code);
  bool GetCard(Card& n);
  bool GetInt(Int& n);
  bool GetLong(Long& n);
  // Reads a keyword as keyword lines are read: up to a blank, tab, CR or
  // "=", keeping the first `capacity` characters; false at the end of the
  // file. Comment, echo, end and empty lines are passed over.
  bool GetRanged(int64_t most, std::string_view message, int64_t& v);
  bool GetKeyword(std::string& key, size_t capacity = kStringChars);
  // The error and warning reports of the configuration files.
  void Error4(std::string_view s1, std::string_view s2 = "", std::string_view s3 = "",
              std::string_view s4 = "");
  // Error4 with "on line N: value" or "on line N." after the text.
  void LineError(std::string_view text, std::string_view value);
  void LineError(std::string_view text);

  const StringList& applist() const { return applist_; }
  // The number of line feeds from the place being read to the first
  // `word` after it (or the end of the file): a bound that tables read
  // line by line reserve their room with.
  size_t LinesBefore(std::string_view word) const;

 private:
  void ErrorReport(std::string_view s1, std::string_view s2, std::string_view s3,
                   std::string_view s4, bool skip);
  bool ReadRaw(char& c);
  void NewLine();
  void SkipPhysicalLine();
  void EchoLine();
  void Continuation();
  std::string FindPath(std::string_view dir, std::string_view name);
  void KeywordLoop();
  void ReadKey(const Key& key);
  void ReadConfinedKey(const Key& key);
  bool InDocumentTree(const std::string& value, bool folder) const;
  void CurrentApp();
  void LoadConfig();
  void ReadLocalFiles();
  bool AllowedNested(const std::string& name, std::string& refusal);
  bool TakeRun(std::string& s, size_t capacity, uint8_t stop);
  const Key* FindKey(std::string_view keyword) const;

  Application app_;
  // The keys by a hash of their names in capitals, for the lookup of each
  // keyword: open addressing, each slot 0 or a key's place in app_.keys
  // plus one; the first key of a name when two have it.
  std::vector<uint16_t> index_;
  std::string text_;  // the file being read, whole
  size_t pos_ = 0;    // the next character of text_
  bool continue_ = false;
  char ch_ = kCR;
  int currline_ = 0;
  std::string currname_;
  int errorcount_ = 0;
  int recursion_ = 0;
  bool ignorekeys_ = false;
  StringList applist_;
  bool removeduplicates_ = true;
  bool localconfig_ = false;
  bool trusted_ = true;
  std::string folder_;  // the folder of the file being read (slash path)
};

// What a program's configuration module shares with the others: its
// run-once start (the modules every reader uses, then the module's
// settings at their built-in values) and its reader, made from the
// module's description when first used.
class Module {
 public:
  Module(std::function<Application()> describe, void (*setDefaults)())
      : describe_(std::move(describe)), setDefaults_(setDefaults) {}
  void Init();
  bool ReadConfig(std::string_view dir, std::string_view name, int16_t vol, int32_t dirID);

 private:
  std::function<Application()> describe_;
  void (*setDefaults_)();
  bool initialised_ = false;
  std::optional<Reader> reader_;
};

}  // namespace ConfigReader
