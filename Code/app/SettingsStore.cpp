/*
 * Keeps named text and integer entries behind a registry-style interface and passes every read and
 * write to one current backend. Getters and setters build a key from the entry name, and text
 * results are copied into a single shared buffer. Byte blocks travel as hexadecimal text through
 * the string calls. Two flags shared by the calls decide when writes are synchronised: at once
 * outside a section, or together when the section is closed.
 */
#include "app/SettingsStore.h"

#include <cstdio>
#include <map>

namespace {

// Text and integers sit in separate maps, so one key can hold a value of each kind without either
// replacing the other.
class MemoryBackend : public SettingsBackend
{
public:
    std::optional<std::u16string> readText(const std::u16string& key) override
    {
        auto it = texts_.find(key);
        if (it == texts_.end())
            return std::nullopt;
        return it->second;
    }
    std::optional<int32_t> readInt(const std::u16string& key) override
    {
        auto it = ints_.find(key);
        if (it == ints_.end())
            return std::nullopt;
        return it->second;
    }
    void writeText(const std::u16string& key, const std::u16string& value) override { texts_[key] = value; }
    void writeInt(const std::u16string& key, int32_t value) override { ints_[key] = value; }
    void sync() override {}

private:
    std::map<std::u16string, std::u16string> texts_;
    std::map<std::u16string, int32_t> ints_;
};

MemoryBackend* memoryBackend = nullptr;
SettingsBackend* backend = nullptr;
// Writes inside an open section are made persistent together when the section is closed; a write
// outside one at once.
bool sectionOpen = false;
bool unsynced = false;
std::u16string keySuffix;
TCHAR resultBuffer[kRegistryResultUnits];

void CopyResult(const TCHAR* text, std::size_t length)
{
    // Keeps one unit for the terminator: at most 2047 units are copied and the rest is cut off.
    if (length > kRegistryResultUnits - 1)
        length = kRegistryResultUnits - 1;
    for (std::size_t i = 0; i < length; ++i)
        resultBuffer[i] = text[i];
    resultBuffer[length] = 0;
}

} // namespace

void SetSettingsBackend(SettingsBackend* b)
{
    // Each null call discards the entries of the previous in-memory backend. A backend passed in
    // by the caller is never deleted here.
    if (!b) {
        delete memoryBackend;
        memoryBackend = new MemoryBackend;
        b = memoryBackend;
    }
    backend = b;
    sectionOpen = unsynced = false;
}

SettingsBackend& CurrentSettingsBackend()
{
    // The first use without an installed backend creates the in-memory one, so callers need no
    // set-up step.
    if (!backend)
        SetSettingsBackend(nullptr);
    return *backend;
}

// The section name takes no part in the key, so an entry name used in two sections means the same
// value.
std::u16string RegistryKey(const TCHAR* entry)
{
    std::u16string key = entry ? entry : u"";
    key += u'.';
    key += keySuffix;
    return key;
}

uint16_t Registry_OpenSection(const TCHAR* name, int)
{
    keySuffix.clear();
    // Opening with no name ends a group of calls.
    sectionOpen = name != nullptr;
    // Closing a section in which nothing was written costs no sync.
    if (!sectionOpen && unsynced)
        Registry_Synchronise();
    return 1;
}

namespace {

void Written()
{
    // Set before the sync, which clears it again; the other order would leave a finished write
    // marked as pending.
    unsynced = true;
    if (!sectionOpen)
        Registry_Synchronise();
}

} // namespace

TCHAR* Registry_GetString(uint16_t, const TCHAR* entry, const TCHAR* defaultText, int)
{
    auto value = CurrentSettingsBackend().readText(RegistryKey(entry));
    if (value)
        CopyResult(value->data(), value->size());
    else
        CopyResult(defaultText ? defaultText : u"", TCharLength(defaultText));
    return resultBuffer;
}

void Registry_SetString(uint16_t, const TCHAR* entry, const TCHAR* text, int)
{
    SettingsBackend& b = CurrentSettingsBackend();
    b.writeText(RegistryKey(entry), text ? text : u"");
    Written();
}

int32_t Registry_GetInt(uint16_t, const TCHAR* entry, int32_t defaultValue, int)
{
    return CurrentSettingsBackend().readInt(RegistryKey(entry)).value_or(defaultValue);
}

void Registry_SetInt(uint16_t, const TCHAR* entry, int32_t value, int)
{
    SettingsBackend& b = CurrentSettingsBackend();
    b.writeInt(RegistryKey(entry), value);
    Written();
}

void Registry_SetBytes(uint16_t section, const TCHAR* entry, const uint8_t* bytes, int32_t length, int currentUser)
{
    // Two digits per byte, with leading zeros kept: the bytes 10 and 255 become "0AFF".
    std::u16string text;
    for (int32_t i = 0; i < length; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += char16_t(pair[0]);
        text += char16_t(pair[1]);
    }
    Registry_SetString(section, entry, text.c_str(), currentUser);
}

static int HexDigit(TCHAR c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

int Registry_GetBytes(uint16_t section, const TCHAR* entry, uint8_t* buffer, int32_t* length,
                      const uint8_t* defaultBytes, int32_t defaultLength, int currentUser)
{
    if (*length < defaultLength)
        return 1;
    // Serves as the default text, so getting it back means the entry is absent. Its underscores
    // keep it distinct from any hexadecimal text.
    std::u16string marker(kBadRegistryBytes, kBadRegistryBytes + sizeof kBadRegistryBytes - 1);
    // The 8-bit copy of the stored text is at most 512 bytes.
    std::u16string text = Registry_GetString(section, entry, marker.c_str(), currentUser);
    if (text.size() > 512)
        text.resize(512);
    if (text == marker) {
        if (defaultLength != 0) {
            for (int32_t i = 0; i < defaultLength; ++i)
                buffer[i] = defaultBytes[i];
            *length = defaultLength;
            Registry_SetBytes(section, entry, defaultBytes, defaultLength, currentUser);
        }
        return 0;
    }
    // The capacity is saved first because the length is overwritten with the stored size, which
    // the caller also receives on result 2.
    int32_t capacity = *length;
    *length = int32_t(text.size() / 2);
    if (*length > capacity)
        return 2;
    for (int32_t i = 0; i < *length; ++i) {
        int high = HexDigit(text[2 * i]);
        int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            break;
        // For example, "1F" gives 1 * 16 + 15 = 31.
        buffer[i] = uint8_t(high * 16 + low);
    }
    return 0;
}

void Registry_Synchronise()
{
    unsynced = false;
    CurrentSettingsBackend().sync();
}
