/*
 * Works out the preferences window's rules from its arguments alone, keeping no state. Reading
 * handwritten music switches off both groups of controls, whatever the text option says.
 */
#include "app/PreferencesDialog.h"

#include <algorithm>

PreferencesEnabling PreferencesEnablingFor(bool readHandwritten, bool readText)
{
    return {!readHandwritten, readText && !readHandwritten};
}

int PreferencesOpeningTab(bool scannedVisible, bool outputVisible)
{
    return !scannedVisible && outputVisible ? 2 : 1;
}

std::int32_t AutoSavePeriodFromField(const std::u16string& field, std::int32_t period)
{
    if (field.empty())
        return period;
    std::size_t i = 0;
    while (i < field.size() && (field[i] == u' ' || field[i] == u'\t'))
        ++i;
    // Reading stops at the first other character, so "12 min" gives 12. The limit is applied at
    // each digit, so a long number ends at 2147483647 and cannot overflow.
    std::int64_t value = 0;
    for (; i < field.size() && field[i] >= u'0' && field[i] <= u'9'; ++i)
        value = std::min<std::int64_t>(value * 10 + (field[i] - u'0'), 2147483647);
    return static_cast<std::int32_t>(value);
}
