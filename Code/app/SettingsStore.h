// The settings store: named text and integer entries kept per user, read and written through a
// sectioned registry interface (the section handle is not used). The persistent backend is
// installed by the desktop layer; until then entries live in memory.
#pragma once

#include "platform/TChar.h"

#include <cstdint>
#include <optional>
#include <string>

// What keeps the entries. A key is the entry name followed by "." and the (empty) suffix.
class SettingsBackend
{
public:
    virtual ~SettingsBackend() = default;
    virtual std::optional<std::u16string> readText(const std::u16string& key) = 0;
    virtual std::optional<int32_t> readInt(const std::u16string& key) = 0;
    virtual void writeText(const std::u16string& key, const std::u16string& value) = 0;
    virtual void writeInt(const std::u16string& key, int32_t value) = 0;
    virtual void sync() = 0;   // makes every write so far persistent
};

// Installs the backend (null: a fresh in-memory one); the store does not own it.
void SetSettingsBackend(SettingsBackend* backend);
SettingsBackend& CurrentSettingsBackend();

constexpr int kRegistryResultUnits = 2048;
constexpr char kBadRegistryBytes[] = "0_Bad_Registry_Bytes_0";

// Always 1. Calls come in groups: Registry_OpenSection(name, 1), gets and sets, then
// Registry_OpenSection(nullptr, 0), which makes the group's writes persistent in one go; a write
// outside a group is made persistent at once.
uint16_t Registry_OpenSection(const TCHAR* name, int create);
// The stored text, or the default, in one program-wide buffer the next call overwrites. A stored
// text is given whole up to the buffer's capacity.
TCHAR* Registry_GetString(uint16_t section, const TCHAR* entry, const TCHAR* defaultText, int currentUser);
void Registry_SetString(uint16_t section, const TCHAR* entry, const TCHAR* text, int currentUser);
int32_t Registry_GetInt(uint16_t section, const TCHAR* entry, int32_t defaultValue, int currentUser);
void Registry_SetInt(uint16_t section, const TCHAR* entry, int32_t value, int currentUser);
// 0 read (or defaults stored), 1 capacity below the default length, 2 stored block too large
// (length tells the size needed).
int Registry_GetBytes(uint16_t section, const TCHAR* entry, uint8_t* buffer, int32_t* length,
                      const uint8_t* defaultBytes, int32_t defaultLength, int currentUser);
void Registry_SetBytes(uint16_t section, const TCHAR* entry, const uint8_t* bytes, int32_t length, int currentUser);
// The whole store made persistent (shut-down).
void Registry_Synchronise();
// The key of an entry: name, ".", suffix.
std::u16string RegistryKey(const TCHAR* entry);
