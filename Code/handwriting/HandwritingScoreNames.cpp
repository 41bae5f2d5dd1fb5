/*
 * Decides which names a saved score may carry and makes up new ones. A typed name is checked
 * character by character and, on request, against the saved scores. A new name is a stem plus the
 * first count that is free among the names the caller passes in; the saved list is not consulted
 * there. The untitled counter lives in the settings: the chooser only reports the count it used,
 * and stepping back is a separate call.
 */
#include "handwriting/HandwritingScoreNames.h"

#include "handwriting/HandwritingDocuments.h"
#include "handwriting/QuiverelState.h"

#include <string_view>

namespace {

constexpr std::u16string_view kNamePunctuation = u" !#$%&'()+,-.;=@[]^_{}";
constexpr std::u16string_view kNoFileName = u"ZV_NO_FILE_NAME";

bool startsWithNoCase(const std::u16string& text, const std::u16string& prefix)
{
    return text.size() >= prefix.size() &&
           CompareTextNoCaseN(text.c_str(), prefix.c_str(), static_cast<int>(prefix.size())) == 0;
}

bool equalNoCase(const std::u16string& a, const std::u16string& b) { return CompareTextNoCase(a.c_str(), b.c_str()) == 0; }

// The number written after the base in a name, -1 when the rest is not a number.
int64_t numberAfter(const std::u16string& name, size_t at)
{
    // Nine digits at most, so the value also fits the int32_t count chooseScoreName hands back; an
    // empty rest or a longer run counts as no number.
    if (at >= name.size() || name.size() - at > 9)
        return -1;
    int64_t n = 0;
    for (size_t i = at; i < name.size(); ++i) {
        if (name[i] < u'0' || name[i] > u'9')
            return -1;
        n = n * 10 + (name[i] - u'0');
    }
    return n;
}

}   // namespace

bool isLetterOrDigit(uint32_t c) { return CharHasType(c, 0x500) != 0; }

bool isValidScoreName(const TCHAR* text, bool unique, bool allowCurrent)
{
    // The length is measured in UTF-8 bytes, so accented letters use it up faster than ASCII ones.
    if (!text || !text[0] || text[0] == u'.' || WideToUtf8(text).size() >= kScoreNameBytes)
        return false;
    for (const TCHAR* c = text; *c; ++c)
        if (!isLetterOrDigit(*c) && kNamePunctuation.find(*c) == std::u16string_view::npos)
            return false;
    if (!unique)
        return true;
    const TrackDocumentHead* current = currentHandwritingScore();
    for (int32_t i = 0; i < savedScoreCount(); ++i) {
        const TrackDocumentHead* entry = savedScoreAt(i);
        // Case is ignored, so "etude" is refused beside "Etude". The current score is told by its
        // pointer, not its name.
        if (entry && CompareTextNoCase(entry->name, text) == 0 && !(allowCurrent && entry == current))
            return false;
    }
    return true;
}

std::u16string chooseScoreName(const std::vector<std::u16string>& names, const TCHAR* path, const TCHAR* base,
                               int32_t* number)
{
    std::u16string stem = base && base[0] ? base : kDefaultScoreBase;
    bool fromFile = false;
    int64_t k = 1;
    if (path && path[0]) {
        std::u16string leaf(path);
        if (const size_t slash = leaf.rfind(u'/'); slash != std::u16string::npos)
            leaf.erase(0, slash + 1);
        if (leaf != kNoFileName) {
            fromFile = true;
            if (const size_t dot = leaf.rfind(u'.'); dot != std::u16string::npos)
                leaf.erase(dot);
            // A leaf such as ".mid" is empty once the extension is cut; the base then stays as the
            // stem.
            if (!leaf.empty()) {
                stem = leaf;
                if (stem.back() != u' ')
                    stem += u' ';
            }
            // A number before the final space is where counting goes on from.
            size_t digits = stem.size() - 1;
            while (digits > 0 && stem[digits - 1] >= u'0' && stem[digits - 1] <= u'9')
                --digits;
            if (digits < stem.size() - 1) {
                // "Etude 7" and "Etude7" both give count 7 and stem "Etude ". A number of 0, or
                // one over nine digits, starts the count at 1.
                k = numberAfter(stem.substr(0, stem.size() - 1), digits);
                stem.erase(digits);
                if (stem.empty() || stem.back() != u' ')
                    stem += u' ';
                if (k < 1)
                    k = 1;
            }
        }
    }
    const std::u16string bare = stem.substr(0, stem.size() - 1);
    const auto taken = [&](int64_t n) {
        for (const std::u16string& name : names) {
            if (startsWithNoCase(name, stem) && numberAfter(name, stem.size()) == n)
                return true;
            // The first import carries no number, so a plain "Etude" occupies count 1 and the next
            // one becomes "Etude 2".
            if (n == 1 && fromFile && equalNoCase(name, bare))
                return true;
        }
        return false;
    };
    while (taken(k))
        ++k;
    if (number)
        *number = static_cast<int32_t>(k);
    return fromFile && k == 1 ? bare : stem + std::u16string(Utf8ToWide(std::to_string(k).c_str()));
}

void releaseUntitledNumber(const TCHAR* currentName)
{
    if (!currentName)
        return;
    const std::u16string last =
        std::u16string(kDefaultScoreBase) + Utf8ToWide(std::to_string(HandSettings().untitledCounter - 1).c_str());
    // With the counter at 5, only a current name of exactly "Quiverel Score 4" takes it back to 4.
    if (last == currentName)
        --HandSettings().untitledCounter;
}
