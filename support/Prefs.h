// The preferences file of a program: numbered string items ("T"/"F" for
// switches, decimal text for numbers, names and paths) and whole items of
// other types (rectangles, a page format), each with a label. Item 12345
// "Pref version" holds the version of the file's layout.
//
// The file is a text file of one item a line that a person can read:
//     199 "Local config file" "Local"
//     200 'Rect' "Terminal window" 0028000a01f40258
// Its name is the program's 'STR ' resource 12345. It is used from the
// application folder when it exists there, otherwise from
// $XDG_CONFIG_HOME (default ~/.config), where it is made when missing. A
// program that did not find it in its application folder does not look
// there again while that folder stays its application folder. It is never
// made in the application folder, which every user of the programs shares:
// when the configuration folder cannot be written, the run goes without
// preferences (after one Warning).
//
// Several runs may share the file: each change is a read-modify-write
// under a lock on the file's folder, so that what another run wrote
// meanwhile is kept.
//
// Callers open it, read or write what they need and close it again. Every
// write outside Update goes to the file at once. The file is read once after InitPrefs:
// later openings of the same file take up what the run read and wrote
// without asking the system again, so a change made to it by another
// program during the run is not seen (and the run's next write replaces
// the file whole, as every write does).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Types.h"

namespace Prefs {

using Proc = void (*)();

constexpr int16_t kVersionItem = 12345;
// The program's 'STR ' resource that names the file.
constexpr int16_t kNameResource = 12345;
constexpr Platform::OSType kPrefsFileType = Platform::FourCC("PREF");
// A text item holds a whole path of the system (PATH_MAX bytes), such as
// a remembered document's.
constexpr size_t kMaxStringItem = 4096;

void Init();
// Records the program's version character, creator and the procedures
// that fill a new file and bring an older one up to date; reads the
// file's name. Must come before the first OpenPrefs; the file is read
// again at the next opening.
void InitPrefs(char version, Platform::OSType creator, Proc createDefaultPrefs,
               Proc updateOldPrefs);
// Opens (or makes) the file; calls the default or upgrade procedure as
// needed. When no file can be had, the Warning "Could not create
// preferences file!" (once per run) and the file stays closed.
void OpenPrefs();
void ClosePrefs();
bool PrefsOpen();
// The full slash path of the file while it is open, else empty.
std::string PrefsPath();
// The path of a file kept beside the preferences file, named after it
// with `suffix` added: beside the one opened last in this run, else the
// one in the configuration folder; empty before InitPrefs or when no
// folder is known.
std::string CompanionPath(std::string_view suffix);

// String item id (at most 255 characters); empty when the file is closed
// or the item is missing.
std::string GetPrefSTR(int16_t id);
// Creates or replaces string item id (cut to 255 characters); an empty
// label keeps the item's label. Nothing while the file is closed.
void PutPrefSTR(int16_t id, std::string_view label, std::string_view value);
// The number in string item id when it is well-formed (its first 16
// characters: an optional sign and digits) and fits, else 0.
int16_t GetPrefINT16(int16_t id);
int32_t GetPrefINT32(int16_t id);
// A copy of item (type, id); none when the file is closed or the item is
// missing.
// Runs `change` (reads and writes of items) as one read-modify-write: the
// file's folder is locked against other runs and the items are read again
// when another run wrote them since, so that `change` sees and keeps what
// others wrote. The items `change` writes go to the file together, in one
// write when the outermost change ends (a failed write: the Warning
// "Could not save preference!", and the items are as the file holds
// them); the lock is held no longer than that. Changes nest; while the
// file is closed `change` just runs.
void Update(const std::function<void()>& change);
std::optional<std::vector<uint8_t>> GetPrefRsrc(Platform::OSType type, int16_t id);
void PutPrefRsrc(Platform::OSType type, int16_t id, std::string_view label,
                 const std::vector<uint8_t>& data);
// True once a save of this run failed (told by the Warning above): the
// run's exit status says so.
bool SaveFailedInRun();

}  // namespace Prefs
