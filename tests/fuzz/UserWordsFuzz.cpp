// libFuzzer program for the user's own word list of the spelling correction: the input is the
// list file, read into the dictionary of the English spelling, each word looked up and rated as
// the spelling cost does, a word added and one deleted, and the list saved to the user's copy and
// read back from it.
#include "Quenz/Heapmem.h"
#include "Quenz/config.h"
#include "text/Spell.h"
#include "text/SpellCost.h"
#include "text/Userdict.h"

#include "FuzzSupport.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const bool ready = [] {
        FuzzScratchFolder();
        quenz::SetEngineDataRoot(VT_RESOURCE_DIR "/Quenz");
        // The word letters are the language's: without them no word of the list is one.
        return quenz::HeapInit() && !InitSpelling("English");
    }();
    if (!ready)
        std::abort();
    FreeUserDict();
    const std::u16string path = WriteFuzzFile("dict.txt", data, size);
    if (!LoadUserDictFrom(WideToUtf8(path.c_str()).c_str())) {
        char word[kUserDictWordChars + 1];
        const int32_t count = GetUserDictCount();
        for (int32_t i = 0; i < std::min(count, 64); ++i) {
            GetUserDictWord(word, sizeof word, i);
            // Every word of the list is in it as it is written.
            if (!IsInUserDict(word, kShapeLower) || !IsInUserDict(word, kShapeCapitalised))
                std::abort();
            IsInUserDict(word, i % 5);
            SpellingCost(word, i % 2 ? kReadText : kReadLyrics);
            word[0] = char(word[0] ^ 0x20);
            FindUserDictWord(word, true);
        }
        bool added = false;
        AddUserDictWord("Fuzzwort", added);
        if (count > 0) {
            GetUserDictWord(word, sizeof word, count / 2);
            DeleteUserDictWord(word);
        }
        // The saved list reads back whole (exact doubles may go).
        std::vector<std::string> saved;
        for (int32_t i = 0; i < std::min(GetUserDictCount(), 64); ++i) {
            GetUserDictWord(word, sizeof word, i);
            saved.push_back(word);
        }
        if (!SaveUserDict()) {
            if (LoadUserDict())
                std::abort();
            for (const std::string& w : saved)
                if (!IsInUserDict(w.c_str(), kShapeLower))
                    std::abort();
        }
    }
    FreeUserDict();
    return 0;
}
