/*
 * Checks the printf-style formatter for 16-bit text through formatWideList (behind the Format
 * helper), formatWide, formatWideAlt and formatWideBounded. The ordinary form cuts long output and
 * reports an unsupported directive in an alert, which RecordingAlertBox collects for inspection;
 * the bounded form returns false instead. One test switches the process's numeric locale and has
 * to put it back for those that follow.
 */
#include "platform/WideFormat.h"
#include "platform/Messages.h"

#include "RecordingAlertBox.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstdint>
#include <string>

namespace {

// The buffer holds 1024 units whatever capacity the formatter is told, so callers must pass 1024
// at most.
std::u16string Format(int capacity, const TCHAR* format, ...)
{
    TCHAR buffer[1024];
    va_list args;
    va_start(args, format);
    EXPECT_EQ(formatWideList(buffer, capacity, format, args), 0);
    va_end(args);
    return buffer;
}

} // namespace

TEST(WideFormat, Directives)
{
    // Declared ahead of the array because the Format calls run while cases is being initialised.
    RecordingAlertBox box;
    const TCHAR* name = u"Sonata";
    // Results worth tracing: %hd keeps the low 16 bits, 70000 - 65536 = 4464; 2.25 is an exact tie
    // and rounds to the even 2.2; %n writes nothing yet uses up its 0, so %d gets 8; a width on %s
    // has no effect.
    struct Case {
        std::u16string got;
        std::u16string expected;
    } cases[] = {
        {Format(64, u"%d", 42), u"42"},
        {Format(64, u"%04x", 255), u"00ff"},
        {Format(64, u"%.08X", 255), u"000000FF"},
        {Format(64, u"%5d|", -3), u"   -3|"},
        {Format(64, u"%u", -1), u"4294967295"},
        {Format(64, u"%s %d", name, 7), u"Sonata 7"},
        {Format(64, u"[%10s]", name), u"[Sonata]"},
        {Format(64, u"[%s]", static_cast<const TCHAR*>(nullptr)), u"[]"},
        {Format(64, u"%c", 0x263A), u"\u263A"},
        {Format(64, u"%c", 0x1D11E), u"\U0001D11E"},
        {Format(64, u"100%% and %5% done"), u"100% and % done"},
        {Format(64, u"%.2f", 3.14159), u"3.14"},
        {Format(64, u"%g", 0.5), u"0.5"},
        {Format(64, u"Page %d of %d", 2, 5), u"Page 2 of 5"},
        // Length modifiers take the argument of their size.
        {Format(64, u"%ld|%d", 5L, 9), u"5|9"},
        {Format(64, u"%lld", 1LL << 40), u"1099511627776"},
        {Format(64, u"%zu %d", static_cast<std::size_t>(77), 3), u"77 3"},
        {Format(64, u"%hd", 70000), u"4464"},
        {Format(64, u"%lf %d", 2.5, 1), u"2.500000 1"},
        {Format(64, u"%.1Lf %d", 2.25L, 4), u"2.2 4"},
        {Format(64, u"%n%d", 0, 8), u"8"},
        // Text after a format that ends inside a directive is kept.
        {Format(64, u"left %5"), u"left %5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected);
    EXPECT_TRUE(box.alerts.empty());
}

TEST(WideFormat, UnsupportedDirectiveIsShownAndKeepsTheArgumentsInLine)
{
    RecordingAlertBox box;
    // %k is copied as text but still takes the 5; otherwise %d would print 5 instead of 6.
    EXPECT_EQ(Format(64, u"%k|%d", 5, 6), u"%k|6");
    ASSERT_EQ(box.alerts.size(), 1u);
    TCHAR ours[256];
    getMessage("ER_badtextformat", ours, 256);
    EXPECT_EQ(box.alerts[0].message, ours);
    EXPECT_NE(box.alerts[0].message, u"ER_badtextformat");   // a text of the message table
    EXPECT_EQ(box.alerts[0].style, 16);

    // A "*" would read an argument nobody passed: refused, one argument consumed.
    EXPECT_EQ(Format(64, u"%*d|%d", 5, 6), u"%*d|6");
    EXPECT_EQ(Format(64, u"%lk|%s", 5L, u"x"), u"%lk|x");
    EXPECT_EQ(box.alerts.size(), 3u);
}

TEST(WideFormat, OutputIsCapped)
{
    // With the terminator, 510 units make up the cap even when 1024 are offered. A smaller
    // capacity also loses one unit to the terminator: 16 leaves 15, and 3 leaves two, too few for
    // "a" and a surrogate pair.
    std::u16string plain(600, u'a');
    EXPECT_EQ(Format(1024, plain.c_str()).size(), 510u);
    EXPECT_EQ(Format(16, plain.c_str()).size(), 15u);
    EXPECT_EQ(Format(16, u"%s", plain.c_str()).size(), 15u);
    EXPECT_EQ(Format(1, u"%d", 1), u"");
    // A cut never leaves half a character.
    EXPECT_EQ(Format(3, u"a\U0001D11E"), u"a");
    // One directive never yields more than the cap either.
    EXPECT_EQ(Format(1024, u"%600d", 1).size(), 510u);
}

TEST(WideFormat, EntriesAgree)
{
    TCHAR a[64], b[64];
    formatWide(a, 64, u"Writing bar %d / %d", 3, 12);
    formatWideAlt(b, 64, u"Writing bar %d / %d", 3, 12);
    EXPECT_EQ(std::u16string(a), u"Writing bar 3 / 12");
    EXPECT_EQ(std::u16string(b), u"Writing bar 3 / 12");
}

// A locale whose decimal point is a comma: installed, or compiled into a temporary folder.
bool UseCommaLocale()
{
    // Success here already changes the locale of the whole process, so the caller must restore
    // LC_NUMERIC.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        return true;
    std::string folder = std::filesystem::temp_directory_path() / "vt-locale";
    std::filesystem::create_directories(folder);
    std::string command = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return false;
    // The C library consults LOCPATH while setlocale runs, so it is set just around that call and
    // removed whether or not the call succeeds.
    setenv("LOCPATH", folder.c_str(), 1);
    bool ok = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    unsetenv("LOCPATH");
    return ok;
}

TEST(WideFormat, NumbersIgnoreTheUserLocale)
{
    if (!UseCommaLocale())
        GTEST_SKIP() << "no locale with a decimal comma available";
    char check[16];
    std::snprintf(check, sizeof check, "%.1f", 1.5);
    EXPECT_STREQ(check, "1,5"); // the locale is really in force
    EXPECT_EQ(Format(64, u"%.1f", 1.5), u"1.5");
    EXPECT_EQ(Format(64, u"%g", 2.25), u"2.25");
    // Reached even when a check above fails, since EXPECT does not leave the test.
    std::setlocale(LC_NUMERIC, "C");
}

TEST(WideFormatBounded, FailsInsteadOfCutting)
{
    RecordingAlertBox box;
    TCHAR path[16];
    EXPECT_TRUE(formatWideBounded(path, 16, u"%s/%s%d.tif", u"/tmp", u"pg", 3));
    EXPECT_EQ(std::u16string(path), u"/tmp/pg3.tif");
    // 15 units and the terminator fill the 16 exactly; one unit more fails and leaves an empty
    // string, not a cut path.
    EXPECT_TRUE(formatWideBounded(path, 16, u"%s", u"exactly 15 unit"));
    EXPECT_FALSE(formatWideBounded(path, 16, u"%s", u"exactly 16 units"));
    EXPECT_EQ(path[0], 0);
    // An unsupported or unfinished directive also fails here, where the ordinary form keeps it as
    // text.
    EXPECT_FALSE(formatWideBounded(path, 16, u"%q.tmp", 1));
    EXPECT_EQ(path[0], 0);
    EXPECT_FALSE(formatWideBounded(path, 16, u"name%"));

    // Beyond the 511-unit cap of the ordinary form.
    std::u16string longName(900, u'n');
    TCHAR big[1024];
    EXPECT_TRUE(formatWideBounded(big, 1024, u"/%s.tmp", longName.c_str()));
    // 1 for the slash, 900 for the name and 4 for ".tmp".
    EXPECT_EQ(TCharLength(big), 905u);
}
