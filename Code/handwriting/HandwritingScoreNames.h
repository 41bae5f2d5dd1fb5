// The names of saved handwriting scores: which names a user may give (a name is a file name in the
// score library, so it never leaves it), the default names counted up ("Quiverel Score 2") and
// the names of imported files counted on from their own number ("Etude 8").
#pragma once

#include "platform/TChar.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr const char16_t* kDefaultScoreBase = u"Quiverel Score ";
constexpr std::size_t kScoreNameBytes = 1024;

bool isLetterOrDigit(uint32_t c);
// Letters, digits, space and ! # $ % & ' ( ) + , - . ; = @ [ ] ^ _ { } only; not empty, not from a
// full stop, under 1,024 bytes. With `unique`, no entry of that name unless it is the current one
// and `allowCurrent` is set.
bool isValidScoreName(const TCHAR* text, bool unique, bool allowCurrent);

// The name a new entry gets among the names given: the default base (or `base`) counted from 1,
// or the file name of `path` counted on from its trailing number. `number` receives the count
// used, from which the untitled counter goes on.
std::u16string chooseScoreName(const std::vector<std::u16string>& names, const TCHAR* path, const TCHAR* base,
                               int32_t* number);
// The untitled counter steps back when the current name is the last default name given.
void releaseUntitledNumber(const TCHAR* currentName);
