#include "support/Prefs.h"

#include <cstdlib>
#include <map>
#include <utility>

#include "support/LowLevel.h"

namespace Prefs {

namespace {

bool initialised = false;
bool isOpen = false;
char prefVersion = '1';
Platform::OSType prefCreator = 0;
Proc createDefaults = LowLevel::DoNothing;
Proc updateOld = LowLevel::DoNothing;
std::map<int16_t, std::pair<std::string, std::string>> strings;
std::map<std::pair<Platform::OSType, int16_t>, std::vector<uint8_t>> rsrcs;

bool ParseNumber(const std::string& s, int64_t& n) {
  if (s.empty()) return false;
  char* end = nullptr;
  n = std::strtoll(s.c_str(), &end, 10);
  return end && *end == '\0';
}

}  // namespace

void Init() {
  if (initialised) return;
  initialised = true;
  LowLevel::Init();
}

void InitPrefs(char version, Platform::OSType creator, Proc createDefaultPrefs,
               Proc updateOldPrefs) {
  prefVersion = version;
  prefCreator = creator;
  createDefaults = createDefaultPrefs;
  updateOld = updateOldPrefs;
}

void OpenPrefs() {
  if (isOpen) return;
  isOpen = true;
  if (strings.empty()) {
    PutPrefSTR(kVersionItem, "Pref version", std::string(1, prefVersion));
    createDefaults();
  } else if (GetPrefSTR(kVersionItem) != std::string(1, prefVersion)) {
    updateOld();
  }
}

void ClosePrefs() { isOpen = false; }

std::string GetPrefSTR(int16_t id) {
  if (!isOpen) return "";
  auto it = strings.find(id);
  return it == strings.end() ? "" : it->second.second;
}

void PutPrefSTR(int16_t id, const std::string& label, const std::string& value) {
  strings[id] = {label, value.substr(0, 255)};
}

int16_t GetPrefINT16(int16_t id) {
  int64_t n;
  return ParseNumber(GetPrefSTR(id), n) && n >= -32768 && n <= 32767 ? int16_t(n) : 0;
}

int32_t GetPrefINT32(int16_t id) {
  int64_t n;
  return ParseNumber(GetPrefSTR(id), n) && n >= INT32_MIN && n <= INT32_MAX ? int32_t(n) : 0;
}

std::optional<std::vector<uint8_t>> GetPrefRsrc(Platform::OSType type, int16_t id) {
  if (!isOpen) return std::nullopt;
  auto it = rsrcs.find({type, id});
  if (it == rsrcs.end()) return std::nullopt;
  return it->second;
}

void PutPrefRsrc(Platform::OSType type, int16_t id, const std::string&,
                 const std::vector<uint8_t>& data) {
  rsrcs[{type, id}] = data;
}

}  // namespace Prefs
