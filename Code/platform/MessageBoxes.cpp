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
    if (!IsMainTask())
        return;
    TCHAR format[kMessageCapacity];
    getMessage(key, format, kMessageCapacity);
    TCHAR text[kMessageCapacity];
    va_list args;
    va_start(args, key);
    formatWideList(text, kMessageCapacity, format, args);
    va_end(args);
    ShowBox(text, "MGS_message", kStyleMessage);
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

int askErrorQuestion(const TCHAR* text, int)
{
    if (!IsMainTask())
        return 2;
    BringApplicationToFront();
    CancelMouseTracking();
    TCHAR title[kMessageCapacity];
    getMessage("MGS_error", title, kMessageCapacity);
    return RunAlertBox(text, title, kStyleQuestion) == AlertAnswerYes ? 1 : 2;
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
