/*
 * Checks the text item codec, the lookups between style menu items and text kinds, and the line
 * that describes a text's MIDI effect. The codec tests decode stored codes into an edit field plus
 * style flags, then encode both again and expect the stored codes back. The effect tests build
 * their expected lines from the message table and the tempo word table, so new wording or tempo
 * values there do not break them.
 */
#include "editor/TextItemEdit.h"
#include "platform/Messages.h"
#include "score/InstrumentDictionary.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string Msg(const char* key)
{
    TCHAR buffer[256] = {};
    getMessage(key, buffer, 256);
    return buffer;
}

std::u16string Effect(bool staffGroup, int32_t kind, const std::u16string& text)
{
    TCHAR line[256] = {};
    // gtest's ASSERT macros cannot be used in a function that returns a value, so a refused call
    // is recorded here and the test goes on with the zeroed buffer's content.
    EXPECT_TRUE(DescribeMidiEffect(staffGroup, kind, text.c_str(), line));
    return line;
}

TEST(TextItemCodec, LeadingStyleRunOpensAsFlags)
{
    const char16_t stored[] = {126, 13, 17, u'A', u'b', 0};
    TextStyleFlags flags;
    // Set beforehand to show that decoding also clears a flag whose code is not in the leading
    // run.
    flags.italic = true;
    EXPECT_EQ(DecodeTextForEditing(stored, &flags), u"Ab");
    EXPECT_TRUE(flags.hide);
    EXPECT_TRUE(flags.bold);
    EXPECT_TRUE(flags.underline);
    EXPECT_FALSE(flags.italic);
    EXPECT_EQ(EncodeEditedText(u"Ab", flags), std::u16string(stored));
}

TEST(TextItemCodec, NoteSymbolsRoundTripInAnyCase)
{
    const char16_t stored[] = {4, u' ', u'=', u' ', u'9', u'6', 0};
    TextStyleFlags flags;
    EXPECT_EQ(DecodeTextForEditing(stored, &flags), u"<Quarter> = 96");
    EXPECT_EQ(EncodeEditedText(u"<Quarter> = 96", flags), std::u16string(stored));
    EXPECT_EQ(EncodeEditedText(u"<quarter> = 96", flags), std::u16string(stored));
    // Neighbouring symbols become neighbouring codes, with nothing put between them.
    EXPECT_EQ(EncodeEditedText(u"<Eighth><Dotted>", flags), (std::u16string{3, 7}));
    // A `<` that opens no complete symbol name stays ordinary text.
    EXPECT_EQ(EncodeEditedText(u"a < b <Quart", flags), u"a < b <Quart");
    EXPECT_EQ(EncodeEditedText(u"50%", flags), u"50%");
}

TEST(TextItemCodec, LongTextWithBoldKeepsItsFirst158)
{
    const std::u16string typed(200, u'x');
    TextStyleFlags flags;
    flags.bold = true;
    const std::u16string stored = EncodeEditedText(typed.c_str(), flags);
    // The bold code takes the first place and 158 typed characters follow, 159 in all; the last 42
    // of the 200 are dropped.
    ASSERT_EQ(stored.size(), 159u);
    EXPECT_EQ(stored[0], 13);
    EXPECT_EQ(stored.substr(1), typed.substr(0, 158));
}

TEST(TextItemCodec, TildeInsideTheTextSurvivesAnUnchangedEdit)
{
    // The same character 126 that means hide in a leading run is plain text here, because letters
    // come before it.
    const char16_t stored[] = {13, u'F', u'i', u'n', u'e', u'~', u'x', 0};
    TextStyleFlags flags;
    const std::u16string field = DecodeTextForEditing(stored, &flags);
    EXPECT_EQ(field, u"Fine~x");
    EXPECT_FALSE(flags.hide);
    EXPECT_EQ(EncodeEditedText(field.c_str(), flags), std::u16string(stored));
}

TEST(TextItemStyles, MenuLookups)
{
    EXPECT_EQ(StyleItemTextKind(0), 21);
    EXPECT_EQ(StyleItemTextKind(8), 12);
    EXPECT_EQ(StyleItemTextKind(9), 0);
    EXPECT_EQ(StyleItemTextKind(10), 5);
    EXPECT_EQ(StyleItemTextKind(15), 17);
    EXPECT_EQ(StyleItemTextKind(16), 0);
    EXPECT_EQ(TextKindOfStyleItem(false, 1), 25);
    EXPECT_EQ(TextKindOfStyleItem(true, 9), 0);
    // These kinds have no menu item and fall back to 0, which is also a valid item index, so a 0
    // alone does not prove a match.
    for (int kind : {2, 3, 11, 26, 200}) EXPECT_EQ(StyleItemOfTextKind(kind), 0) << kind;
    EXPECT_EQ(StyleItemOfTextKind(12), 8);
    // Kind 17 stands at index 15 above but comes back as 5, its place counted from index 10.
    EXPECT_EQ(StyleItemOfTextKind(17), 5);
}

int32_t TempoWordValue(const char16_t* word)
{
    for (const TempoWord& w : TempoWordTable)
        if (std::u16string(w.text) == word) return w.value;
    ADD_FAILURE() << "no such tempo word";
    return 0;
}

std::u16string Num(int32_t value)
{
    // Digits and the minus sign are ASCII, so widening char by char gives correct UTF-16.
    const std::string s = std::to_string(value);
    return std::u16string(s.begin(), s.end());
}

struct EffectCase {
    bool staffGroup;
    int32_t kind;
    std::u16string text;
    std::u16string expected;
};

TEST(MidiEffectLine, Table)
{
    const char16_t quarter96[] = {u'<', u'Q', u'u', u'a', u'r', u't', u'e', u'r', u'>', u'=', u'9', u'6', 0};
    // The kind chooses the sort of line and the text then refines it. For kind 12 the numbers in
    // "1, 2" are listed with the message table's separator, while "last" has no number and leaves
    // the bare prefix. Kind 10 ignores case, as "FINE" shows.
    const EffectCase cases[] = {
        {true, 21, u"pp", Msg("MIDIEFFECT_VELOCITY") + Num(TempoWordValue(u"pp")) + Msg("MIDIEFFECT_PERCENT")},
        {true, 21, u"sf", Msg("MIDIEFFECT_MARKER")},
        {true, 23, quarter96, Msg("MIDIEFFECT_TEMPO") + u"96" + Msg("MIDIEFFECT_QPM")},
        {true, 10, u"", Msg("MIDIEFFECT_SEGNO")},
        {true, 10, u"FINE", Msg("MIDIEFFECT_SEGNOFINE")},
        {true, 10, u"D.S. al fine", Msg("MIDIEFFECT_GOTOSEGNOFINE")},
        {true, 10, u"D.S. al coda", Msg("MIDIEFFECT_GOTOSEGNOTHENCODA")},
        {true, 10, u"D.S.", Msg("MIDIEFFECT_GOTOSEGNO")},
        {true, 9, u"Photo", Msg("MIDIEFFECT_GOTOCODA")},
        {true, 9, u"Coda", Msg("MIDIEFFECT_CODA")},
        {true, 12, u"1, 2", Msg("MIDIEFFECT_REPEATENDING") + u"1" + Msg("MGS_commaspace") + u"2"},
        {true, 12, u"last", Msg("MIDIEFFECT_REPEATENDING")},
        {true, 1, u"la", Msg("MIDIEFFECT_LYRIC")},
        {true, 4, u"A", Msg("MIDIEFFECT_MARKER")},
        {false, 5, u"Sonata", Msg("MIDIEFFECT_TITLE")},
        {false, 8, u"(c)", Msg("MIDIEFFECT_COPYRIGHT")},
        {false, 25, u"x", Msg("MIDIEFFECT_TEXT")},
        {false, 11, u"x", Msg("MIDIEFFECT_NONE")},
    };
    for (const EffectCase& c : cases)
        EXPECT_EQ(Effect(c.staffGroup, c.kind, c.text), c.expected) << c.kind;
}

TEST(MidiEffectLine, AllegroGivesTheWordsTempo)
{
    int code = 0;
    int32_t value = 0;
    // The expected tempo is taken from this lookup, so the description and the word table must
    // agree on the value.
    ASSERT_TRUE(FindTempoWord(u"Allegro", &code, &value));
    ASSERT_EQ(code, 6);
    EXPECT_EQ(Effect(true, 23, u"Allegro"), Msg("MIDIEFFECT_TEMPO") + Num(value) + Msg("MIDIEFFECT_QPM"));
}

} // namespace
