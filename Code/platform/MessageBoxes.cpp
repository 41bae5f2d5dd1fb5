// Reports to the user by key or by text, shown through the installed alert box on the main thread.
#include "platform/AlertBox.h"
#include "platform/Messages.h"
#include "platform/MouseClicks.h"
#include "platform/Tasks.h"
#include "platform/WideFormat.h"
#include "platform/WindowSystem.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <future>
#include <string>

bool PendingErrorFlag = false;
TCHAR PendingErrorText[512] = {};

namespace {

constexpr int kMessageCapacity = 512;
constexpr int kStyleMessage = int(AlertNote) | AlertOK;                  // 64
constexpr int kStyleError = int(AlertCritical) | AlertOK;                // 16
constexpr int kStyleQuestion = int(AlertInformational) | AlertYesNo;      // 36

std::atomic<AlertBoxImplementation*> InstalledAlertBox{nullptr};


// The press that led here must not go on as a drag behind the box.
void ShowBox(const TCHAR* text, const char* titleKey, int style)
{
    CancelMouseTracking();
    TCHAR title[kMessageCapacity];
    getMessage(titleKey, title, kMessageCapacity);
    RunAlertBox(text, title, style);
}

// A box about one file names it: the path in quotes on a line of its own, then the text (which
// keeps its explanation after the blank line).
std::u16string FileNamedText(const TCHAR* path, const TCHAR* text)
{
    std::u16string named = u"\u201C";
    named += path ? path : u"";
    named += u"\u201D\n";
    named += text ? text : u"";
    return named;
}

// The key's text with the arguments put in, under the file's name when there is one.
void ShowKeyText(const TCHAR* path, const char* key, va_list args)
{
    if (!IsMainTask())
        return;
    TCHAR format[kMessageCapacity];
    getMessage(key, format, kMessageCapacity);
    TCHAR text[kMessageCapacity];
    formatWideList(text, kMessageCapacity, format, args);
    ShowBox(path ? FileNamedText(path, text).c_str() : text, "MGS_message", kStyleMessage);
}

} // namespace

// ---- The alert box ----------------------------------------------------------------------------

AlertBoxImplementation* InstallAlertBox(AlertBoxImplementation* implementation)
{
    return InstalledAlertBox.exchange(implementation);
}

int RunAlertBox(const TCHAR* message, const TCHAR* title, int style, const TCHAR* firstButton,
                const TCHAR* secondButton)
{
    if (AlertBoxImplementation* box = InstalledAlertBox.load())
        return box->RunAlertBox(message, title, style, firstButton, secondButton);
    // No window system: the text is not lost, and the answer is the one that changes nothing.
    std::fprintf(stderr, "%s: %s\n", WideToUtf8(title).c_str(), WideToUtf8(message).c_str());
    switch (style & 0x0F) {
    case AlertOKCancel:
    case AlertYesNoCancel: return AlertAnswerCancel;
    case AlertYesNo: return AlertAnswerNo;
    default: return AlertAnswerOK;
    }
}

void BringApplicationToFront()
{
    if (AlertBoxImplementation* box = InstalledAlertBox.load())
        box->BringApplicationToFront();
}

void SplitAlertText(const TCHAR* text, std::u16string& message, std::u16string& informative)
{
    std::u16string all = text ? text : u"";
    std::size_t blank = all.find(u"\n\n");
    if (blank == std::u16string::npos) {
        message = all;
        informative.clear();
        return;
    }
    message = all.substr(0, blank);
    // The explanation stands on its own: no blank lines or spaces around it.
    const char16_t* const space = u" \t\n\r\v\f";
    const std::size_t first = all.find_first_not_of(space, blank);
    informative = first == std::u16string::npos ? std::u16string()
                                                : all.substr(first, all.find_last_not_of(space) + 1 - first);
}

// ---- Reports ----------------------------------------------------------------------------------

void reportMessage(void*, const char* key, ...)
{
    va_list args;
    va_start(args, key);
    ShowKeyText(nullptr, key, args);
    va_end(args);
}

void reportMessageText(void*, const TCHAR* text)
{
    if (!IsMainTask())
        return;
    ShowBox(text, "MGS_message", kStyleMessage);
}

void reportErrorText(void*, const TCHAR* text, int)
{
    if (!IsMainTask())
        return;
    ShowBox(text, "MGS_error", kStyleError);
}

// A question is asked by the program under its own name, as its main window is titled: an
// "Error" above an ordinary question would tell the user something had gone wrong.
int askErrorQuestion(const TCHAR* text, int)
{
    if (!IsMainTask())
        return 2;
    BringApplicationToFront();
    CancelMouseTracking();
    TCHAR title[kMessageCapacity];
    getMessage("WT_ZQX_D", title, kMessageCapacity);
    return RunAlertBox(text, title, kStyleQuestion) == AlertAnswerYes ? 1 : 2;
}

// ---- Reports about a file ---------------------------------------------------------------------

void reportFileMessage(const TCHAR* path, const char* key, ...)
{
    va_list args;
    va_start(args, key);
    ShowKeyText(path ? path : u"", key, args);
    va_end(args);
}

void reportFileErrorText(const TCHAR* path, const TCHAR* text)
{
    if (!IsMainTask())
        return;
    ShowBox(FileNamedText(path, text).c_str(), "MGS_error", kStyleError);
}

void reportMessageOnMainQueue(void* owner, const char* key, bool alreadyOnMain)
{
    // A caller on the main thread that says otherwise would wait for itself for ever.
    if (alreadyOnMain || IsMainTask()) {
        reportMessage(owner, key);
        return;
    }
    std::promise<void> shown;
    std::future<void> done = shown.get_future();
    Windows().RunOnMainThread([owner, key, &shown] {
        reportMessage(owner, key);
        shown.set_value();
    });
    done.wait();
}

void ShowPendingError()
{
    if (!PendingErrorFlag)
        return;
    PendingErrorFlag = false;
    reportErrorText(nullptr, PendingErrorText, 0);
}
