// The page index "!Index" of the score library: the page list in its order and one carried word.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t kPageIndexHeader = 0x0FFFFFFE;
constexpr uint32_t kPageIndexOldHeader = 0x0FFFFFFF;
constexpr int kPageIndexVersion = 6;

// Writes through a temporary file renamed over "!Index"; the file it replaces is kept as
// "!Index.previous". False when nothing was written (the old file stays).
bool WritePageIndex();
// Fills the page store from "!Index" (written first when missing). A damaged index is moved aside
// to "!Index.damaged" with a message, and the previous copy is read in its place when there is one.
bool ReadPageIndex();

// The bytes of the index for the current page list, and the parse of such bytes into the page store
// (false, with the list empty, when the bytes are damaged).
std::vector<uint8_t> EncodePageIndex();
bool DecodePageIndex(const std::vector<uint8_t>& bytes);
