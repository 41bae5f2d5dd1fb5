#include "text/OutlineTracer.h"

#include "pages/SmallHelpers.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <atomic>
#include <cstring>
#include <vector>

namespace {

std::atomic<const uint8_t*> MoveTable{nullptr};

// The neighbour mask of a point from the three pixels left to right (the left one in bit 0) of the
// row above, its own row and the row below, as one 9-bit index.
constexpr std::array<uint8_t, 512> kMaskOfRows = [] {
    std::array<uint8_t, 512> t{};
    for (int i = 0; i < 512; ++i) {
        const int up = i & 7, mid = (i >> 3) & 7, down = (i >> 6) & 7;
        t[size_t(i)] = uint8_t((mid >> 2 & 1) | (down >> 2 & 1) << 1 | (down >> 1 & 1) << 2 | (down & 1) << 3 |
                               (mid & 1) << 4 | (up & 1) << 5 | (up >> 1 & 1) << 6 | (up >> 2 & 1) << 7);
    }
    return t;
}();

// Pixels x - 1 to x + 1 of a row, all three inside it.
[[gnu::always_inline]] inline int32_t ThreePixels(const uint8_t* row, int32_t x)
{
    const int32_t a = (x - 1) >> 3, b = (x + 1) >> 3;
    // When the three share a byte, b is a and the shift keeps them in its low eight bits.
    const uint32_t v = row[a] | uint32_t(row[b]) << 8;
    return int32_t(v >> ((x - 1) & 7)) & 7;
}

// The mask of a point whose eight neighbours lie inside the image, read by bytes. Each step of a
// walk reads one: always inlined into the walk's loop.
[[gnu::always_inline]] inline int32_t InteriorNeighbourMask(const BitImage& image, int32_t x, int32_t y)
{
    const int64_t rowBytes = image.rowBytes();
    const uint8_t* row = image.bits + rowBytes * y;
    return kMaskOfRows[size_t(ThreePixels(row - rowBytes, x) | ThreePixels(row, x) << 3 |
                              ThreePixels(row + rowBytes, x) << 6)];
}

int32_t NeighbourMask(const BitImage& image, int32_t x, int32_t y)
{
    if (image.bits && x >= 1 && y >= 1 && x + 1 < image.width && y + 1 < image.height)
        return InteriorNeighbourMask(image, x, y);
    return image.ink(x + 1, y) | image.ink(x + 1, y + 1) << 1 | image.ink(x, y + 1) << 2 |
           image.ink(x - 1, y + 1) << 3 | image.ink(x - 1, y) << 4 | image.ink(x - 1, y - 1) << 5 |
           image.ink(x, y - 1) << 6 | image.ink(x + 1, y - 1) << 7;
}

bool Inside(const TraceBox& b, int32_t x, int32_t y)
{
    return x >= b.left() && x <= b.right() && y >= b.top() && y <= b.bottom();
}

// The exclusion rectangle holding the point, or -1.
int32_t ExclusionAt(const TraceContext& ctx, int32_t x, int32_t y)
{
    for (int32_t i = 0; ctx.exclusions && i < ctx.exclusionCount; ++i) {
        const int32_t* r = ctx.exclusions + 16 * i;
        if (x >= r[0] && x <= r[8] && y >= r[4] && y <= r[12])
            return i;
    }
    return -1;
}

enum class Walk { Closed, Abandoned, Excluded, Hole };

struct Extent { int32_t minX, maxX, minY, maxY; };

// The rounds of holes already walked in one scan, as a bit per heading (0 to 7) at each point of the
// scan's rectangle. A walk whose first state lies on such a round goes round it once more and closes
// as a hole again: the round is a cycle of the walk's states, its signed area the same from any of
// them, and it stays inside the rectangle. A dense page's areas between its staves hold thousands of
// holes (a beam, two stems and a stave line round paper), each met again every few rows.
class HoleRounds {
public:
    HoleRounds(const TraceContext& ctx) : left_(ctx.left), top_(ctx.top), width_(ctx.right - ctx.left + 1),
                                           height_(ctx.bottom - ctx.top + 1) {}
    bool holds(int32_t x, int32_t y, int32_t heading) const
    {
        return !headings_.empty() && (headings_[index(x, y)] >> heading & 1) != 0;
    }
    void mark(int32_t x, int32_t y, int32_t heading)
    {
        if (headings_.empty())
            headings_.assign(size_t(width_) * size_t(height_), 0);
        headings_[index(x, y)] |= uint8_t(1u << heading);
    }

private:
    size_t index(int32_t x, int32_t y) const { return size_t(y - top_) * size_t(width_) + size_t(x - left_); }
    int32_t left_, top_, width_, height_;
    std::vector<uint8_t> headings_;
};

// The steps of the walks of one scan that gave no box, each a state (as WalkOn numbers it) with the
// point and the area term it was reached with, in the order they were walked; an end mark closes
// each stretch of steps walked in a row. The walk from a state depends on nothing else in a scan, so
// a walk that comes to a state already walked goes on as the earlier walk went: its next steps are
// read back here instead of from the pixels, every check of the walk made on them as on its own. On
// a dense page a blob too large for a box (a beam, a slur, a line leaving the rectangle) is met on
// every sampled row, and the walks from its rows run round the same outline.
class KnownSteps {
public:
    static constexpr uint64_t kEnd = ~uint64_t(0);   // never a state: a heading is under 4096
    // A step: the state it reached, its point, the sum of the area terms of the steps recorded so far
    // (only differences within a stretch are used) and, once kept, the steps after it in its stretch.
    struct Step {
        uint64_t state;
        uintptr_t row;
        int64_t area;
        int32_t px, after;
    };
    // A new scan: nothing known.
    void start()
    {
        steps_.clear();
        committed_ = 0;
        used_ = 0;
        if (++generation_ == 0) {
            std::fill(slots_.begin(), slots_.end(), Slot{});
            generation_ = 1;
        }
    }
    void record(uint64_t state, uintptr_t row, int32_t px, int64_t term)
    {
        sum_ += term;
        steps_.push_back({state, row, sum_, px, 0});
    }
    // Closes the stretch the walk was recording: its next steps are another walk's, those read from
    // step next on (0 for none known). The end mark keeps next in place of a point.
    void endStretch(size_t next = 0)
    {
        if (steps_.size() > committed_ && steps_.back().state != kEnd)
            steps_.push_back({kEnd, uintptr_t(next), sum_, 0, 0});
    }
    // Where a walk reading steps from step i goes on reading (i itself unless it is an end mark that
    // leads on to a kept stretch, SIZE_MAX when no known steps follow). The steps marks lead to were
    // kept before the mark: a chain of them ends.
    size_t follow(size_t i) const
    {
        while (steps_[i].state == kEnd) {
            if (steps_[i].row == 0)
                return SIZE_MAX;
            i = size_t(steps_[i].row);
        }
        return i;
    }
    // The latest walk's steps are kept and can be met from now on, or forgotten.
    void keep()
    {
        endStretch();
        if (slots_.size() < 2 * (used_ + steps_.size() - committed_))
            grow(2 * (used_ + steps_.size() - committed_));
        for (size_t i = committed_; i < steps_.size(); ++i)
            if (steps_[i].state != kEnd)
                insert(steps_[i].state, uint32_t(i));
        // The steps after each one in its stretch, counted from the stretch's end back.
        int32_t after = 0;
        for (size_t i = steps_.size(); i-- > committed_;) {
            Step& k = steps_[i];
            after = k.state == kEnd ? -1 : after + 1;
            k.after = std::max(after, 0);
        }
        committed_ = steps_.size();
    }
    void forget() { steps_.resize(committed_); }
    // Where a kept walk stood on the state (SIZE_MAX for none).
    size_t find(uint64_t state) const
    {
        if (used_ == 0)
            return SIZE_MAX;
        for (size_t i = hash(state);; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.generation != generation_)
                return SIZE_MAX;
            if (slot.key == state)
                return slot.index;
        }
    }
    const Step& at(size_t i) const { return steps_[i]; }

private:
    struct Slot {
        uint64_t key = 0;
        uint32_t generation = 0, index = 0;
    };
    size_t hash(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> shift_) & mask_; }
    void insert(uint64_t key, uint32_t index)
    {
        for (size_t i = hash(key);; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (slot.generation != generation_) {
                slot = Slot{key, generation_, index};
                ++used_;
                return;
            }
            if (slot.key == key)
                return;   // the first walk's steps from it serve as well
        }
    }
    void grow(size_t need)
    {
        size_t size = 1024;
        int32_t bits = 10;
        while (size < need)
            size *= 2, ++bits;
        if (size <= slots_.size())
            return;
        slots_.assign(size, Slot{});
        mask_ = size - 1;
        shift_ = 64 - bits;
        used_ = 0;
        for (size_t i = 0; i < committed_; ++i)
            if (steps_[i].state != kEnd)
                insert(steps_[i].state, uint32_t(i));
    }
    std::vector<Step> steps_;
    size_t committed_ = 0, used_ = 0, mask_ = 0;
    int64_t sum_ = 0;
    int32_t shift_ = 64;
    std::vector<Slot> slots_;
    uint32_t generation_ = 0;
};

// The step code from each heading and each neighbourhood, read straight from the nine pixels'
// index into kMaskOfRows: a long walk's step looks up one table instead of two. Made from the move
// table's bytes, kept per thread and made again only when those change (the articulation marks
// trace a thousand small rectangles a page).
struct StepCodes {
    bool made = false;
    uint8_t moveTable[kMoveTableBytes];
    uint8_t code[8 * 512];
};

const uint8_t* StepCodesFor(const uint8_t* moveTable)
{
    thread_local StepCodes c;
    if (!c.made || std::memcmp(c.moveTable, moveTable, kMoveTableBytes) != 0) {
        std::memcpy(c.moveTable, moveTable, kMoveTableBytes);
        for (int32_t d = 0; d < 8; ++d)
            for (int32_t i = 0; i < 512; ++i)
                c.code[d * 512 + i] = uint8_t(moveTable[d * 256 + kMaskOfRows[size_t(i)]] & 15);
        c.made = true;
    }
    return c.code;
}

// What a step needs besides the walk's own state, the same for every walk of one scan: made once per
// scan (a dense page's text areas start some 75,000 walks, most of them a few steps long).
struct StepTables {
    const uint8_t* moveTable;
    const uint8_t* codes;   // StepCodes::code for the move table
    int64_t rowBytes;
    // The rectangle's left and top, and its inside as the largest px - left - 1 and py - top - 1, unsigned
    // (a rectangle with no inside leaves every point outside).
    int32_t left, top;
    uint32_t insideX, insideY;
    // Per step code: the move, the row pointer's move, and the next direction as the offset of its part
    // of the move table (the direction itself is only compared, so its offset serves as well).
    int8_t dx[16], dy[16];
    int16_t nextPart[16];
    int16_t nextCodes[16];   // the next direction as the offset of its part of StepCodes::code
    int64_t dy2[16], dxdy[16];   // 2 dy and dx dy, for the area of a round
    int64_t rowStep[16];
    // Whether the two bytes from the one holding px - 1 lie in the row for every point strictly
    // inside the rectangle (a row with a byte to spare past the rectangle's right).
    bool pairs;
};

StepTables MakeStepTables(const TraceContext& ctx, const TraceDirectionTable& directions, const BitImage& image)
{
    StepTables t{};
    t.moveTable = ctx.moveTable;
    t.codes = StepCodesFor(ctx.moveTable);
    t.rowBytes = image.rowBytes();
    t.left = ctx.left, t.top = ctx.top;
    t.insideX = uint32_t(std::max(ctx.right - ctx.left - 1, 0));
    t.insideY = uint32_t(std::max(ctx.bottom - ctx.top - 1, 0));
    t.pairs = (int64_t(ctx.right) >> 3) + 2 <= t.rowBytes;
    for (int32_t code = 0; code < 16; ++code) {
        t.nextPart[code] = int16_t((directions.direction[code] & 7) * 256);
        t.nextCodes[code] = int16_t((directions.direction[code] & 7) * 512);
        t.dx[code] = int8_t((code & 1) - ((code >> 2) & 1));
        t.dy[code] = int8_t(((code >> 1) & 1) - ((code >> 3) & 1));
        t.rowStep[code] = t.dy[code] * t.rowBytes;
        t.dy2[code] = 2 * t.dy[code];
        t.dxdy[code] = t.dx[code] * t.dy[code];
    }
    return t;
}

// Where a walk stands: its point, heading (as its part of the move table), the point's row (read by
// bytes once the walk is inside the rectangle), a sum whose change over a closed round is twice the
// round's signed area (see WalkOn), and its extent.
struct WalkState {
    int32_t px, py, direction;
    const uint8_t* row;
    int64_t area;
    int32_t minX, maxX, minY, maxY;
};

// One step from the point's mask; answers whether the walk left the rectangle. Every step of a walk
// runs through here: inlined, the state stays in registers.
[[gnu::always_inline]] inline bool Advance(WalkState& w, const StepTables& t, int32_t mask)
{
    const int32_t code = t.moveTable[w.direction + mask] & 15;
    const int32_t dx = t.dx[code], dy = t.dy[code];
    w.area += int64_t(w.px) * t.dy2[code] + t.dxdy[code];   // see WalkOn
    w.px += dx;
    w.py += dy;
    w.row += t.rowStep[code];
    w.direction = t.nextPart[code];
    w.minX = std::min(w.minX, w.px), w.maxX = std::max(w.maxX, w.px);
    w.minY = std::min(w.minY, w.py), w.maxY = std::max(w.maxY, w.py);
    return uint32_t(w.px - t.left - 1) >= t.insideX || uint32_t(w.py - t.top - 1) >= t.insideY;
}

// The mask of a point strictly inside the rectangle, which lies inside the image, so that its
// neighbours do too: read by bytes, or with Pairs (StepTables::pairs) as the 16 bits from the byte
// holding px - 1 (when all three pixels lie in that byte, the next one's bits are shifted off).
template <bool Pairs>
[[gnu::always_inline]] inline int32_t InteriorMask(const WalkState& w, const StepTables& t)
{
    const int32_t a = (w.px - 1) >> 3, shift = (w.px - 1) & 7;
    [[maybe_unused]] const int32_t b = (w.px + 1) >> 3;
    const auto three = [&](const uint8_t* r) {
        if constexpr (Pairs) {
            uint16_t v;
            std::memcpy(&v, r + a, 2);   // the row's bytes a and a + 1, a the lower
            return int32_t(v >> shift) & 7;
        } else {
            return int32_t((r[a] | uint32_t(r[b]) << 8) >> shift) & 7;
        }
    };
    return int32_t(kMaskOfRows[size_t(three(w.row - t.rowBytes) | three(w.row) << 3 | three(w.row + t.rowBytes) << 6)]);
}

// A round closes where the walk is back on a state it had: from there it is that cycle of states.
// A hole's round is walked once more to mark its states (the extent is kept before: a hole's is not
// used). Whether a walk starting anywhere on a hole's round keeps inside the size limits: its extent is
// the round's and its start's, a pixel or two beyond the round. Exclusions are looked for on the way,
// so with any a hole is walked each time. The state comes as a copy: the walk's own stays in registers.
template <bool Pairs>
Walk CloseRound(const TraceContext& ctx, const StepTables& t, WalkState w, int64_t from, Extent& out,
                HoleRounds* rounds)
{
    out = {w.minX, w.maxX, w.minY, w.maxY};
    if (w.area - from > 0)
        return Walk::Closed;
    if (rounds && (!ctx.exclusions || ctx.exclusionCount <= 0) && w.maxX - w.minX + 6 <= ctx.maxWidth &&
        w.maxY - w.minY + 6 <= ctx.maxHeight) {
        const int32_t ax = w.px, ay = w.py, ad = w.direction;
        for (int32_t n = 0; n < ctx.maxSteps; ++n) {
            rounds->mark(w.px, w.py, w.direction >> 8);
            Advance(w, t, InteriorMask<Pairs>(w, t));
            if (w.px == ax && w.py == ay && w.direction == ad)
                break;
        }
    }
    return Walk::Hole;
}

enum class Stop { Abandoned, Excluded, First, Ninth, Ran };

// A walk's steps from one step to another (its first nine, then from its tenth on, where long walks
// spend nearly all their time): the state is kept in plain locals and written back once, so that the
// loop holds it in registers instead of keeping the struct in memory round every check. The row is
// known by its address alone, its top and bottom too (a row's address against the rectangle's first
// inside row, counted in bytes, tells whether it is inside); the row number is worked out again at
// the end. The watched ninth state is the one the walk stands on. Twice the enclosed area is summed
// as 2 x dy + dx dy a step, which over any closed round equals x dy - y dx (round a closed round the
// steps' d(xy) = x dy + y dx + dx dy add up to nought); only rounds' areas are used.
template <bool Pairs>
[[gnu::always_inline]] inline Stop WalkOn(const TraceContext& ctx, const StepTables& t, WalkState& w,
                                          int32_t firstX, int32_t firstY, int32_t firstDirection,
                                          int32_t fromStep, int32_t toStep, bool watchNinth, KnownSteps* known,
                                          size_t& cursor)
{
    const int32_t maxWidth = ctx.maxWidth;
    const int64_t rowBytes = t.rowBytes;
    const bool exclusions = ctx.exclusions && ctx.exclusionCount > 0;
    const uintptr_t startRow = uintptr_t(w.row);
    const int32_t startY = w.py;
    const auto rowAt = [=](int32_t y) { return startRow + uintptr_t(int64_t(y - startY) * rowBytes); };
    const auto yOf = [=](uintptr_t r) { return startY + int32_t(int64_t(r - startRow) / rowBytes); };
    const uintptr_t insideTop = rowAt(t.top + 1);
    const uint64_t insideRows = uint64_t(t.insideY) * uint64_t(rowBytes);
    const int64_t tallest = int64_t(ctx.maxHeight) * rowBytes;
    const auto stateAt = [](uintptr_t r, int32_t x, int32_t d) {
        return ((uint64_t(r) << 3) + uint64_t(int64_t(x))) << 12 | uint64_t(d);
    };
    // The heading here is the offset of its part of the step codes, twice that of the move table.
    const uint64_t firstState = stateAt(rowAt(firstY), firstX, 2 * firstDirection);
    // A state's heading is a multiple of 512: the unwatched ninth is never met.
    const uint64_t ninthState = watchNinth ? stateAt(startRow, w.px, 2 * w.direction) : ~uint64_t(0);
    const int32_t edgeX = t.left + 1;
    const uint8_t* const codes = t.codes;
    int32_t px = w.px, direction = 2 * w.direction;
    uintptr_t row = startRow;
    int64_t area = w.area;
    int32_t minX = w.minX, maxX = w.maxX;
    uintptr_t topRow = rowAt(w.minY), bottomRow = rowAt(w.maxY);
    Stop stop = Stop::Ran;
    // Counted down: the steps left, and those to the next size check (made at every 64th step).
    int32_t untilCheck = (64 - (fromStep & 63)) & 63;
    for (int32_t left = toStep - fromStep + 1; left > 0; --left, untilCheck = (untilCheck - 1) & 63) {
        uint64_t state;
        if (cursor != SIZE_MAX)
            cursor = known->follow(cursor);
        if (cursor != SIZE_MAX) {
            // Steps an earlier walk of the scan took from here, read back up to the next size check,
            // the stretch's end or the last step left. Before the last of them only a watched state
            // can stop the walk: they lie inside the rectangle (only a stretch's last step may not)
            // and no size check falls on them.
            const KnownSteps::Step& from = known->at(cursor - 1);
            const int32_t m = std::min({from.after, left, untilCheck + 1});
            const size_t lastStep = cursor + size_t(m) - 1;
            size_t q = cursor;
            for (; q < lastStep; ++q) {
                const KnownSteps::Step& k = known->at(q);
                minX = std::min(minX, k.px), maxX = std::max(maxX, k.px);
                topRow = std::min(topRow, k.row), bottomRow = std::max(bottomRow, k.row);
                if (k.state == firstState || k.state == ninthState) [[unlikely]]
                    break;
            }
            const KnownSteps::Step& k = known->at(q);
            area += k.area - from.area;
            px = k.px;
            row = k.row;
            state = k.state;
            direction = int32_t(state & 4095);
            const int32_t passed = int32_t(q - cursor);
            cursor = q + 1;
            left -= passed;
            untilCheck = (untilCheck - passed) & 63;
            if (q < lastStep) {
                stop = state == firstState ? Stop::First : Stop::Ninth;
                break;
            }
        } else {
            cursor = SIZE_MAX;
            const int32_t a = (px - 1) >> 3, shift = (px - 1) & 7;
            [[maybe_unused]] const int32_t b = (px + 1) >> 3;
            const auto three = [&](uintptr_t at) {
                const uint8_t* r = reinterpret_cast<const uint8_t*>(at);
                if constexpr (Pairs) {
                    uint16_t v;
                    std::memcpy(&v, r + a, 2);
                    return int32_t(v >> shift) & 7;
                } else {
                    return int32_t((r[a] | uint32_t(r[b]) << 8) >> shift) & 7;
                }
            };
            const int32_t code =
                codes[size_t(direction + (three(row - uintptr_t(rowBytes)) | three(row) << 3 | three(row + uintptr_t(rowBytes)) << 6))];
            const int64_t term = int64_t(px) * t.dy2[code] + t.dxdy[code];
            area += term;
            px += t.dx[code];
            row += uintptr_t(t.rowStep[code]);
            direction = t.nextCodes[code];
            // A state as one number: the pixel's place counted in bits from address nought, then the
            // heading's part of the step codes (under 4096; user addresses stay below 2^47).
            state = stateAt(row, px, direction);
            if (known) {
                known->record(state, row, px, term);
                // A state an earlier walk stood on: its next steps are read back from there on.
                if (const size_t at = known->find(state); at != SIZE_MAX) {
                    known->endStretch(at + 1);
                    cursor = at + 1;
                }
            }
        }
        minX = std::min(minX, px), maxX = std::max(maxX, px);
        topRow = std::min(topRow, row), bottomRow = std::max(bottomRow, row);
        if (uint32_t(px - edgeX) >= t.insideX || uint64_t(row - insideTop) >= insideRows) {
            stop = Stop::Abandoned;
            break;
        }
        if (untilCheck == 0) {
            if (maxX - minX > maxWidth || int64_t(bottomRow - topRow) > tallest) {
                stop = Stop::Abandoned;
                break;
            }
            if (exclusions && ExclusionAt(ctx, px, yOf(row)) >= 0) {
                stop = Stop::Excluded;
                break;
            }
        }
        if (state == firstState) [[unlikely]] {
            stop = Stop::First;
            break;
        }
        if (state == ninthState) [[unlikely]] {
            stop = Stop::Ninth;
            break;
        }
    }
    w.px = px, w.py = yOf(row), w.direction = direction / 2, w.row = reinterpret_cast<const uint8_t*>(row);
    w.area = area;
    w.minX = minX, w.maxX = maxX, w.minY = yOf(topRow), w.maxY = yOf(bottomRow);
    return stop;
}

template <bool Pairs>
Walk FollowBoundary(const TraceContext& ctx, const StepTables& t, const BitImage& image, int32_t x, int32_t y,
                    Extent& out, HoleRounds* rounds, KnownSteps* known)
{
    const int32_t maxSteps = ctx.maxSteps;
    WalkState w{};
    w.px = x - 1, w.py = y;
    w.minX = x - 1, w.maxX = x + 1, w.minY = y - 1, w.maxY = y + 1;
    w.direction = (image.ink(w.px, w.py + 1) ? 3 : 2) * 256;
    w.row = image.bits ? image.bits + t.rowBytes * w.py : nullptr;
    // Twice the area the walk encloses, signed by the way it turns: a start inside a hole of a blob
    // (after a jump over another box, or between sampled columns) walks round the hole the other way,
    // or stands still in a hole of one pixel.
    w.area = 0;
    const auto finish = [&](Walk walk) {
        out = {w.minX, w.maxX, w.minY, w.maxY};
        return walk;
    };

    if (maxSteps < 1)
        return finish(Walk::Abandoned);
    // The start may lie on the rectangle's edge.
    if (Advance(w, t, NeighbourMask(image, w.px, w.py)))
        return finish(Walk::Abandoned);
    if (rounds && rounds->holds(w.px, w.py, w.direction >> 8))
        return finish(Walk::Hole);
    // A point can be passed twice in one round (a notch one pixel wide is walked in and out), so a
    // round is closed only when the walk is back on its point heading the same way: from there on it
    // repeats itself. The walk's first point after the start and its ninth are both watched for.
    const int32_t firstX = w.px, firstY = w.py, firstDirection = w.direction;
    const int64_t areaAtFirst = w.area;
    size_t cursor = SIZE_MAX;   // where the walk reads an earlier walk's steps (none yet)
    switch (WalkOn<Pairs>(ctx, t, w, firstX, firstY, firstDirection, 2, std::min(maxSteps, 9), false, known, cursor)) {
    case Stop::First:
        return CloseRound<Pairs>(ctx, t, w, areaAtFirst, out, rounds);
    case Stop::Ran:
        if (maxSteps >= 9)
            break;
        [[fallthrough]];
    default:
        return finish(Walk::Abandoned);
    }
    const int64_t areaAtNinth = w.area;
    switch (WalkOn<Pairs>(ctx, t, w, firstX, firstY, firstDirection, 10, maxSteps, true, known, cursor)) {
    case Stop::First:
        return CloseRound<Pairs>(ctx, t, w, areaAtFirst, out, rounds);
    case Stop::Ninth:
        return CloseRound<Pairs>(ctx, t, w, areaAtNinth, out, rounds);
    case Stop::Excluded:
        return finish(Walk::Excluded);
    default:
        return finish(Walk::Abandoned);
    }
}

// Where the run of ink (or of paper) ending at column p - 1 of a row begins, no further left than
// column left: p itself when column p - 1 is not of the kind or p is left already. Read by bytes, a
// whole byte of the kind passed at once: a hole's walk goes back through every hole to its left.
int32_t RunStartLeftOf(const uint8_t* row, int32_t p, int32_t left, bool ink)
{
    if (p <= left)
        return p;
    const uint8_t flip = ink ? 0xFF : 0x00;   // the kind's pixels as clear bits
    while (p > left) {
        const int32_t x = p - 1;
        // The pixels of x's byte from its start to x, those of the other kind as set bits.
        const uint32_t other = uint32_t(uint8_t(row[x >> 3] ^ flip)) & ((2u << (x & 7)) - 1);
        if (other)
            return std::max(left, (x & ~7) + (31 - __builtin_clz(other)) + 1);
        p = x & ~7;
    }
    return left;
}

// The first ink column of a row from column x on and before column end, read a word at a time where
// the row has eight bytes up to end's byte: end when there is none.
int32_t NextInkFrom(const uint8_t* row, int32_t x, int32_t end)
{
    while (x < end) {
        const int32_t byte = x >> 3;
        uint64_t bits = row[byte];
        int32_t span = 8;
        if (((end - 1) >> 3) >= byte + 7) {
            std::memcpy(&bits, row + byte, 8);   // pixel x in bit x - 8 byte, the bytes in the row's order
            span = 64;
        }
        bits >>= (x & 7);
        if (bits)
            return std::min(end, x + __builtin_ctzll(bits));
        x = byte * 8 + span;
    }
    return end;
}

}  // namespace

void SetTraceMoveTable(const uint8_t* table) { MoveTable.store(table); }
const uint8_t* TraceMoveTable() { return MoveTable.load(); }

int32_t TracePixelOutline(TraceContext& ctx, const TraceDirectionTable& directions, const BitImage& image)
{
    ctx.cancelled = 0;
    if (!ctx.moveTable || !ctx.boxes || image.width <= 0 || image.height <= 0)
        return 0;
    // The walk reads the neighbours of points up to one pixel outside the rectangle.
    ctx.left = std::max(ctx.left, 0);
    ctx.top = std::max(ctx.top, 0);
    ctx.right = std::min(ctx.right, image.width - 1);
    ctx.bottom = std::min(ctx.bottom, image.height - 1);
    const int32_t s = std::max(1, ctx.dpi / 200), r = std::max(1, ctx.dpi / 100);
    if (ctx.boxCount >= ctx.maxBoxes)
        return 0;
    // The walk from a start depends on nothing that changes during a scan, and every ink point of
    // one run of a row starts from the same paper: an outline that gives no box (a hole, a blob too
    // large or leaving the rectangle) would otherwise be walked again from each of the run's points.
    struct LastWalk {
        int32_t start = -1;
        Walk walk = Walk::Abandoned;
        Extent e{};
    } last;
    // The columns from .. to of the row are known to be ink, from the paper or the rectangle's edge
    // at from on: the run of the last point whose start was measured.
    struct InkRun {
        int32_t from = 1, to = 0;
    } run;
    // The boxes found so far that reach the row, in the list's order: a point is skipped by the last
    // of them that holds it, as it would be by the last of the whole list.
    std::vector<int32_t> rowBoxes;
    bool rowBoxesMade = false;
    // The scan only moves right along a row: a box ending left of the point can hold no point after it,
    // and the boxes of the row are thinned, in their order, once the point has passed the first end.
    int32_t firstEnd = INT32_MAX;
    const auto thin = [&](int32_t x) {
        firstEnd = INT32_MAX;
        size_t kept = 0;
        for (const int32_t b : rowBoxes)
            if (ctx.boxes[b].right() >= x) {
                rowBoxes[kept++] = b;
                firstEnd = std::min(firstEnd, ctx.boxes[b].right());
            }
        rowBoxes.resize(kept);
    };
    // Of the boxes listed before this scan (the text caller keeps thousands across its areas), only
    // those meeting the rectangle can hold a point of it: they are picked once, not for every row.
    const int32_t firstNew = ctx.boxCount;
    std::vector<int32_t> earlier;
    for (int32_t b = 0; b < firstNew; ++b) {
        const TraceBox& box = ctx.boxes[b];
        if (box.bottom() >= ctx.top && box.top() <= ctx.bottom && box.right() >= ctx.left && box.left() <= ctx.right)
            earlier.push_back(b);
    }
    HoleRounds holes(ctx);
    thread_local KnownSteps known;
    known.start();
    // Only the walks that give no box are kept: those are met again and again.
    const auto walked = [&](Walk walk) {
        if (walk == Walk::Abandoned)
            known.keep();
        else
            known.forget();
        return walk;
    };
    const StepTables steps = MakeStepTables(ctx, directions, image);
    const auto follow = steps.pairs ? FollowBoundary<true> : FollowBoundary<false>;
    for (int32_t y = ctx.top; y <= ctx.bottom; y += r) {
        int32_t x = ctx.left;
        last.start = -1;
        run = InkRun{};
        rowBoxesMade = false;
        const uint8_t* row = image.bits && y >= 0 && y < image.height ? image.bits + image.rowBytes() * y : nullptr;
        while (x < ctx.right) {
            if (!image.ink(x, y)) {
                // The paper up to the next ink is stepped over at once, to where the steps land (a
                // sampled column on paper beyond it is stepped from again).
                if (row && x >= 0 && x < image.width)
                    x += (NextInkFrom(row, x, ctx.right) - x + s - 1) / s * s;
                else
                    x += s;
                continue;
            }
            if (!rowBoxesMade) {
                rowBoxes.clear();
                for (const int32_t b : earlier)
                    if (y >= ctx.boxes[b].top() && y <= ctx.boxes[b].bottom())
                        rowBoxes.push_back(b);
                for (int32_t b = firstNew; b < ctx.boxCount; ++b)
                    if (y >= ctx.boxes[b].top() && y <= ctx.boxes[b].bottom())
                        rowBoxes.push_back(b);
                rowBoxesMade = true;
                thin(x);
            } else if (x > firstEnd) {
                thin(x);
            }
            bool skipped = false;
            for (auto b = rowBoxes.rbegin(); b != rowBoxes.rend(); ++b)
                if (Inside(ctx.boxes[*b], x, y)) {
                    x = ctx.boxes[*b].right() + s;
                    skipped = true;
                    break;
                }
            if (skipped)
                continue;
            if (const int32_t k = ExclusionAt(ctx, x, y); k >= 0) {
                x = ctx.exclusions[16 * k + 8] + s;
                continue;
            }
            // Columns are sampled s apart: the walk starts from the paper just left of the ink run.
            // A point whose ink reaches back into the run already measured shares its start.
            int32_t start = x;
            while (start > ctx.left && image.ink(start - 1, y)) {
                if (start - 1 >= run.from && start - 1 <= run.to) {
                    start = run.from;
                    break;
                }
                --start;
            }
            run.to = start == run.from ? std::max(run.to, x) : x;
            run.from = start;
            if (start != last.start) {
                last.start = start;
                last.walk = walked(follow(ctx, steps, image, start, y, last.e, &holes, &known));
                // A hole is no blob: the blob round it is followed from the paper beyond its wall.
                while (last.walk == Walk::Hole) {
                    int32_t p = start - 1;
                    if (row) {
                        p = RunStartLeftOf(row, p, ctx.left, false);
                        p = RunStartLeftOf(row, p, ctx.left, true);
                    } else {
                        while (p > ctx.left && !image.ink(p - 1, y))
                            --p;
                        while (p > ctx.left && image.ink(p - 1, y))
                            --p;
                    }
                    if (p <= ctx.left || p >= start)
                        break;
                    start = p;
                    last.walk = walked(follow(ctx, steps, image, start, y, last.e, &holes, &known));
                }
            }
            const Walk walk = last.walk;
            const Extent& e = last.e;
            if (walk == Walk::Excluded || walk == Walk::Hole) {
                x += s;
                continue;
            }
            if (walk == Walk::Closed) {
                TraceBox& box = ctx.boxes[ctx.boxCount];
                box.xs = uint32_t(e.minX + 1) | uint32_t(e.maxX - 1) << 16;
                box.ys = uint32_t(e.minY + 1) | uint32_t(e.maxY - 1) << 16;
                const int32_t w = e.maxX - e.minX - 2, h = e.maxY - e.minY - 2;
                // The scan goes on past the box's right edge, so the row's list need not hold it.
                if (w >= ctx.minWidth && w <= ctx.maxWidth && h >= ctx.minHeight && h <= ctx.maxHeight)
                    ++ctx.boxCount;
                if (ctx.boxCount >= ctx.maxBoxes)
                    return 0;
            }
            x = std::max(e.maxX + s - 1, x + s);   // a walk from further left must not bring x back
        }
        if (y + r > ctx.bottom)
            return 0;
        if (PollReadCancel(1) == 0) {
            ctx.cancelled = 1;
            return 0;
        }
    }
    return 0;
}
