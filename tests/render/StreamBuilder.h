// Builds small stave streams for the renderer's tests: staff records, notes and chords, system
// breaks, attached to a page record.
#pragma once

#include "render/StaffWalk.h"
#include "score/PageData.h"
#include "score/StaveStreams.h"

#include <initializer_list>
#include <vector>

// One note or chord, heads in stored order (lowest first), with its accidental codes.
struct NoteSpec {
    std::vector<int> positions{16};
    std::vector<int> accidentals{};
    int duration = 5;
    int dots = 0;
    bool down = false;
    bool beamed = false;
    bool newGroup = false;
    int voice = 0;
    bool grace = false;
    bool cue = false;
    int articulation = 0;   // 1 fermata, 5 staccato, 6 staccatissimo
    int marks = 0;          // accent 1, marcato 2, tenuto 4, up-bow 8, down-bow 16, harmonic 32, plus 64
    int shape = 0;
    bool sameColumn = false;
    bool hidden = false;   // staff change 3: an invisible note
};

class StreamBuilder {
public:
    StreamBuilder& Note(const NoteSpec& spec)
    {
        NoteItem n;
        n.headCount = static_cast<std::uint8_t>(spec.positions.size());
        n.durationCode = static_cast<std::uint8_t>(spec.duration);
        n.dots = static_cast<std::uint8_t>(spec.dots);
        n.stemDown = spec.down;
        n.beamed = spec.beamed;
        n.beamStart = spec.newGroup;
        n.voice = static_cast<std::uint8_t>(spec.voice);
        n.noteFormFlag = spec.grace;
        n.cue = spec.cue;
        n.articulation = static_cast<std::uint8_t>(spec.articulation);
        n.ornaments = static_cast<std::uint8_t>(spec.marks);
        n.noteForm = static_cast<std::uint8_t>(spec.shape);
        n.simultaneous = spec.sameColumn;
        n.stemNegative = n.stemPositive = spec.hidden;
        for (std::size_t i = 0; i < spec.positions.size(); ++i)
            n.heads[i] = MakeHead(spec.positions[i], i < spec.accidentals.size() ? spec.accidentals[i] : 0);
        std::uint8_t out[64];
        append(out, EncodeNote(n, out));
        return *this;
    }
    // Beamed notes of one duration, one group, all stems one way.
    StreamBuilder& Beamed(std::initializer_list<int> positions, int duration = 4, bool down = false)
    {
        bool first = true;
        for (int p : positions) {
            NoteSpec n;
            n.positions = {p};
            n.duration = duration;
            n.down = down;
            n.beamed = true;
            n.newGroup = first;
            first = false;
            Note(n);
        }
        return *this;
    }
    StreamBuilder& Bar(int kind = 0) { return raw(std::uint8_t(kind << 3)); }
    StreamBuilder& Clef(int code, int octave = 0) { return bytes2(std::uint8_t(1 | code << 3), std::uint8_t(octave)); }
    StreamBuilder& Key(int count, bool sharps) { return raw(std::uint8_t(2 | (sharps ? 8 : 0) | count << 4)); }
    // A key signature kept only as a marker (bit 7): nothing is drawn for it.
    StreamBuilder& PassedOverKey() { return raw(std::uint8_t(0x82)); }
    // q: 7 − log2 of the denominator; style: the second byte's bits 3-7 as they stand.
    StreamBuilder& Time(int numerator, int q, int style = 0)
    {
        return bytes2(std::uint8_t(3 | numerator << 3), std::uint8_t(q | style));
    }
    StreamBuilder& Rest(int code, int dots = 0, int voice = 0, int flags = 0)
    {
        return bytes2(std::uint8_t(5 | code << 4), std::uint8_t(dots | flags | voice << 6));
    }
    // A spanning item: kind 0 tuplet, 1 slur, 2 tie, 10 pedal, 12 ornament.
    StreamBuilder& Spanner(int kind, int length, int voice, int first, int second)
    {
        SpannerItem s;
        s.kind = static_cast<std::uint8_t>(kind);
        s.span = length;
        s.voice = static_cast<std::uint8_t>(voice);
        s.byte3 = static_cast<std::uint8_t>(first);
        s.byte4 = static_cast<std::uint8_t>(second);
        std::uint8_t out[8];
        append(out, EncodeSpanner(s, out));
        return *this;
    }
    // A hairpin (kind 18 crescendo, 19 diminuendo): offsets in stored units.
    StreamBuilder& Hairpin(int kind, int dx, int startY, int length, int endY, int half)
    {
        auto sb = [](int v) { return std::uint8_t(v < 0 ? 0x80 | (-v & 0x7F) : v & 0x7F); };
        const int dxw = dx < 0 ? 0x8000 | (-dx & 0x7FFF) : dx & 0x7FFF;
        const std::uint8_t payload[7] = {std::uint8_t(dxw & 0xFF), std::uint8_t(dxw >> 8), sb(startY),
                                         std::uint8_t(length & 0xFF), std::uint8_t(length >> 8), sb(endY),
                                         std::uint8_t(half)};
        std::uint8_t out[16];
        append(out, EncodeText(kind, payload, 7, FileFormatVersion, out));
        return *this;
    }
    // A text item: the kind's fields, then the text.
    StreamBuilder& Text(int kind, std::initializer_list<int> fields, const char16_t* text = u"")
    {
        std::uint8_t head[8];
        int n = 0;
        for (int f : fields) head[n++] = std::uint8_t(f);
        std::vector<std::uint8_t> out(3 + 8 + 2 * 255);
        append(out.data(), EncodeTextItemWithText(kind, head, n, text, FileFormatVersion, out.data()));
        return *this;
    }
    // A text beside the column: offsets in stored units (sign and magnitude).
    StreamBuilder& RelativeText(int kind, int dx, int dy, const char16_t* text)
    {
        return Text(kind, {SignedByte(dx), SignedByte(dy)}, text);
    }
    // A page text at a stored position.
    StreamBuilder& PageText(int kind, int x, int y, const char16_t* text)
    {
        return Text(kind, {x & 0xFF, (x >> 8) & 0xFF, y & 0xFF, (y >> 8) & 0xFF}, text);
    }
    // A chord name (root, quality, bass) and/or a diagram (base fret, six string values).
    StreamBuilder& Chord(int dx, int dy, bool name, int root, int quality, int bass, bool diagram = false,
                         int baseFret = 0, std::initializer_list<int> strings = {})
    {
        ChordSymbolPayload c;
        c.dx = dx;
        c.dy = dy;
        c.hasName = name;
        c.hasGrid = diagram;
        c.startFret = std::uint8_t(baseFret);
        int i = 0;
        for (int s : strings) c.strings[i++] = std::uint8_t(s);
        c.root = std::uint8_t(root);
        c.quality = std::uint8_t(quality);
        c.bass = std::uint8_t(bass);
        std::uint8_t payload[7];
        EncodeChordSymbolPayload(c, payload);
        std::uint8_t out[16];
        append(out, EncodeText(14, payload, 7, FileFormatVersion, out));
        return *this;
    }
    static int SignedByte(int v) { return v < 0 ? 0x80 | (-v & 0x7F) : v & 0x7F; }
    StreamBuilder& MultiBarRest(int bars)
    {
        return bytes2(std::uint8_t(5 | 8 | (bars & 15) << 4), std::uint8_t((bars >> 4) & 0x3F));
    }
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
    StreamBuilder& PageBreak() { return raw(PageBreakItem); }
    StreamBuilder& EndOfStream() { return raw(EndOfStreamItem); }
    std::vector<std::uint8_t> bytes;

private:
    StreamBuilder& raw(std::uint8_t b)
    {
        bytes.push_back(b);
        return *this;
    }
    StreamBuilder& bytes2(std::uint8_t a, std::uint8_t b)
    {
        bytes.push_back(a);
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
