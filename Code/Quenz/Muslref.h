// The learned references of the symbol classifier and the note-head finder ("fssOLD", "nhOLD"
// under the data root's "Learned" folder), and the feature vector a symbol is compared by.
#pragma once
#include <cstddef>
#include <cstdint>

namespace quenz {

// One music-symbol reference, in the file's layout (248 bytes, little-endian).
struct MusicReference {
  int32_t value0;          // read by nothing
  int32_t value1;          // read by nothing
  char name[32];           // the first 8 bytes: the class's display name
  int32_t classCode;       // the low 16 bits of the stored value
  uint8_t edgeWords[180];  // 45 words: mean and spread code of each of the 90 edge features
  uint8_t shapeWords[8];   // 2 words: mean and spread code of angle, width, height and 0
  int32_t minWidth;        // hundredths of an interline
  int32_t maxWidth;
  int32_t minHeight;
  int32_t maxHeight;
};
static_assert(sizeof(MusicReference) == 248);
static_assert(offsetof(MusicReference, classCode) == 40);
static_assert(offsetof(MusicReference, edgeWords) == 44);
static_assert(offsetof(MusicReference, shapeWords) == 224);
static_assert(offsetof(MusicReference, minWidth) == 232);
static_assert(offsetof(MusicReference, maxHeight) == 244);

// One note-head reference (51 little-endian values, 204 bytes).
struct HeadReference {
  int32_t shape;           // only the low byte is kept: 0 filled, 1 hollow, 2 whole, 4 grace
  int32_t category;        // 0, or 3 for grace heads
  int32_t reserved[4];     // 0; in a head reference, [0] and [1] may give the interlines of its renders (see Findhead.h)
  uint8_t edgeWords[180];  // 45 words over the 90 wide edge features
};
static_assert(sizeof(HeadReference) == 204);
static_assert(offsetof(HeadReference, edgeWords) == 24);

constexpr int32_t kSymbolFeatureBytes = 94;
constexpr const char* kReferenceFileError = "Xrdomrdat";

// Null on success, else "Xrdomrdat": a file missing, of the wrong size for its count, or (the head
// file) without a reference of each head shape 0, 1, 2 and 4. Nothing is kept from a bad load.
const char* LoadLearnedReferences();
void FreeLearnedReferences();
// Both tables from files of these names (the tests' and the benchmark's road).
const char* LoadLearnedReferencesFrom(const char* musicPath, const char* headPath);

int32_t GetMusicRefCount();
int32_t GetMusicRefClass(int32_t index);
const MusicReference& GetMusicRef(int32_t index);
int32_t GetHeadRefCount();
const HeadReference& GetHeadRef(int32_t index);

// width and height in pixels, interline in 1/1024 pixel.
bool MusicRefSizeFits(int32_t width, int32_t height, int32_t interline, int32_t index);
int32_t MusicRefDistance(const uint8_t features[kSymbolFeatureBytes], int32_t index);
// bitmap: one byte per pixel (1 black), width and height below 500.
void ComputeSymbolFeatures(uint8_t out[kSymbolFeatureBytes], const uint8_t* bitmap, int32_t width, int32_t height,
                           int32_t interline);
// The shape bytes 90-92 alone (what the reference tool stores as means).
void ComputeShapeFeatures(uint8_t out[3], int32_t width, int32_t height, int32_t interline);

}  // namespace quenz
