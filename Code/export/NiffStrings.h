// The texts of the NIFF string table: NiffStringList (the export's ordered list with its cursor
// and string offsets) and CQXReaderStrings, the reader that collects every text the data pass
// will point at, in reading order.
#pragma once

#include "export/QXReader.h"

#include <list>
#include <string>
#include <vector>

class NiffStringList {
public:
    // Appends a copy of the text (filtered like an item text) at the running offset.
    void Append(const TCHAR* text);
    void Append(const NiffStringEntry& entry);
    void Rewind() { cursor_ = entries_.begin(); }
    // The entry at the cursor, then the cursor moves on; null at the end.
    const NiffStringEntry* Next();
    // The offset of the entry at the cursor, 0 when the list is exhausted.
    int64_t CurrentOffset() const { return cursor_ == entries_.end() ? 0 : cursor_->offset; }
    int32_t Count() const { return int32_t(entries_.size()); }
    // Every text in list order as windows-1252 bytes (characters outside it become '?'), and each
    // entry's offset set to where its bytes begin in the string table.
    std::vector<std::string> MakeNarrowArray();
    // Takes back the offsets the string table was stored with (list order).
    void TakeStoredOffsets(const std::vector<int64_t>& offsets);
    std::list<NiffStringEntry>::const_iterator Cursor() const { return cursor_; }
    void SetCursor(std::list<NiffStringEntry>::const_iterator c) { cursor_ = c; }
    const std::list<NiffStringEntry>& Entries() const { return entries_; }

private:
    std::list<NiffStringEntry> entries_;
    std::list<NiffStringEntry>::const_iterator cursor_ = entries_.end();
    int64_t runningOffset_ = 0;
};

// A text as the string table holds it: windows-1252, '?' for what it cannot hold.
std::string NiffStringBytes(const TCHAR* text);

class CQXReaderStrings : public CQXReader {
public:
    explicit CQXReaderStrings(NiffStringList& list) : list_(list) {}
    void CollectStrings() { Run(0); }
    void OnText(CNiffDescriptionText& text) override;

private:
    NiffStringList& list_;
};
