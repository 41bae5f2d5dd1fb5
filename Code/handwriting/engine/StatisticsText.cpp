// The user profile's text: one line per counter and statistic in a fixed order, every value an
// integer (reals as thousandths), read back line by line with unreadable lines passed over.
#include "engine/ParseDispatcher.h"
#include "engine/ParseStatistics.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Writes a TParseStatistics record as text, reads such text back and merges two records, all three
// driven by the one table that Lines builds. A table entry pairs a kind with an untyped pointer to
// a member, and the switches on the kind cast the pointer back, so kind and member type have to
// agree. The writer gives up at the first line that does not fit, while the reader moves on in the
// text when a line matches the member it is trying. The dispatcher's functions at the end apply
// this to its own record, or to two texts merged into one buffer.
enum class StatKind { kCounter, kDouble, kInt, kShort, kPair, kAccidental };

struct StatLine
{
    StatKind kind;
    // Points into the record handed to Lines, so a table must not outlive its record.
    void* member;
    int32_t roomAfter;  // what the writer must still have after the line
};

// The lines in the text's order (the bulb dimension comes before the oblique slope).
template <typename S> std::vector<StatLine> Lines(S& s)
{
    using K = StatKind;
    // This order is the text format. ReadText tries the members in this sequence and never steps
    // back in the text, so a moved entry would miss its line in texts written before the move. The
    // version has to stay first, because ReadStatisticsText accepts a text by it.
    return {
        {K::kCounter, &s.version, 50},
        {K::kDouble, &s.beamedStemSeparation, 200},
        {K::kDouble, &s.unbeamedBulbHeadWidth, 200},
        {K::kDouble, &s.beamedBulbHeadWidth, 200},
        {K::kInt, &s.openHeadClosureStemmed, 100},
        {K::kInt, &s.openHeadClosureUnstemmed, 100},
        {K::kDouble, &s.beamedThicknessH, 200},
        {K::kDouble, &s.unbeamedThicknessH, 200},
        {K::kDouble, &s.beamedThicknessV, 200},
        {K::kDouble, &s.unbeamedThicknessV, 200},
        {K::kInt, &s.gripWidth, 100},
        {K::kDouble, &s.barlineThickness, 200},
        {K::kDouble, &s.skinStemmedX, 200},
        {K::kDouble, &s.skinStemmedY, 200},
        {K::kDouble, &s.skinUnstemmedX, 200},
        {K::kDouble, &s.skinUnstemmedY, 200},
        {K::kInt, &s.detachedHeadSideRangeX, 100},
        {K::kInt, &s.detachedOffSideRangeX, 100},
        {K::kPair, &s.detachedBulbDim, 100},
        {K::kDouble, &s.obliqueSlope, 100},
        {K::kInt, &s.detachedBulbRangeY, 100},
        {K::kShort, &s.detachedBulbRangeOfHeightY, 100},
        {K::kDouble, &s.ledgerWidthBeamedSolid, 200},
        {K::kDouble, &s.ledgerWidthBeamedOpen, 200},
        {K::kDouble, &s.ledgerWidthUnbeamedSolid, 200},
        {K::kDouble, &s.ledgerWidthUnbeamedOpen, 200},
        {K::kDouble, &s.ledgerSeparationSolid, 200},
        {K::kDouble, &s.ledgerSeparationOpen, 200},
        {K::kShort, &s.beamHFitQm, 100},
        {K::kShort, &s.beamVFitQm, 100},
        {K::kInt, &s.beamToStemGap, 100},
        {K::kDouble, &s.stemCurlBeamed, 200},
        {K::kDouble, &s.stemCurlUnbeamed, 200},
        {K::kAccidental, &s.accidentalDimSharp, 300},
        {K::kAccidental, &s.accidentalDimFlat, 300},
        {K::kAccidental, &s.accidentalDimNatural, 300},
        {K::kInt, &s.accidentalRange, 300},
        {K::kCounter, &s.headCount, 50},
        {K::kCounter, &s.suspectOffsideCount, 50},
        {K::kCounter, &s.bulbStemCount, 50},
        {K::kCounter, &s.obliqueStemCount, 50},
        {K::kCounter, &s.openStemCount, 0},
    };
}

// The result must fit an int32_t, so x has to stay within about two million either way.
int32_t ToThousandths(double x)
{
    // Half a unit is added away from zero before the cut, so both signs round alike: 0.0625
    // becomes 62.5 and then 63, and -0.0625 becomes -63.
    const double t = x * 1000;
    return int32_t(std::trunc(t >= 0 ? t + 0.5 : t - 0.5));
}

// The way back restores three decimals: 0.0625, written as 63, is read as 0.063.
double FromThousandths(int64_t v) { return double(v) / 1000.0; }

// Formats the pieces of one line, each but the last leaving `pieceRoom` characters behind it.
class LineWriter
{
public:
    LineWriter(char* at, int32_t room) : m_at(at), m_room(room) {}

    bool Piece(int32_t pieceRoom, const char* format, ...) __attribute__((format(printf, 3, 4)))
    {
        // After one failed piece the later ones do nothing, so a caller may write the whole line
        // and ask Failed once at the end.
        if (m_failed) return false;
        va_list args;
        va_start(args, format);
        // With no room left the size passed is 0, so vsnprintf writes nothing and still returns
        // the length it wanted; the test below then fails the line.
        const int n = std::vsnprintf(m_at, size_t(m_room > 0 ? m_room : 0), format, args);
        // With 100 characters left and a pieceRoom of 60, a piece of 40 passes and one of 41
        // fails, since 59 would remain.
        va_end(args);
        // A piece that does not fit whole with its NUL fails the line.
        if (n < 0 || n >= m_room || m_room - n < pieceRoom) return m_failed = true, false;
        // m_at now stands on the NUL of this piece, which the next piece overwrites, so the pieces
        // join into one string.
        m_at += n, m_room -= n, m_length += n;
        return true;
    }
    bool Failed() const { return m_failed; }
    int32_t Length() const { return m_length; }

private:
    char* m_at;
    int32_t m_room;
    int32_t m_length = 0;
    bool m_failed = false;
};

// The five values of a statistic line, each as the integers the text holds.
template <typename T> void Values(const T& v, std::vector<int64_t>& out);
template <> void Values(const double& v, std::vector<int64_t>& out) { out.push_back(ToThousandths(v)); }
template <> void Values(const int& v, std::vector<int64_t>& out) { out.push_back(v); }
template <> void Values(const int16_t& v, std::vector<int64_t>& out) { out.push_back(v); }
template <> void Values(const TDim<int>& v, std::vector<int64_t>& out) { out.insert(out.end(), {v.width, v.height}); }
// The order of these six numbers is part of the text and must match the order in which Store takes
// them.
template <> void Values(const TAcciStat& v, std::vector<int64_t>& out)
{
    out.insert(out.end(), {v.size.width, v.size.height, v.holeSize.width, v.holeSize.height, v.holeArea, v.holeWeight});
}

// The room grows with the numbers a field holds: six for TAcciStat, two for TDim<int>, one for the
// others.
template <typename T> int32_t PieceRoom()
{
    if constexpr (std::is_same_v<T, TDim<int>>) return 70;
    if constexpr (std::is_same_v<T, TAcciStat>) return 130;
    return 60;
}

// Returns the characters written without the NUL, or 0 when a piece failed. A good line has at
// least its colon and line feed, so 0 cannot be mistaken for a length.
template <typename T> int32_t WriteStatLine(const TMeanMaxStat<T>& s, char* at, int32_t room)
{
    LineWriter w(at, room);
    const int32_t pieceRoom = PieceRoom<T>();
    w.Piece(pieceRoom, "%s: %d, ", s.name, int(s.count));
    // ReadStatLine stores in this same order; the two lists have to be changed together.
    const T* fields[] = {&s.sum, &s.spare, &s.largest, &s.second, &s.dropped};
    for (int f = 0; f < 5; ++f)
    {
        std::vector<int64_t> v;
        Values(*fields[f], v);
        std::string format;
        // Numbers are parted by a comma and a blank, and the very last one of the line gets a
        // colon and the line feed. An int statistic with count 3 and fields 12, 0, 5, 4, 0 ends up
        // as "name: 3, 12, 0, 5, 4, 0:".
        for (size_t i = 0; i < v.size(); ++i) format += i + 1 < v.size() ? "%d, " : (f == 4 ? "%d:\n" : "%d, ");
        // The widest line has six values a field.
        int a[6] = {};
        for (size_t i = 0; i < v.size() && i < 6; ++i) a[i] = int(v[i]);
        // Six arguments are passed whatever the format asks for, as printf ignores the surplus
        // ones. The last field asks for no room behind it, since nothing follows it in the line.
        w.Piece(f == 4 ? 0 : pieceRoom, format.c_str(), a[0], a[1], a[2], a[3], a[4], a[5]);
    }
    return w.Failed() ? 0 : w.Length();
}

int32_t WriteCounterLine(const TScalarStat<int16_t>& c, char* at, int32_t room)
{
    LineWriter w(at, room);
    // The 60 characters are demanded of each counter line, so even the final line of the text must
    // leave that much of the buffer free.
    w.Piece(60, "%s: %d:\n", c.name, int(c.value));
    return w.Failed() ? 0 : w.Length();
}

// Reads `n` integers after "name:" at p: blanks before a number are skipped and a comma must
// follow every number but the last. `next` gets the start of the following line, or null when
// no line feed follows.
bool ParseLine(const char* p, const char* name, size_t n, std::vector<int64_t>& out, const char*& next)
{
    const size_t length = std::strlen(name);
    // The colon test keeps a name from matching a longer one that begins with it. It reads no
    // further than the text's NUL, because strncmp has already found `length` equal characters.
    if (std::strncmp(p, name, length) != 0 || p[length] != ':') return false;
    p += length + 1;
    // After a failure `out` may hold the numbers read so far, and `next` is left as it was.
    out.clear();
    for (size_t i = 0; i < n; ++i)
    {
        while (*p == ' ' || *p == '\t') ++p;
        bool negative = false;
        if (*p == '-' || *p == '+') negative = *p++ == '-';
        // At least one digit is required, which also catches the end of the text.
        if (*p < '0' || *p > '9') return false;
        // Digits are taken while v is below 100000000000, so at most twelve significant ones
        // count: 1234567890123 is read as 123456789012.
        int64_t v = 0;
        // Far longer numbers than any statistic holds are cut, never overflowed.
        for (; *p >= '0' && *p <= '9'; ++p)
            if (v < 100000000000LL) v = v * 10 + (*p - '0');
        out.push_back(negative ? -v : v);
        // The comma must stand directly behind the digits; blanks are skipped after it, not before
        // it.
        if (i + 1 < n && *p++ != ',') return false;
    }
    // What stands between the last number and the line feed, such as the closing colon, is not
    // checked.
    const char* feed = std::strchr(p, '\n');
    next = feed ? feed + 1 : nullptr;
    return true;
}

// Each version takes the numbers its type needs from v[i] on and moves i past them, so successive
// calls walk through a line. No version checks the size of v; ParseLine has to have delivered
// enough.
template <typename T> void Store(const std::vector<int64_t>& v, size_t& i, T& to);
template <> void Store(const std::vector<int64_t>& v, size_t& i, double& to) { to = FromThousandths(v[i++]); }
template <> void Store(const std::vector<int64_t>& v, size_t& i, int& to) { to = int(v[i++]); }
template <> void Store(const std::vector<int64_t>& v, size_t& i, int16_t& to) { to = int16_t(v[i++]); }
template <> void Store(const std::vector<int64_t>& v, size_t& i, TDim<int>& to)
{
    to.width = int32_t(v[i]), to.height = int32_t(v[i + 1]);
    i += 2;
}
template <> void Store(const std::vector<int64_t>& v, size_t& i, TAcciStat& to)
{
    to.size = TDim<int>(int32_t(v[i]), int32_t(v[i + 1]));
    to.holeSize = TDim<int>(int32_t(v[i + 2]), int32_t(v[i + 3]));
    to.holeArea = int32_t(v[i + 4]), to.holeWeight = int16_t(v[i + 5]);
    i += 6;
}

// Must agree with what Values writes and Store takes for the same type. ReadStatLine asks for one
// count and five fields, which makes 6 numbers for an int, 11 for a TDim<int> and 31 for a
// TAcciStat.
template <typename T> size_t ValuesPerField()
{
    if constexpr (std::is_same_v<T, TDim<int>>) return 2;
    if constexpr (std::is_same_v<T, TAcciStat>) return 6;
    return 1;
}

template <typename T> bool ReadStatLine(TMeanMaxStat<T>& s, const char* p, const char*& next)
{
    std::vector<int64_t> v;
    // A line that does not parse leaves s as it was, because nothing is stored before the whole
    // line has been read.
    if (!ParseLine(p, s.name, 1 + 5 * ValuesPerField<T>(), v, next)) return false;
    size_t i = 1;
    s.count = int32_t(v[0]);
    // The comma operator runs the calls from left to right, which the shared index i depends on.
    Store(v, i, s.sum), Store(v, i, s.spare), Store(v, i, s.largest), Store(v, i, s.second), Store(v, i, s.dropped);
    // A count above the window would turn the running mean into a plain sum.
    s.ClampToWindow();
    return true;
}

bool ReadCounterLine(TScalarStat<int16_t>& c, const char* p, const char*& next)
{
    std::vector<int64_t> v;
    if (!ParseLine(p, c.name, 1, v, next)) return false;
    c.value = int16_t(v[0]);
    return true;
}

// T must be the type the member really has, since the void pointers carry none.
template <typename T> void MergeMember(void* into, const void* other)
{
    auto& a = *static_cast<TMeanMaxStat<T>*>(into);
    a = MergeStats(a, *static_cast<const TMeanMaxStat<T>*>(other));
    a.ClampToWindow();
}

}  // namespace

bool TParseStatistics::Merge(const TParseStatistics& other)
{
    const std::vector<StatLine> mine = Lines(*this);
    // Both tables come from Lines, so index i names the same member in each. The const is cast
    // away for the table's sake; other is only read.
    const std::vector<StatLine> theirs = Lines(const_cast<TParseStatistics&>(other));
    for (size_t i = 0; i < mine.size(); ++i)
    {
        switch (mine[i].kind)
        {
        case StatKind::kCounter: break;  // the counters stay this record's
        case StatKind::kDouble: MergeMember<double>(mine[i].member, theirs[i].member); break;
        case StatKind::kInt: MergeMember<int>(mine[i].member, theirs[i].member); break;
        case StatKind::kShort: MergeMember<int16_t>(mine[i].member, theirs[i].member); break;
        case StatKind::kPair: MergeMember<TDim<int>>(mine[i].member, theirs[i].member); break;
        case StatKind::kAccidental: MergeMember<TAcciStat>(mine[i].member, theirs[i].member); break;
        }
    }
    return true;
}

// Returns the length without the NUL, or 0 when there is no buffer or some line does not fit.
int16_t TParseStatistics::WriteText(char* buffer, int32_t size) const
{
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    int32_t room = size;
    char* at = buffer;
    for (const StatLine& line : Lines(const_cast<TParseStatistics&>(*this)))
    {
        int32_t n = 0;
        switch (line.kind)
        {
        case StatKind::kCounter: n = WriteCounterLine(*static_cast<const TScalarStat<int16_t>*>(line.member), at, room); break;
        case StatKind::kDouble: n = WriteStatLine(*static_cast<const TMeanMaxStat<double>*>(line.member), at, room); break;
        case StatKind::kInt: n = WriteStatLine(*static_cast<const TMeanMaxStat<int>*>(line.member), at, room); break;
        case StatKind::kShort: n = WriteStatLine(*static_cast<const TMeanMaxStat<int16_t>*>(line.member), at, room); break;
        case StatKind::kPair: n = WriteStatLine(*static_cast<const TMeanMaxStat<TDim<int>>*>(line.member), at, room); break;
        case StatKind::kAccidental:
            n = WriteStatLine(*static_cast<const TMeanMaxStat<TAcciStat>*>(line.member), at, room);
            break;
        }
        // The lines written so far stay in the buffer, so after a 0 its contents are an incomplete
        // text.
        if (n == 0) return 0;
        at += n, room -= n;
        // The last piece of a statistic line reserved nothing behind it, so this test is what
        // keeps 100 to 300 characters free there.
        if (room < line.roomAfter) return 0;
    }
    return int16_t(size - room);
}

// Returns true in every case, even for a null text; versionRead is what tells a caller whether the
// text began with the version line.
bool TParseStatistics::ReadText(const char* text, bool* versionRead)
{
    if (versionRead) *versionRead = false;
    const char* p = text;
    for (const StatLine& line : Lines(*this))
    {
        // The last line had no line feed or the text was null; the remaining members keep their
        // values.
        if (!p) break;
        const char* next = nullptr;
        bool read = false;
        switch (line.kind)
        {
        case StatKind::kCounter: read = ReadCounterLine(*static_cast<TScalarStat<int16_t>*>(line.member), p, next); break;
        case StatKind::kDouble: read = ReadStatLine(*static_cast<TMeanMaxStat<double>*>(line.member), p, next); break;
        case StatKind::kInt: read = ReadStatLine(*static_cast<TMeanMaxStat<int>*>(line.member), p, next); break;
        case StatKind::kShort: read = ReadStatLine(*static_cast<TMeanMaxStat<int16_t>*>(line.member), p, next); break;
        case StatKind::kPair: read = ReadStatLine(*static_cast<TMeanMaxStat<TDim<int>>*>(line.member), p, next); break;
        case StatKind::kAccidental:
            read = ReadStatLine(*static_cast<TMeanMaxStat<TAcciStat>*>(line.member), p, next);
            break;
        }
        // A line it cannot read stays where it is for the next member.
        if (read && versionRead && line.member == &version) *versionRead = true;
        if (read) p = next;
    }
    return true;
}

// The buffer must have room for kStatisticsTextChars characters. With useDefaults a freshly
// constructed record is written in place of the dispatcher's own.
bool TParseDispatcher::WriteStatisticsText(char* buffer, bool useDefaults) const
{
    if (useDefaults) return TParseStatistics().WriteText(buffer, kStatisticsTextChars) > 0;
    return m_statistics.WriteText(buffer, kStatisticsTextChars) > 0;
}

bool TParseDispatcher::ReadStatisticsText(const char* text)
{
    // A text that does not begin with the version line is no profile.
    bool versionRead = false;
    // The text is read straight into m_statistics, so a false result does not undo the members
    // that were read.
    return text && m_statistics.ReadText(text, &versionRead) && versionRead;
}

bool TParseDispatcher::MergeStatisticsText(char* buffer, const char* otherText)
{
    if (!buffer) return false;
    // Both start as default records, so a member whose line is absent from its text goes into the
    // merge with its default.
    TParseStatistics a, b;
    a.ReadText(buffer);
    if (otherText) b.ReadText(otherText);
    a.Merge(b);
    // The merged text is written aside first, so a text that no longer fits leaves the buffer.
    std::vector<char> merged(size_t(kStatisticsTextChars), '\0');
    const int16_t n = a.WriteText(merged.data(), kStatisticsTextChars);
    if (n <= 0) return false;
    // The extra character is the NUL that the last piece left behind the text.
    std::memcpy(buffer, merged.data(), size_t(n) + 1);
    return true;
}
