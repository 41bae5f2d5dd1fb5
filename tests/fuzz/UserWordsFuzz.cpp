// libFuzzer program for the user's own word list of the spelling correction: the input is the
// list file, read into the dictionary, each word looked up as the spelling cost does, a word added
// and one deleted, and the list saved to the user's copy and read back from it.
#include "Quenz/Heapmem.h"
#include "text/Userdict.h"

#include "FuzzSupport.h"

#include <algorithm>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const bool heap = quenz::HeapInit();
    if (!heap)
        std::abort();
    const std::u16string path = WriteFuzzFile("dict.txt", data, size);
    if (!LoadUserDictFrom(WideToUtf8(path.c_str()).c_str())) {
        char word[kUserDictWordChars + 1];
        const int32_t count = GetUserDictCount();
        for (int32_t i = 0; i < std::min(count, 64); ++i) {
            GetUserDictWord(word, sizeof word, i);
            if (FindUserDictWord(word, false) < 0)
                std::abort();   // every word of the list is found again
            IsInUserDict(word, i % 5);
            word[0] = char(word[0] ^ 0x20);
            FindUserDictWord(word, true);
        }
        bool added = false;
        AddUserDictWord("Fuzzwort", added);
        if (count > 0) {
            GetUserDictWord(word, sizeof word, count / 2);
            DeleteUserDictWord(word);
        }
        const int32_t saved = GetUserDictCount();
        if (!SaveUserDict()) {
            if (LoadUserDict() || GetUserDictCount() != saved)
                std::abort();   // the saved list reads back whole
        }
    }
    FreeUserDict();
    quenz::HeapReset(0);
    return 0;
}
