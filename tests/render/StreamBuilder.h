// Builds small stave streams for the renderer's tests: staff records, notes and chords, system
// breaks, attached to a page record.
#pragma once

#include "render/StaffWalk.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"

#include <initializer_list>
#include <vector>

class StreamBuilder {
public:
    StreamBuilder& StaffRecord(int x, int y)
    {
        std::uint8_t out[16];
        append(out, EncodeStaffRecord(x, y, FileFormatVersion, out));
        return *this;
    }
    StreamBuilder& Note(std::initializer_list<int> positions, int durationCode = 5, bool stemDown = false)
    {
        NoteItem n;
        n.headCount = static_cast<std::uint8_t>(positions.size());
        n.durationCode = static_cast<std::uint8_t>(durationCode);
        n.stemDown = stemDown;
        int i = 0;
        for (int p : positions) n.heads[i++] = MakeHead(p, 0);
        std::uint8_t out[64];
        append(out, EncodeNote(n, out));
        return *this;
    }
    StreamBuilder& SystemBreak() { return raw(SystemBreakItem); }
    StreamBuilder& EndOfStream() { return raw(EndOfStreamItem); }
    std::vector<std::uint8_t> bytes;

private:
    StreamBuilder& raw(std::uint8_t b)
    {
        bytes.push_back(b);
        return *this;
    }
    void append(const std::uint8_t* p, int n) { bytes.insert(bytes.end(), p, p + n); }
};

// A page whose stream slots point at the builders' bytes (slot 0 the base staff).
struct TestPage {
    PageData page;
    std::vector<std::vector<std::uint8_t>> streams;
    std::uint8_t* data[68] = {};
    std::int32_t lengths[68] = {};
    explicit TestPage(std::vector<StreamBuilder> staves, int width = 600)
    {
        for (auto& b : staves) streams.push_back(b.bytes);
        for (std::size_t i = 0; i < streams.size(); ++i) {
            data[i] = streams[i].empty() ? nullptr : streams[i].data();
            lengths[i] = static_cast<std::int32_t>(streams[i].size());
        }
        page.streamData = data;
        page.streamLengths = lengths;
        page.staffCount = static_cast<std::int32_t>(streams.size());
        page.pageWidth = width;
    }
};
