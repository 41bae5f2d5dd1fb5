/*
 * Finds which recognition languages have a data file on this machine and turns them into a sorted
 * list for choosing one. FindInstalledOcrLanguages marks a flag array by language number,
 * BuildLanguageList makes named entries from the marked ones, and LanguageItemOf and
 * ChooseLanguageItem translate between a list position and a language number. Filtering and
 * sorting make those two numbers differ, so a position is only meaningful with the list it came
 * from.
 */
#include "editor/TextTypesDialog.h"

#include "text/OcrLanguages.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>

namespace {

// The position is the language number, shared with the installed flags and OcrLanguageCode; moving
// a name would attach it to another language's data file.
const char* const LanguageNames[OcrLanguageCount] = {
    "English", "German", "French", "Spanish", "Italian", "English (UK)", "Swedish", "Danish", "Norwegian",
    "Dutch", "Portuguese", "Brazilian", "Galician", "Icelandic", "Greek", "Czech", "Hungarian", "Polish",
    "Romanian", "Slovak", "Croatian", "Serbian", "Slovenian", "Luxemburgh", "Finnish", "Turkish", "Russian",
    "Byelorussian", "Ukrainian", "Macedonian", "Bulgarian", "Estonian", "Lithuanian", "Afrikaans",
    "Albanian", "Catalan", "Gaelic (Irish)", "Gaelic (Scottish)", "Basque", "Breton", "Corsican",
    "Frisian", "Nynorsk", "Indonesian", "Malay", "Swahili", "Tagalog", "Japanese", "Korean",
    "Simplified Chinese", "Traditional Chinese", "Quechua", "Aymara", "Faroese", "Friulan", "Greenlandic",
    "Haitian Creole", "Rhaeto-Roman", "Sardinian", "Kurdish", "Cebuano", "Bemba", "Chamorro", "Fijan",
    "Ganda", "Hani", "Ido", "Interlingua", "Kicongo", "Kinyarwanda", "Malagasy", "Maori", "Mayan",
    "Minangkabau", "Nahuatl", "Nyanja", "Rundi", "Samoan", "Shona", "Somali", "Sotho", "Sundanese",
    "Tahitian", "Tonga", "Tswana", "Wolof", "Xhosa", "Zapotec", "Javanese", "Pidgin Nigeria", "Occitan",
    "Manx", "Tok Pisin", "Bislama", "Hiligaynon", "Kapampangan", "Balinese", "Bikol", "Ilocano",
    "Madurese", "Waray", "No Language", "Serbian Latin", "Latin", "Latvian", "Hebrew", "CMC7",
    "E13B Optical", "OCR-A1 Alphanumeric", "OCR-A1 Eurobanking", "OCR-A1 Numeric", "OCR-B1 Alphanumeric",
    "OCR-B1 Eurobanking", "OCR-B1 Numeric", "Numeric", "Esperanto", "Maltese", "Zulu", "Afaan", "Asturian",
    "Azeri (Latin)", "Luba", "Papiamento", "Tatar (Latin)", "Turkmen (Latin)", "Welsh", "Arabic", "Farsi",
    "Mexican", "Bosnian (Latin)", "Bosnian (Cyrillic)", "Moldovan", "German (Switzerland)", "Tetum",
    "Kazakh (Cyrillic)", "Mongolian (Cyrillic)", "Uzbek (Latin)", "Vietnamese",
};

}   // namespace

// All zero at the start, so a list built from it is empty until a search has filled it.
std::uint8_t InstalledOcrLanguages[OcrLanguageCount] = {};

void FindInstalledOcrLanguages(const std::string& tessdataFolder, std::uint8_t installed[OcrLanguageCount])
{
    // Earlier marks are cleared first, so a language whose file has gone doesn't stay listed.
    std::fill(installed, installed + OcrLanguageCount, std::uint8_t{0});
    // With an error code the file test doesn't throw on a file system error: a missing or
    // unreadable folder just leaves its languages unmarked.
    std::error_code error;
    // Both limits are needed, one for the flag array and one for the table of codes, as the two
    // counts are separate constants.
    for (int language = 0; language < OcrLanguageCount && language < kOcrLanguages; ++language) {
        const char* code = OcrLanguageCode(language);
        if (!code)
            continue;
        // The file is named after the code: a code of eng would look for eng.traineddata.
        const std::filesystem::path file = std::filesystem::path(tessdataFolder) / (std::string(code) + ".traineddata");
        if (std::filesystem::is_regular_file(file, error))
            installed[language] = 1;
    }
}

std::string DefaultTessdataFolder()
{
    // An environment variable that is set but empty is treated as unset.
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix)
        return prefix;
    return "/usr/share/tesseract-ocr/5/tessdata";
}

const char* OcrLanguageName(int language)
{
    return language >= 0 && language < OcrLanguageCount ? LanguageNames[language] : nullptr;
}

std::vector<LanguageEntry> BuildLanguageList(const std::uint8_t installed[OcrLanguageCount])
{
    std::vector<LanguageEntry> list;
    for (int language = 0; language < OcrLanguageCount; ++language) {
        if (!installed[language])
            continue;
        std::u16string name;
        // Names are cut at 64 characters and widened one byte at a time.
        for (const char* c = LanguageNames[language]; *c && name.size() < 64; ++c)
            name.push_back(static_cast<unsigned char>(*c));   // the names are plain ASCII
        list.push_back({std::move(name), language});
    }
    // A bubble sort keeps entries of equal name in table order.
    for (bool swapped = true; swapped;) {
        swapped = false;
        // Adding to i, and not subtracting from the size, keeps an empty list from wrapping the
        // unsigned bound.
        for (std::size_t i = 0; i + 1 < list.size(); ++i) {
            if (CompareText(list[i].name.c_str(), list[i + 1].name.c_str()) > 0) {
                std::swap(list[i], list[i + 1]);
                swapped = true;
            }
        }
    }
    return list;
}

int LanguageItemOf(const std::vector<LanguageEntry>& list, std::int32_t language)
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].language == language)
            return static_cast<int>(i);
    // A language that isn't installed has no entry and ends here.
    return -1;
}

void ChooseLanguageItem(const std::vector<LanguageEntry>& list, int index, std::int32_t& language)
{
    // An index outside the list, including the -1 that LanguageItemOf gives, leaves the chosen
    // language as it was.
    if (index >= 0 && static_cast<std::size_t>(index) < list.size())
        language = list[index].language;
}
