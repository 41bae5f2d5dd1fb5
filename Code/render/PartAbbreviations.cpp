#include "PartAbbreviations.h"

#include "score/InstrumentTextTables.h"
#include "score/ItemTests.h"
#include "score/PageData.h"

#include <string>

namespace {
struct Entry {
    bool known = false;
    std::u16string fullName;
    std::u16string shortName;
    unsigned tables = 0;   // the instrument tables' change count the short name was made under
};
Entry cache[PartAbbreviationStaves];
int made = 0;

std::u16string fullNameOf(int n)
{
    const TCHAR* name = OutputPageData.staffNames[n];
    int length = 0;
    while (length < StaffNameLength && name[length]) ++length;
    return std::u16string(name, name + length);
}
}

const TCHAR* GetPartAbbreviation(int n)
{
    // A staff number out of range gets an empty name rather than a throw out of a paint event.
    static const TCHAR empty[1] = {0};
    if (n < 0 || n >= PartAbbreviationStaves || n >= PageStaffEntries) return empty;
    Entry& e = cache[n];
    const std::u16string current = fullNameOf(n);
    // The short form comes from the instrument tables as well as the name: one made before start-up
    // handed them over (or after the program let them go) is the bare cut, not the table's.
    const unsigned tables = InstrumentTextTableChanges();
    if (!e.known || e.fullName != current || e.tables != tables) {
        e.known = true;
        e.fullName = current;
        e.tables = tables;
        const TCHAR* shortName = MakeShortInstrumentName(e.fullName.c_str());
        e.shortName = shortName ? std::u16string(shortName) : std::u16string();
        ++made;
    }
    return e.shortName.c_str();
}

int PartAbbreviationsMade() { return made; }

void ResetPartAbbreviations()
{
    for (Entry& e : cache) e = Entry{};
    made = 0;
}
