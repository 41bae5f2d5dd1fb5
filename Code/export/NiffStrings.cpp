#include "export/NiffStrings.h"

#include "export/MidiWriterState.h"

void NiffStringList::Append(const TCHAR* text)
{
    // Control characters would end up inside the table's texts; a name keeps everything else.
    std::u16string kept;
    for (const TCHAR* c = text; c && *c; ++c)
        if (*c >= 0x20 && *c != 0x7F)
            kept.push_back(*c);
    NiffStringEntry entry(CopyOwnedText(kept.c_str()), 0);
    Append(entry);
}

void NiffStringList::Append(const NiffStringEntry& entry)
{
    const bool atEnd = cursor_ == entries_.end();
    entries_.push_back(entry);
    entries_.back().offset = runningOffset_;
    runningOffset_ += int64_t(TextOf(entry).size()) + 1;
    if (atEnd)
        cursor_ = std::prev(entries_.end());
}

const NiffStringEntry* NiffStringList::Next()
{
    if (cursor_ == entries_.end())
        return nullptr;
    const NiffStringEntry* e = &*cursor_;
    ++cursor_;
    return e;
}

std::string NiffStringBytes(const TCHAR* text) { return midi::MidiText(text ? text : u""); }

std::vector<std::string> NiffStringList::MakeNarrowArray()
{
    std::vector<std::string> texts;
    texts.reserve(entries_.size());
    // The offsets count bytes of the encoded texts, so a character that takes no single byte
    // never shifts the texts after it.
    int64_t offset = 0;
    for (NiffStringEntry& e : entries_) {
        texts.push_back(NiffStringBytes(e.text));
        e.offset = offset;
        offset += int64_t(texts.back().size()) + 1;
    }
    runningOffset_ = offset;
    return texts;
}

void NiffStringList::TakeStoredOffsets(const std::vector<int64_t>& offsets)
{
    std::size_t i = 0;
    for (NiffStringEntry& e : entries_) {
        if (i >= offsets.size())
            break;
        e.offset = offsets[i++];
    }
}

void CQXReaderStrings::OnText(CNiffDescriptionText& text)
{
    if (text.UsesStringTable())
        list_.Append(text.text);
}
