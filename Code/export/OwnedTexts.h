// The owned 16-bit text of an export text description (NiffStringEntry) and the characters and
// position bytes of a text item, by stream format version.
#pragma once
#include <cstdint>

#include "platform/TChar.h"

struct NiffStringEntry {
  TCHAR* text = nullptr;  // owned, zero-terminated, or null
  int64_t offset = 0;     // position in the NIFF string table, in characters

  NiffStringEntry() = default;
  NiffStringEntry(TCHAR* ownedText, int64_t stringOffset) : text(ownedText), offset(stringOffset) {}
  NiffStringEntry(const NiffStringEntry& other);
  NiffStringEntry& operator=(const NiffStringEntry& other);
  ~NiffStringEntry();

  // Lets go of the text without freeing it; the caller owns it afterwards.
  TCHAR* Release();
  bool operator==(const NiffStringEntry& other) const;
  bool operator!=(const NiffStringEntry& other) const { return !(*this == other); }
};

// A new copy of a zero-terminated text (new[]), null for null.
TCHAR* CopyOwnedText(const TCHAR* text);

// Text item layout. The length field counts the bytes after the header.
int32_t ItemTextLengthField(const uint8_t* item);
int32_t ItemCharSize();
int32_t RelativeItemTextLength(const uint8_t* item);  // characters after 2 position bytes
const uint8_t* RelativeItemTextStart(const uint8_t* item);
int32_t AbsoluteItemTextLength(const uint8_t* item);  // characters after 4 position bytes
const uint8_t* AbsoluteItemTextStart(const uint8_t* item);
void ReadRelativeOffset(const uint8_t* item, int32_t& x, int32_t& y);
void ReadAbsolutePosition(const uint8_t* item, int32_t& x, int32_t& y);

// Filters the characters (formatting runs between 0x13/0x15 and 0x14/0x16 and control characters
// dropped) into `out`, which must hold count + 1; answers the length with the terminator. Null
// `out` only counts.
int32_t FilterItemText16(const uint8_t* characters, int32_t count, TCHAR* out);
int32_t FilterItemText8(const uint8_t* characters, int32_t count, uint8_t* out);

// Reads `count` characters of a text item into a new text owned by `destination` (its old text is
// freed). 16-bit from version 3 (filtered when `filter`), 8-bit Mac Roman before (always filtered).
void ReadItemCharacters(const uint8_t* characters, int32_t count, NiffStringEntry& destination, bool filter);

// A new 8-bit copy (new[]) of a text in the system encoding; null for null.
char* CopyToSystemText(const TCHAR* text);
