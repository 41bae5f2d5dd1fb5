// The notices of text recognition: each shows at most once per reading run, handed to the main
// thread (the reading task shows nothing itself). Tests may catch them.
#pragma once

enum class TextNotice { Memory, LanguageMissing, NoLanguage, KitFailed };
constexpr int kTextNoticeKinds = 4;

// The message key of a notice: "ER_memrdtx", "ER_ocrlang", "ER_ocrnolang", "ER_ocrstart".
const char* TextNoticeKey(TextNotice notice);

// Shows the notice unless it was shown in this run already.
void ShowTextNoticeOnce(TextNotice notice);

// Where notices go (null restores the main thread's message box).
using TextNoticeHook = void (*)(const char* key);
void SetTextNoticeHook(TextNoticeHook hook);
