// The engine text reader's user dictionary: a sorted list of words kept on the engine heap,
// searched with case folding. It is read from and saved to the user's own copy in the data folder
// ("Tolvereth/Quenz/User/dict.txt"), which the first load seeds from the shipped "dict.txt".
#pragma once
#include <cstdint>
#include <cstdio>

constexpr int32_t kUserDictWordChars = 31;

// Null on success; "Xudicinit" when a block cannot be had, "Xmemudic" when a block cannot grow,
// "Xudicfile" when the file reports a read error. No file at all gives an empty dictionary.
const char* LoadUserDict();
const char* LoadUserDictFrom(const char* path);
const char* ReadUserDictWords(FILE* file);
const char* AddUserDictWord(const char* word, bool& added);
int32_t DeleteUserDictWord(const char* word);
// Writes a new file beside the user's copy and renames it over; "Xsavudict" when any step fails
// (the old copy then stays as it was).
const char* SaveUserDict();
void FreeUserDict();

int32_t GetUserDictCount();
void GetUserDictWord(char* dst, int32_t size, int32_t i);
int32_t FindUserDictWord(const char* word, bool nearest);
bool UserDictContains(const char* word);
// The dictionary test of the spelling cost; shape is the word's shape class (0 to 4).
bool IsInUserDict(const char* word, int32_t shape);

// The user's copy (UTF-8 path) and the shipped seed.
const char* GetUserDictCopyPath();
void FoldCaseString(const char* text, char* out, int32_t size);
int32_t CommonPrefixLength(const char* a, const char* b);
