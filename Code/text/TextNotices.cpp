/*
 * Maps each notice to a message key and delivers it to the installed hook, or else to the main
 * queue. Flags shared by all threads hold back repeats until BeginTextReadingRun clears them.
 */
#include "text/TextNotices.h"

#include "text/TextPieces.h"

#include "platform/Messages.h"

#include <atomic>

namespace {

std::atomic<bool> Shown[kTextNoticeKinds];
std::atomic<TextNoticeHook> Hook{nullptr};

}  // namespace

const char* TextNoticeKey(TextNotice notice)
{
    switch (notice) {
    case TextNotice::Memory: return "ER_memrdtx";
    case TextNotice::LanguageMissing: return "ER_ocrlang";
    case TextNotice::NoLanguage: return "ER_ocrnolang";
    case TextNotice::KitFailed: return "ER_ocrstart";
    }
    return "ER_ocrstart";
}

void ShowTextNoticeOnce(TextNotice notice)
{
    // Exchange tests and sets in one step, so when two threads raise the same notice only one goes
    // on.
    if (Shown[int(notice)].exchange(true))
        return;
    if (const TextNoticeHook hook = Hook.load())
        hook(TextNoticeKey(notice));
    else
        reportMessageOnMainQueue(nullptr, TextNoticeKey(notice), false);
}

void SetTextNoticeHook(TextNoticeHook hook)
{
    Hook = hook;
}

void BeginTextReadingRun()
{
    for (std::atomic<bool>& shown : Shown)
        shown = false;
}
