/*
 * Builds the table of staves a rescore offers, one row per stave from 1 up. nameRescoreStaves
 * settles the row count, takes the voices through RescoreAvailableVoices and the name from the
 * page, and marks names that occur more than once with a letter. Names are compared in the page's
 * own table, so letters already added to earlier rows do not disturb the comparison.
 */
#include "tracks/RescoreStaves.h"

#include "platform/Messages.h"
#include "platform/WideFormat.h"
#include "score/ItemTests.h"
#include "score/PageData.h"

#include <algorithm>

std::uint8_t RescoreAvailableVoices(int voiceMask)
{
    // Bits above voice 4 are dropped; a mask of 4 becomes 7, 2 becomes 3 and 0 becomes 1.
    int m = voiceMask & 15;
    if (m & 8) m |= 7;
    if (m & 4) m |= 2;
    return static_cast<std::uint8_t>(m | 1);
}

namespace {

const TCHAR* StaffName(const PageData& page, std::int32_t stave)
{
    return stave >= 0 && stave < PageStaffEntries ? page.staffNames[stave] : u"";
}

bool SameName(const PageData& page, std::int32_t a, std::int32_t b)
{
    return CompareTextNoCase(StaffName(page, a), StaffName(page, b)) == 0;
}

void Append(TCHAR* name, const TCHAR* suffix)
{
    // One unit stays free for the NUL; a suffix that does not fit is cut.
    const std::size_t room = 128 - 1;
    std::size_t n = TCharLength(name);
    for (std::size_t i = 0; suffix[i] && n < room; ++i) name[n++] = suffix[i];
    name[n] = 0;
}

} // namespace

void nameRescoreStaves(std::uint8_t* const* streams, const std::int32_t* streamLengths, RescoreRow* rows,
                       std::int32_t* rowCount, const PageData* pageData)
{
    if (!rows || !rowCount || !pageData) return;
    const PageData& page = *pageData;
    if (*rowCount == 0) *rowCount = std::max(page.staffCount - 1, 1);
    *rowCount = std::clamp(*rowCount, 0, RescoreRowCapacity);
    const std::int32_t count = *rowCount;
    for (std::int32_t n = 0; n < count; ++n) {
        RescoreRow& row = rows[n];
        const std::int32_t a = n + 1;
        row.stave = a;
        row.flags = 0;
        row.availableVoices = row.chosenVoices = RescoreAvailableVoices(GetStaffVoiceMask(streams, streamLengths, a));
        const TCHAR* name = StaffName(page, a);
        // An unnamed stave takes its number instead and skips the letters, since the numbers
        // already differ.
        if (name[0] == 0) {
            TCHAR stave[256] = {};
            getMessage("INST_STAVE", stave, 256);
            formatWide(row.name, 128, u"%s %d", stave, static_cast<int>(a));
            continue;
        }
        std::copy(name, name + std::min<std::size_t>(TCharLength(name), 127), row.name);
        row.name[std::min<std::size_t>(TCharLength(name), 127)] = 0;
        // The count of earlier namesakes picks the letter: the third gets 'c'. Later ones matter
        // only so that the first knows it needs an 'a'.
        int earlier = 0;
        for (std::int32_t b = 1; b < a; ++b)
            if (SameName(page, a, b)) ++earlier;
        bool later = false;
        for (std::int32_t b = a + 1; b <= count && !later; ++b)
            later = SameName(page, a, b);
        if (earlier == 0 && !later) continue;
        TCHAR format[64] = {};
        getMessage("MGS_RescoreStaffDup", format, 64);
        TCHAR suffix[5] = {};
        formatWide(suffix, 5, format, static_cast<int>(u'a' + earlier));
        Append(row.name, suffix);
    }
}
