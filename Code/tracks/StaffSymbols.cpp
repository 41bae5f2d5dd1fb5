#include "tracks/StaffSymbols.h"

#include "tracks/ColumnSets.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

constexpr uint32_t kStaffKind = 0xC0004, kNumeratorKind = 0x80004, kDenominatorKind = 0xC0008;

StaffLayout& StaffOf(const StaffSymbolCall& c) { return c.layout->tracks[c.track].staves[c.staff]; }

bool Skipped(const StaffSymbolCall& c) { return c.mode == 2 && StaffOf(c).suppressed; }

// A symbol over [left, right] page pixels; null when the set is full (limit: the count that refuses).
TRecognisedSymbol* AppendPixels(const StaffSymbolCall& c, int32_t code, int32_t value, uint32_t kind, int32_t left,
                                int32_t right, int32_t limit)
{
    LayoutRecords& r = *c.records;
    if (r.symbolCount >= limit) return nullptr;
    TRecognisedSymbol& s = r.symbols[r.symbolCount++];
    s = TRecognisedSymbol{};
    const StaffLayout& staff = StaffOf(c);
    const Stave stave = StaveOf(&r, staff);
    s.code = static_cast<uint16_t>(code);
    s.value = value;
    s.reserved = kind;
    s.xLeft = static_cast<int16_t>(left);
    s.xRight = static_cast<int16_t>(right);
    s.staffNumber = staff.scoreStaff;
    s.refY = static_cast<int16_t>(stave.top);
    s.gap = static_cast<int16_t>(stave.spacing);
    return &s;
}

// The same over [start, end] millimetres of layout x.
TRecognisedSymbol* Append(const StaffSymbolCall& c, int32_t code, int32_t value, uint32_t kind, double start, double end)
{
    return AppendPixels(c, code, value, kind, PageX(start), PageX(end), kLayoutSymbolLimit);
}

bool Emitting(const StaffSymbolCall& c) { return c.emit && c.records; }

// The clef as placement reads it.
int32_t PlacementClef(int32_t type)
{
    switch (type) {
    case 8: return 1;
    case 5: return 2;
    case 6: return 3;
    default: return 0;
    }
}

} // namespace

double BarLineWidth(int32_t code)
{
    static const double widths[8] = {3, 4, 4, 6, 1, 3, 3, 3};   // codes 49-56
    return code >= 49 && code <= 56 ? widths[code - 49] : 1;
}

double KeySignatureWidth(int32_t newKey, int32_t oldKey) { return 2.8 * std::abs(newKey != 0 ? newKey : oldKey); }

double TimeSignatureWidth(int32_t numerator, int32_t denominator, bool compact, int32_t* digits)
{
    const int32_t n = static_cast<int32_t>(std::max(std::to_string(numerator).size(), std::to_string(denominator).size()));
    if (digits) *digits = n;
    return 3.0 * n + 3 - (compact ? 2 : 0);
}

void TimeSignatureForLength(int32_t length, int32_t denominator, int32_t& numeratorOut, int32_t& denominatorOut)
{
    int64_t n = int64_t{length} * denominator, d = int64_t{denominator} * 1024;
    while (n != 0 && n % 2 == 0 && d > denominator) {
        n /= 2;
        d /= 2;
    }
    numeratorOut = static_cast<int32_t>(n);
    denominatorOut = static_cast<int32_t>(d);
}

bool EmitBarLine(const StaffSymbolCall& c, double& x, double& right, int32_t code)
{
    if (Skipped(c)) return true;
    const double start = x + 1;
    right = start + BarLineWidth(code);
    if (Emitting(c) && !Append(c, code, 0, kStaffKind, start, right)) return false;
    x = right + 2;
    return true;
}

bool EmitClef(const StaffSymbolCall& c, double& x, double& right, ClefPair clef, bool atLineStart)
{
    StaffLayout& staff = StaffOf(c);
    if (c.mode == 0) staff.suppressed = false;
    if (Skipped(c)) return true;
    if (!SameClef(staff.clef.current, clef)) {
        staff.clef.current = clef;
        staff.clefType = PlacementClef(clef.type);
        staff.octaveShift = clef.octave == 1 ? 1 : clef.octave == 2 ? -1 : clef.octave == 3 ? 2 : clef.octave == 4 ? -2 : 0;
    }
    const double start = atLineStart ? x : std::max(x - 3, right + 1.5);
    const double end = start + (atLineStart ? 6 : 3);
    if (Emitting(c) && !Append(c, clef.type, clef.octave, kStaffKind, start, end)) return false;
    right = end;
    x = end + (atLineStart ? 2 : 1.5);
    return true;
}

bool EmitKeySignature(const StaffSymbolCall& c, double& x, double& right, int32_t newKey, int32_t oldKey, bool keepX)
{
    if (Skipped(c)) return true;
    const double end = x + KeySignatureWidth(newKey, oldKey);
    const int32_t count = newKey != 0 ? std::abs(newKey) : (!keepX && oldKey != 0 ? 0 : 8);
    const int32_t code = newKey > 0 ? kKeySharps : kKeyFlats;
    if (Emitting(c) && !Append(c, code, count, kStaffKind, x, end)) return false;
    right = end;
    if (!keepX) x = end;
    return true;
}

bool EmitTimeSignature(const StaffSymbolCall& c, double& x, double& right, int32_t numerator, int32_t denominator,
                       bool symbolAllowed, uint8_t display, bool squeeze)
{
    if (Skipped(c)) return true;
    const std::string top = std::to_string(numerator), bottom = std::to_string(denominator);
    const int32_t digits = static_cast<int32_t>(std::max(top.size(), bottom.size()));
    double start = x;
    if (display == 0) right = x + 3.0 * digits;
    else start = x - (squeeze ? 3 : 2);
    // The whole signature or none of it.
    if (Emitting(c) && c.records->symbolCount >= kLayoutSymbolLimit - 1) return false;
    if (Emitting(c)) {
        // Each is one pixel wide, the digits a pixel apart.
        auto put = [&](int32_t code, uint32_t kind, int32_t index) {
            const int32_t left = PageX(start) + index;
            TRecognisedSymbol* s = AppendPixels(c, code, 0, kind, left, left + 1, kLayoutSymbolLimit - 1);
            if (s) s->variantWeight = display;
            return s != nullptr;
        };
        const bool common = numerator == 4 && denominator == 4, cut = numerator == 2 && denominator == 2;
        if (symbolAllowed && (common || cut)) {
            if (!put(common ? kCommonTime : kCutTime, kNumeratorKind, 0)) return false;
        } else {
            for (std::size_t i = 0; i < top.size(); ++i)
                if (!put(top[i] - 16, kNumeratorKind, static_cast<int32_t>(i))) return false;
            for (std::size_t i = 0; i < bottom.size(); ++i)
                if (!put(bottom[i] - 16, kDenominatorKind, static_cast<int32_t>(i))) return false;
        }
    }
    if (display == 0) x = right + 3;
    return true;
}

namespace {

// Places the signature on every staff with voices of the visible tracks.
void PlaceOnEveryStaff(LayoutState& layout, LayoutRecords* records, double* xTable, bool emit, int32_t mode,
                       int32_t numerator, int32_t denominator, bool squeeze)
{
    const int32_t current = TrackModel.currentTrack >= 0 ? TrackModel.currentTrack : 0;
    const bool symbol = static_cast<uint32_t>(current) < TrackModel.trackCount && TrackModel.tracks[current].timeSigSymbol;
    for (uint32_t t = 0; t < std::min<uint32_t>(TrackModel.trackCount, kMaxTracks); ++t) {
        if (TrackModel.tracks[t].flags & kTrackHidden) continue;
        for (uint32_t s = 0; s < std::min<uint32_t>(TrackModel.tracks[t].staffCount, kLayoutStaves); ++s) {
            StaffLayout& staff = layout.tracks[t].staves[s];
            const int32_t voices = std::clamp(staff.voiceCount, 0, kLayoutVoices);
            if (voices == 0) continue;
            double x = 0;
            for (int32_t v = 0; v < voices; ++v) x = std::max(x, staff.voices[v].nextX);
            StaffSymbolCall call;
            call.records = records;
            call.emit = emit;
            call.layout = &layout;
            call.track = t;
            call.staff = s;
            call.mode = mode;
            double right = x;
            EmitTimeSignature(call, x, right, numerator, denominator, symbol, 1, squeeze);
            const double first = xTable ? xTable[VoiceTableIndex(t, s, 0)] : 0;
            for (int32_t v = 0; v < voices; ++v) {
                staff.voices[v].nextX = x;
                if (xTable) xTable[VoiceTableIndex(t, s, v)] = first;
            }
        }
    }
}

} // namespace

void EmitTimeSignatureForLength(LayoutState& layout, LayoutRecords* records, bool& done, int32_t length, double* xTable,
                                bool emit, int32_t mode)
{
    int32_t numerator = 0, denominator = 0;
    TimeSignatureForLength(length, layout.timeSigDenominator, numerator, denominator);
    PlaceOnEveryStaff(layout, records, xTable, emit, mode, numerator, denominator, true);
    done = true;
}

void EmitPendingTimeSignatures(LayoutState& layout, LayoutRecords* records, bool& pending, double* xTable, bool emit,
                               int32_t mode)
{
    if (!pending || !layout.barStartFlag) return;
    for (uint32_t t = 0; t < std::min<uint32_t>(TrackModel.trackCount, kMaxTracks); ++t)
        for (uint32_t s = 0; s < kLayoutStaves; ++s) {
            const StaffLayout& staff = layout.tracks[t].staves[s];
            for (int32_t v = 0; v < std::clamp(staff.voiceCount, 0, kLayoutVoices); ++v) {
                if (staff.voices[v].barPosition != 0) return;
                // Inside a tuplet: its next event continues or completes one (events outside
                // tuplets keep the ratio 1/1).
                const CTrackEvent* e = VoiceNextEvent(layout, t, s, static_cast<uint32_t>(v));
                if (e && !(e->tupletNormal == e->tupletActual) && (e->tupletPosition == 1 || e->tupletPosition == 2)) return;
            }
        }
    PlaceOnEveryStaff(layout, records, xTable, emit, mode, layout.timeSigNumerator, layout.timeSigDenominator, false);
    pending = false;
}
