/*
 * Turns a numeric text id into a fixed English text in the caller's buffer. GetBuiltInText asks
 * FixedText first, which answers the two reserved ids and searches the table of id groups, and
 * then tries the language names, whose 8-bit text is widened before the copy. Both kinds reach the
 * buffer through CopyOut, which cuts and terminates them; an id found in neither place leaves the
 * buffer empty.
 */
#include "score/BuiltInTexts.h"

#include <cstring>

namespace {

const char16_t* const StaffTextStyles[] = {u"Expression",   u"Technique",  u"Tempo",
                                           u"Lyrics",       u"Rehearsal Mark", u"Miscellaneous (Staff)",
                                           u"Coda",         u"Segno",      u"Repeat Ending"};

// A text begins at its hyphen, so the number of lines has to be put in front of it. The repeated
// entries must stay, because a text is found by its position: id 1161 is entry 5, the TAB staff.
const char16_t* const StaffKinds[] = {u"-line percussion staff", u"-line percussion staff", u"-line percussion staff",
                                      u"-line bass TAB staff",   u"-line staff",            u"-line TAB staff",
                                      u"-line staff",            u"-line staff",            u"-line staff"};

const char16_t* const PageTextStyles[] = {u"Title",    u"Subtitle",  u"Composer",
                                          u"Lyricist", u"Copyright", u"Miscellaneous (Page)"};

const char16_t* const PaperSizes[] = {
    u"Letter",        u"Tabloid (11 x 17)",       u"A5",         u"B5",
    u"A4",            u"B4",                      u"A3",         u"Band (5 x 7)",
    u"Statement (5.5 x 8.5)", u"Hymn (5.75 x 8.25)", u"Octavo (6.75 x 10.5)", u"Executive (7.25 x 10.5)",
    u"Quarto",        u"Concert (9 x 12)",        u"Folio (8.5 x 13)", u"Legal (8.5 x 14)",
    u"Part (9.5 x 12.5)", u"Part (10 x 13)"};

const char16_t* const NoteValueWords[] = {u"<32nd>", u"<16th>",  u"<Eighth>", u"<Quarter>",
                                          u"<Half>", u"<Whole>", u"<Dotted>"};

struct Group {
    int first;
    int count;
    const char16_t* const* texts;
};

// The first number is the id of entry 0. The count must match the length of its table, since
// nothing else bounds the index. Id 1275 falls in the range 1271 to 1288 and gives entry 4, A4.
const Group Groups[] = {
    {396, 9, StaffTextStyles}, {1156, 9, StaffKinds},     {1229, 6, PageTextStyles},
    {1271, 18, PaperSizes},    {1294, 7, NoteValueWords},
};

const char16_t* FixedText(int id)
{
    // These ids stand on either side of the note values, 1294 to 1300, and have no table entry.
    if (id == 1293 || id == 1301)
        return u"Reserved";
    for (const Group& g : Groups)
        if (id >= g.first && id < g.first + g.count)
            return g.texts[id - g.first];
    return nullptr;
}

void CopyOut(TCHAR* destination, const char16_t* text)
{
    // The caller's buffer must hold the text; nothing beyond 2,048 units is written back.
    int i = 0;
    // Stops after 2,047 units, so that the terminator still falls within the limit.
    for (; text[i] && i < BuiltInTextLimit - 1; ++i)
        destination[i] = text[i];
    destination[i] = 0;
}

} // namespace

// The position is the language index, so names must not be reordered or dropped; the last entries
// merely spell their own index, as _139 at 139. A name has at most 31 characters, since the 32nd
// byte is needed for its terminator.
const char OcrLanguageNames[OcrLanguageCount][32] = {
    "English", "German", "French", "Spanish", "Italian", "English (UK)", "Swedish", "Danish", "Norwegian",
    "Dutch", "Portuguese", "Brazilian", "Galician", "Icelandic", "Greek", "Czech", "Hungarian", "Polish",
    "Romanian", "Slovak", "Croatian", "Serbian", "Slovenian", "Luxemburgh", "Finnish", "Turkish", "Russian",
    "Byelorussian", "Ukrainian", "Macedonian", "Bulgarian", "Estonian", "Lithuanian", "Afrikaans", "Albanian",
    "Catalan", "Gaelic (Irish)", "Gaelic (Scottish)", "Basque", "Breton", "Corsican", "Frisian", "Nynorsk",
    "Indonesian", "Malay", "Swahili", "Tagalog", "Japanese", "Korean", "Simplified Chinese",
    "Traditional Chinese", "Quechua", "Aymara", "Faroese", "Friulan", "Greenlandic", "Haitian Creole",
    "Rhaeto-Roman", "Sardinian", "Kurdish", "Cebuano", "Bemba", "Chamorro", "Fijan", "Ganda", "Hani", "Ido",
    "Interlingua", "Kicongo", "Kinyarwanda", "Malagasy", "Maori", "Mayan", "Minangkabau", "Nahuatl", "Nyanja",
    "Rundi", "Samoan", "Shona", "Somali", "Sotho", "Sundanese", "Tahitian", "Tonga", "Tswana", "Wolof",
    "Xhosa", "Zapotec", "Javanese", "Pidgin Nigeria", "Occitan", "Manx", "Tok Pisin", "Bislama", "Hiligaynon",
    "Kapampangan", "Balinese", "Bikol", "Ilocano", "Madurese", "Waray", "No Language", "Serbian Latin",
    "Latin", "Latvian", "Hebrew", "CMC7", "E13B Optical", "OCR-A1 Alphanumeric", "OCR-A1 Eurobanking",
    "OCR-A1 Numeric", "OCR-B1 Alphanumeric", "OCR-B1 Eurobanking", "OCR-B1 Numeric", "Numeric", "Esperanto",
    "Maltese", "Zulu", "Afaan", "Asturian", "Azeri (Latin)", "Luba", "Papiamento", "Tatar (Latin)",
    "Turkmen (Latin)", "Welsh", "Arabic", "Farsi", "Mexican", "Bosnian (Latin)", "Bosnian (Cyrillic)",
    "Moldovan", "German (Switzerland)", "Tetum", "Kazakh (Cyrillic)", "Mongolian (Cyrillic)", "Uzbek (Latin)",
    "Vietnamese", "Thai",
    "_139", "_140", "_141", "_142", "_143", "_144", "_145", "_146", "_147", "_148", "_149", "_150", "_151",
    "_152", "_153"};

void GetBuiltInText(TCHAR* destination, int id)
{
    if (!destination)
        return;
    if (const char16_t* text = FixedText(id)) {
        CopyOut(destination, text);
        return;
    }
    // Language ids run from 800 to 953; 826 gives index 26, Russian.
    if (id >= OcrLanguageTextBase && id < OcrLanguageTextBase + OcrLanguageCount) {
        CopyOut(destination, NarrowToWide(OcrLanguageNames[id - OcrLanguageTextBase]));
        return;
    }
    destination[0] = 0;
}
