// The page index "!Index" of the score library: the page list in its order and one carried word.
#pragma once

#include <cstdint>
#include <vector>

struct CPageRecord;

constexpr uint32_t kPageIndexHeader = 0x0FFFFFFE;
constexpr uint32_t kPageIndexOldHeader = 0x0FFFFFFF;
constexpr int kPageIndexVersion = 6;

// Writes through a temporary file renamed over "!Index"; the file it replaces is kept as
// "!Index.previous". False when nothing was written (the old file stays). Once this program has
// read or written the index, what other programs on the library changed in it since is taken in
// first (TakeInOtherProgramsPages), so their pages are not written away.
bool WritePageIndex();
// Fills the page store from "!Index" (written first when missing). A damaged index is moved aside
// to "!Index.damaged" with a message, and the previous copy is read in its place when there is one.
bool ReadPageIndex();

// Two programs may run on one library. The index then stays the union of their page lists: under
// the lock, what the file holds now is compared with what this program last read or wrote there.
// Pages added elsewhere join the list, which is then sorted again (the page manager's sort); a
// record this program left as it was takes the other program's changes; pages deleted elsewhere
// are left out of every index written from now on (they stay in this run's list until the next
// start); pages deleted here stay deleted.
void TakeInOtherProgramsPages();
// Whether another program deleted the page (its files may now be another page's).
bool PageDeletedElsewhere(const CPageRecord& record);
// Forgets what this program last saw of the index (a reset list starts again without it).
void ForgetPageIndexBase();

// An exclusive lock on the library folder for as long as it lives, taken by the index's reads and
// writes and around adding a page, so that two programs never interleave reading, merging and
// writing the index nor give two pages the same id. Nested locks in one program share the first.
class PageIndexLock {
public:
    PageIndexLock();
    ~PageIndexLock();
    PageIndexLock(const PageIndexLock&) = delete;
    PageIndexLock& operator=(const PageIndexLock&) = delete;
};

// The bytes of the index for the current page list, and the parse of such bytes into the page store
// (false, with the list empty, when the bytes are damaged).
std::vector<uint8_t> EncodePageIndex();
bool DecodePageIndex(const std::vector<uint8_t>& bytes);
