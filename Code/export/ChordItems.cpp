// Chord-symbol, chord-diagram and TAB chord fields. The TAB encoder makes room in the stream before
// the item grows and checks that the item lies inside its staff's stream.
#include "export/ChordItems.h"

#include <cstring>
#include <vector>

#include "export/ExportError.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/StaveStreams.h"

// Seventeen letters and the terminator, indexed by pitch code. It must stay parallel to
// CodeAlteration: code 9 is G here and -1 there, so G flat.
const char16_t ChordCodeLetters[18] = u"CCDDDEEFFGGGAAABB";

namespace {

constexpr int32_t CodeAlteration[17] = {0, 1, -1, 0, 1, -1, 0, 0, 1, -1, 0, 1, -1, 0, 1, -1, 0};

// The payload starts one byte later from format version 3 on. The h[n] offsets in the encoders
// count from this address, not from the item's start.
uint8_t* Header(uint8_t* item) { return item + (FileFormatVersion >= 3 ? 3 : 2); }
const uint8_t* Header(const uint8_t* item) { return item + (FileFormatVersion >= 3 ? 3 : 2); }

// The code is used as an index unchecked, so callers must have tested it against 17. Code 5 is E
// and gives 2.
int32_t LetterOfCode(int32_t code) {
  static constexpr char16_t Letters[7] = {u'C', u'D', u'E', u'F', u'G', u'A', u'B'};
  for (int32_t i = 0; i < 7; ++i)
    if (Letters[i] == ChordCodeLetters[code]) return i;
  return 0;
}

}  // namespace

void DecodeChordSymbol(const uint8_t* item, int32_t& root, int32_t& bass, int32_t& quality) {
  ChordSymbolPayload c;
  DecodeChordSymbolPayload(Header(item), c);
  root = c.root;
  bass = c.bass;
  quality = c.quality;
}

// The quality is split over two bytes: its low three bits sit above the root, its high three below
// the bass. Root 9, quality 20 and bass 3 give 0x89 and 0x1A. Root and bass are checked, but a
// quality above 63 just loses its upper bits.
void EncodeChordSymbol(uint8_t* item, int32_t root, int32_t bass, int32_t quality) {
  CheckOrThrowExportError(root >= 0 && root < 17 && bass >= 0 && bass < 17);
  uint8_t* h = Header(item);
  h[5] = static_cast<uint8_t>((root & 0x1f) | ((quality & 7) << 5));
  h[6] = static_cast<uint8_t>(((quality >> 3) & 7) | ((bass & 0x1f) << 3));
}

void ChordSymbolLetters(const uint8_t* item, int32_t& rootLetter, int32_t& rootAlteration,
                        int32_t& bassLetter, int32_t& bassAlteration, int32_t& quality) {
  int32_t root = 0, bass = 0;
  DecodeChordSymbol(item, root, bass, quality);
  // The five-bit fields can hold 17 to 31, which would index past the end of the tables.
  CheckOrThrowExportError(root < 17 && bass < 17);
  rootLetter = LetterOfCode(root);
  rootAlteration = CodeAlteration[root];
  bassLetter = LetterOfCode(bass);
  bassAlteration = CodeAlteration[bass];
}

void DecodeDiagram(const uint8_t* item, int32_t values[6], bool present[6], int32_t& base) {
  ChordSymbolPayload c;
  DecodeChordSymbolPayload(Header(item), c);
  for (int s = 0; s < 6; ++s) {
    // A string stored as 0 stays present; only the flag tells it from an absent one, whose value
    // is reported as 0 too.
    present[s] = c.strings[s] != 7;
    values[s] = present[s] ? c.strings[s] : 0;
  }
  base = c.startFret;
}

void EncodeDiagram(uint8_t* item, const int32_t values[6], const bool present[6], int32_t base) {
  uint8_t* h = Header(item);
  CheckOrThrowExportError((h[2] & 1) != 0);
  // Six three-bit values make 18 bits, string 0 lowest: two go to the top of h[2], eight each to
  // h[3] and h[4]. String 0 therefore straddles two bytes: value 5 puts 01 in h[2] and its high 1
  // in bit 0 of h[3]. The item is written only after all six values have passed the check.
  uint32_t bits = 0;
  for (int s = 0; s < 6; ++s) {
    const int32_t v = present[s] ? values[s] : 7;
    CheckOrThrowExportError(v >= 0 && v < 8);
    bits |= static_cast<uint32_t>(v) << (3 * s);
  }
  h[2] = static_cast<uint8_t>((h[2] & 3) | ((base & 15) << 2) | ((bits & 3) << 6));
  h[3] = static_cast<uint8_t>(bits >> 2);
  h[4] = static_cast<uint8_t>(bits >> 10);
}

// Frets are written only for strings that have a head, so the caller must look at present first.
// Likewise style keeps the caller's value unless the item's style bits are 1.
void DecodeTabChord(const uint8_t* item, int32_t frets[], bool present[], int32_t stringCount, int32_t& style) {
  CheckOrThrowExportError(stringCount == 4 || stringCount == 6);
  const int32_t heads = item[0] >> 3;
  CheckOrThrowExportError(heads <= stringCount);
  for (int32_t s = 0; s < stringCount; ++s) present[s] = false;
  for (int32_t i = 0; i < heads; ++i) {
    // The string is in the top three bits and the fret in the low five: 0x4C is string 2, fret 12.
    const uint8_t head = item[5 + i];
    const int32_t string = head >> 5;
    CheckOrThrowExportError(string < stringCount);
    present[string] = true;
    frets[string] = head & 0x1f;
  }
  if ((item[4] & 3) == 1) style = 0;
}

uint8_t* EncodeTabChord(uint8_t* item, const int32_t frets[], const bool present[], int32_t stringCount,
                        int32_t noteCount, int32_t staff) {
  // A chord without notes keeps its heads and its length and only gets notehead style 1, so the
  // stream does not move.
  if (noteCount == 0) {
    item[4] = static_cast<uint8_t>((item[4] & ~3) | 1);
    return item;
  }
  CheckOrThrowExportError(stringCount == 4 || stringCount == 6);
  CheckOrThrowExportError(noteCount > 0 && noteCount <= stringCount);
  const int32_t oldHeads = item[0] >> 3;
  CheckOrThrowExportError(oldHeads >= 1 && oldHeads <= stringCount);
  CheckOrThrowExportError(staff >= 0 && staff < PageStartColumns);

  // The item must lie whole inside the staff's stream.
  uint8_t* data = StaveStreamTable.data[staff];
  const int32_t length = StaveStreamTable.lengths[staff];
  CheckOrThrowExportError(data != nullptr && item >= data && item < data + length);
  const int32_t offset = static_cast<int32_t>(item - data);
  const int32_t oldLength = 5 + oldHeads;
  CheckOrThrowExportError(oldLength <= length - offset);

  // The new item is built aside, so every fret is checked before the stream changes and the bytes
  // survive a move of the block. The first five bytes carry over, apart from the head count.
  std::vector<uint8_t> rewritten(item, item + 5);
  for (int32_t s = 0; s < stringCount; ++s) {
    if (!present[s]) continue;
    CheckOrThrowExportError(frets[s] >= 0 && frets[s] < 32);
    rewritten.push_back(static_cast<uint8_t>(frets[s] + 32 * s));
  }
  // The count given by the caller must match the number of present strings, because it goes into
  // the item's head field and sets the new length.
  CheckOrThrowExportError(static_cast<int32_t>(rewritten.size()) - 5 == noteCount);
  rewritten[0] = static_cast<uint8_t>((rewritten[0] & 7) | (noteCount << 3));

  // The change in length: going from two heads to four gives 9 - 7 = 2.
  const int32_t k = 5 + noteCount - oldLength;
  if (k > 0) {
    CheckOrThrowExportError(GrowScoreStream(staff, k));
    // Growing may move the block, so the old data and item pointers must not be used from here on.
    data = StaveStreamTable.data[staff];
    std::memmove(data + offset + k, data + offset, static_cast<size_t>(length - offset));
  } else if (k < 0) {
    // When shrinking, only what follows the old item moves down; the item itself is overwritten
    // below.
    std::memmove(data + offset + oldLength + k, data + offset + oldLength,
                 static_cast<size_t>(length - offset - oldLength));
  }
  if (k != 0) {
    StaveStreamTable.lengths[staff] = length + k;
    const int32_t pages = ScorePageCount < 0 ? 0 : (ScorePageCount > MaxScorePages ? MaxScorePages : ScorePageCount);
    // Page starts are offsets into the stream. Those behind the item shift with its tail, while a
    // page that begins at the item itself stays.
    for (int32_t p = 0; p < pages; ++p)
      if (PageStartTable[p][staff] > offset) PageStartTable[p][staff] += k;
  }
  std::memcpy(data + offset, rewritten.data(), rewritten.size());
  return data + offset;
}
