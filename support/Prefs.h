// The preferences file of a program: numbered string items ("T"/"F" for
// switches, decimal text for numbers) and whole resource items.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace Prefs {

using Proc = void (*)();

constexpr int16_t kVersionItem = 12345;

void Init();
void InitPrefs(char version, Platform::OSType creator, Proc createDefaultPrefs,
               Proc updateOldPrefs);
void OpenPrefs();
void ClosePrefs();
std::string GetPrefSTR(int16_t id);
void PutPrefSTR(int16_t id, const std::string& label, const std::string& value);
int16_t GetPrefINT16(int16_t id);
int32_t GetPrefINT32(int16_t id);
std::optional<std::vector<uint8_t>> GetPrefRsrc(Platform::OSType type, int16_t id);
void PutPrefRsrc(Platform::OSType type, int16_t id, const std::string& label,
                 const std::vector<uint8_t>& data);

}  // namespace Prefs
