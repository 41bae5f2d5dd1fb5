// Owned texts and text-item characters. Counts are clipped to zero so that a short item yields the
// empty text rather than a negative length.
#include "export/OwnedTexts.h"

#include <cstring>
#include <string>
#include <vector>

#include "reading/interpretation/StaveStreamItems.h"

namespace {

// Turns the stored characters of a text item into an owned 16-bit text and reads the item's
// position bytes. FileFormatVersion sets the layout throughout: from version 3 the length field
// has two bytes and characters are 16-bit, before that both are one byte wide. ReadItemCharacters
// copies or filters into a temporary buffer and hands a new text to a NiffStringEntry, which frees
// it on destruction unless Release was called.
bool IsVersion3() { return FileFormatVersion >= 3; }
int32_t HeaderOffset() { return IsVersion3() ? 3 : 2; }

bool IsControl(uint32_t c) { return c < 32 || (c >= 127 && c <= 159); }
// Stored 8-bit texts are Mac Roman, whose bytes 0x80-0x9F are letters (Ä, É, ü ...): only the
// ASCII controls are dropped there.
bool IsControl8(uint32_t c) { return c < 32 || c == 127; }

// Shared filter walk over 8- or 16-bit characters; `emit` receives each kept character.
template <typename ReadFn, typename EmitFn>
int32_t FilterWalk(int32_t count, bool eightBit, ReadFn read, EmitFn emit) {
  int32_t kept = 0;
  bool inRun = false;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t c = read(i);
    if (c == 0) break;
    const bool marker = c <= 0xFF;  // 16-bit characters count as markers only with a high byte 0
    // Runs do not nest: either closing mark ends the open run, and a run left open drops the rest
    // of the text. The characters A, 0x13, x, 0x14, B keep A and B and answer 3, the terminator
    // counted.
    if (marker && (c == 0x13 || c == 0x15)) { inRun = true; continue; }
    if (marker && (c == 0x14 || c == 0x16)) { inRun = false; continue; }
    if (inRun || (marker && (eightBit ? IsControl8(c) : IsControl(c)))) continue;
    emit(kept++, c);
  }
  emit(kept, 0);
  return kept + 1;
}

}  // namespace

TCHAR* CopyOwnedText(const TCHAR* text) {
  if (!text) return nullptr;
  const size_t n = TCharLength(text);
  TCHAR* copy = new TCHAR[n + 1];
  std::memcpy(copy, text, (n + 1) * sizeof(TCHAR));
  return copy;
}

NiffStringEntry::NiffStringEntry(const NiffStringEntry& other)
    : text(CopyOwnedText(other.text)), offset(other.offset) {}

NiffStringEntry& NiffStringEntry::operator=(const NiffStringEntry& other) {
  if (this != &other) {
    // The copy is made before the old text is freed, so an allocation that throws leaves this
    // entry as it was.
    TCHAR* copy = CopyOwnedText(other.text);
    delete[] text;
    text = copy;
    offset = other.offset;
  }
  return *this;
}

NiffStringEntry::~NiffStringEntry() {
  delete[] text;
  text = nullptr;
}

TCHAR* NiffStringEntry::Release() {
  TCHAR* t = text;
  text = nullptr;
  return t;
}

bool NiffStringEntry::operator==(const NiffStringEntry& other) const {
  // A null text equals an empty one, and the offset takes no part.
  const TCHAR* a = text ? text : u"";
  const TCHAR* b = other.text ? other.text : u"";
  return std::u16string_view(a) == std::u16string_view(b);
}

int32_t ItemTextLengthField(const uint8_t* item) {
  return IsVersion3() ? (item[1] | (item[2] << 8)) : item[1];
}

int32_t ItemCharSize() { return IsVersion3() ? 2 : 1; }

int32_t RelativeItemTextLength(const uint8_t* item) {
  // The field also covers the two position bytes: in version 3 a field of 12 means (12 - 2) / 2 =
  // 5 characters.
  const int32_t n = (ItemTextLengthField(item) - 2) / ItemCharSize();
  return n > 0 ? n : 0;
}

const uint8_t* RelativeItemTextStart(const uint8_t* item) { return item + HeaderOffset() + 2; }

int32_t AbsoluteItemTextLength(const uint8_t* item) {
  const int32_t n = (ItemTextLengthField(item) - 4) / ItemCharSize();
  return n > 0 ? n : 0;
}

const uint8_t* AbsoluteItemTextStart(const uint8_t* item) { return item + HeaderOffset() + 4; }

void ReadRelativeOffset(const uint8_t* item, int32_t& x, int32_t& y) {
  const uint8_t* h = item + HeaderOffset();
  // Each byte is a sign bit over a 7-bit size in units of 5: 0x83 is -15, and the reach is 635
  // either way.
  x = (h[0] & 0x7f) * 5;
  y = (h[1] & 0x7f) * 5;
  if (h[0] & 0x80) x = -x;
  if (h[1] & 0x80) y = -y;
}

void ReadAbsolutePosition(const uint8_t* item, int32_t& x, int32_t& y) {
  const uint8_t* h = item + HeaderOffset();
  // x is unsigned and y is signed, so the bytes 0xFF 0xFF mean 131070 as x but -2 as y.
  x = static_cast<int32_t>(static_cast<uint16_t>(h[0] | (h[1] << 8))) * 2;
  y = static_cast<int32_t>(static_cast<int16_t>(static_cast<uint16_t>(h[2] | (h[3] << 8)))) * 2;
}

int32_t FilterItemText16(const uint8_t* characters, int32_t count, TCHAR* out) {
  return FilterWalk(
      count, false, [&](int32_t i) { return static_cast<uint32_t>(characters[2 * i] | (characters[2 * i + 1] << 8)); },
      [&](int32_t at, uint32_t c) {
        if (out) out[at] = static_cast<TCHAR>(c);
      });
}

int32_t FilterItemText8(const uint8_t* characters, int32_t count, uint8_t* out) {
  return FilterWalk(
      count, true, [&](int32_t i) { return static_cast<uint32_t>(characters[i]); },
      [&](int32_t at, uint32_t c) {
        if (out) out[at] = static_cast<uint8_t>(c);
      });
}

void ReadItemCharacters(const uint8_t* characters, int32_t count, NiffStringEntry& destination, bool filter) {
  if (count < 0) count = 0;
  TCHAR* result = nullptr;
  if (IsVersion3()) {
    std::vector<TCHAR> buffer(static_cast<size_t>(count) + 1);
    int32_t length = 0;
    if (filter) {
      length = FilterItemText16(characters, count, buffer.data()) - 1;
    } else {
      // The unfiltered text still ends at its first zero, but keeps control characters and run
      // marks.
      while (length < count) {
        const TCHAR c = static_cast<TCHAR>(characters[2 * length] | (characters[2 * length + 1] << 8));
        if (c == 0) break;
        buffer[length++] = c;
      }
      buffer[length] = 0;
    }
    result = new TCHAR[length + 1];
    std::memcpy(result, buffer.data(), (static_cast<size_t>(length) + 1) * sizeof(TCHAR));
    AdjustStoredText(result, length);
  } else {
    // Stored 8-bit texts are Mac Roman.
    std::vector<uint8_t> bytes(static_cast<size_t>(count) + 1);
    // Filtering comes before the conversion because IsControl8 judges Mac Roman bytes; the filter
    // argument is not consulted here.
    const int32_t length = FilterItemText8(characters, count, bytes.data()) - 1;
    const std::u16string wide = MacRomanToWide(reinterpret_cast<const char*>(bytes.data()), length);
    result = new TCHAR[wide.size() + 1];
    std::memcpy(result, wide.c_str(), (wide.size() + 1) * sizeof(TCHAR));
  }
  // The old text goes only after the new one is complete; the entry's offset is left alone.
  delete[] destination.text;
  destination.text = result;
}

char* CopyToSystemText(const TCHAR* text) {
  if (!text) return nullptr;
  const std::string narrow = WideToUtf8(text);
  // The size comes from the converted text, since one 16-bit character can take up to three bytes
  // in UTF-8.
  char* copy = new char[narrow.size() + 1];
  std::memcpy(copy, narrow.c_str(), narrow.size() + 1);
  return copy;
}
