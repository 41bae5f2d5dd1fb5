/*
 * Searches the texts among the drawn items of the shown page, going on page by page, and replaces
 * what it finds. One shared position links the calls: FindNextText leaves it on the hit,
 * ReplaceFoundText edits that item and moves the end behind the new text, and the next search
 * starts from that end. A replacement therefore needs a successful search before it; item -1 means
 * there is no hit. FindReplaceCommand combines the two for the dialog's buttons, whose window is
 * reached through the FindReplaceDialog calls.
 */
#include "FindReplace.h"
#include "Selection.h"
#include "TextItemEdit.h"
#include "UndoRing.h"
#include "platform/AlertBox.h"
#include "platform/Keys.h"
#include "platform/Messages.h"
#include "platform/Tasks.h"
#include "platform/WideFormat.h"
#include "platform/WindowHandles.h"
#include "platform/WindowLayer.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "render/PageDrawing.h"
#include "score/BuiltInTexts.h"
#include "score/EditRecords.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <memory>
#include <string>

FindReplacePositionRecord FindReplacePosition;
FindReplaceDialogCalls FindReplaceDialog;

namespace {

FindReplacePositionRecord& P = FindReplacePosition;

void SetReplaceEnabled(bool enabled)
{
    if (FindReplaceDialog.setReplaceEnabled) FindReplaceDialog.setReplaceEnabled(enabled);
}

std::u16string Message(const char* key)
{
    TCHAR buffer[512] = {};
    getMessage(key, buffer, 512);
    return buffer;
}

const uint8_t* SearchedItem(int32_t index, int32_t findStyle)
{
    const uint8_t* item = DrawnItemRecord(index);
    // Only class 7 items are texts. The kind is the upper five bits of the first byte: 0x1F gives
    // kind 3.
    if (!item || StreamItemClassOf(item[0]) != 7) return nullptr;
    return IsSearchedTextKind(findStyle, item[0] >> 3) ? item : nullptr;
}

// Owns the string taken from a record and frees it at the end of the scope. The pointer can be
// null, so callers test it first.
struct TextCopy {
    std::unique_ptr<TCHAR[]> text;
    explicit TextCopy(const uint8_t* item) : text(GetTextRecordString(item)) {}
};

void KeepDialogClearOf(const int32_t box[4])
{
    WindowBox frame, screen;
    // Without both dialog calls, or when the frame can't be had, the dialog stays where it is.
    if (!FindReplaceDialog.dialogFrame || !FindReplaceDialog.moveDialog || !FindReplaceDialog.dialogFrame(&frame, &screen))
        return;
    int32_t left = 0, top = 0;
    if (FindDialogPlaceOffBox(frame, box, screen, &left, &top)) FindReplaceDialog.moveDialog(left, top);
}

} // namespace

bool FindDialogPlaceOffBox(const WindowBox& dialog, const int32_t box[4], const WindowBox& screen, int32_t* left,
                           int32_t* top)
{
    // The box comes as left, right, top, bottom, not in the usual left, top, right, bottom order.
    const int32_t boxLeft = box[0], boxRight = box[1], boxTop = box[2], boxBottom = box[3];
    // The comparisons are strict, so a dialog that merely touches the box's edge does not cover
    // it.
    const bool covers = dialog.left < boxRight && boxLeft < dialog.right && dialog.top < boxBottom &&
                        boxTop < dialog.bottom;
    if (!covers) return false;
    *left = std::max(boxLeft, screen.left);
    // A dialog 300 wide for a box at 900 would end at 1200; on a screen ending at 1000 it goes to
    // 700.
    if (*left + dialog.Width() > screen.right) *left = screen.right - dialog.Width();
    *top = boxTop - dialog.Height();
    // The place above the box is preferred. With the box's top at 50 and a dialog 200 high that
    // would be -150, so on a screen starting at 0 it goes below instead.
    if (*top < screen.top) *top = boxBottom;
    return true;
}

void ResetFindReplacePosition()
{
    // The wrapped flag is left alone, since a search that finds item at -1 sets it anew.
    P.item = P.start = P.end = -1;
}

bool IsSearchedTextKind(int32_t findStyle, int32_t kind)
{
    if (findStyle == 0) return IsEditableTextKind(kind) || IsPageTextKind(kind);
    // Style 0 takes staff and page texts alike, 1 matches nothing, and from 2 on a single style
    // counts, so 2 is style item 0.
    return findStyle >= 2 && kind == StyleItemTextKind(findStyle - 2);
}

bool FindNextText(bool withWindow, int32_t findStyle, const TCHAR* findText, bool matchCase, bool wholeWords)
{
    // A new search begins at the first selected item. Starting at item 0 of page 1 covers the
    // whole score, so it counts as wrapped already and the user isn't asked to start again.
    if (P.item == -1) {
        P.item = std::max<int32_t>(0, FirstSelectedItem());
        P.end = 0;
        P.wrapped = CurrentScorePage == 1 && P.item == 0;
    }
    const int32_t startPage = CurrentScorePage;
    // Going on from the old end finds a second hit in the same text: after a hit at 3 to 6 the
    // search resumes at 6.
    P.start = P.end;
    bool reportEnd = false;
    const std::u16string pattern(findText);
    if (CurrentScorePage >= 1 && CurrentScorePage <= ScorePageCount) {
        for (;;) {
            for (int32_t i = std::max<int32_t>(P.item, 0); i < DrawnItemCount(); ++i) {
                const uint8_t* item = SearchedItem(i, findStyle);
                if (!item) continue;
                TextCopy copy(item);
                if (!copy.text) return false;
                const int32_t length = static_cast<int32_t>(TCharLength(copy.text.get()));
                int at = std::max<int32_t>(P.start, 0);
                bool found = false;
                // An empty pattern matches a whole text. Its end is then the length, so this test
                // sends the next search on to another item.
                if (at < length) {
                    found = pattern.empty() || FindTextInString(copy.text.get(), findText, matchCase, wholeWords, &at);
                }
                if (found) {
                    P.item = i;
                    if (pattern.empty()) {
                        P.start = 0;
                        P.end = length;
                    } else {
                        P.start = at;
                        P.end = at + static_cast<int32_t>(pattern.size());
                    }
                    if (withWindow) {
                        SetReplaceEnabled(true);
                        int32_t box[4] = {};
                        ScrollToItem(P.item, false, box);
                        QueueWindowRedraw(OutputWindow);
                        KeepDialogClearOf(box);
                    }
                    return true;
                }
                // The offset belonged to the first item looked at; later ones are searched from
                // their first character.
                P.start = P.end = 0;
            }
            // Without the window no question is asked and no page is restored: the search runs to
            // the last page and gives up there.
            if (!withWindow) {
                if (CurrentScorePage < ScorePageCount) {
                    ShowPage(CurrentScorePage + 1, false, true, false);
                    P.item = P.start = P.end = 0;
                    continue;
                }
                ResetFindReplacePosition();
                return false;
            }
            if (CurrentScorePage >= ScorePageCount && !P.wrapped) {
                // A question from a background task would have no one to answer it.
                if (!IsMainTask()) break;
                const std::u16string question = Message("MGS_FRnofoundstartagain");
                const std::u16string caption = Message("WT_ZQX_D");   // a question, not an error
                if (RunAlertBox(question.c_str(), caption.c_str(), 0x24) != AlertAnswerYes) break;
                P.wrapped = true;
                ShowPage(1, false, true, false);
                P.item = P.start = P.end = 0;
                continue;
            }
            if (CurrentScorePage < ScorePageCount) {
                ShowPage(CurrentScorePage + 1, false, true, false);
                P.item = P.start = P.end = 0;
                continue;
            }
            // Set only when the search really ran out. Answering no to the question leaves the
            // loop without it, so no message follows.
            reportEnd = true;
            break;
        }
    }
    if (withWindow) {
        if (CurrentScorePage != startPage) ShowPage(startPage, false, true, false);
        SetReplaceEnabled(false);
        if (reportEnd) reportMessage(nullptr, "MGS_FRnomorefound");
    }
    P.item = -1;
    P.start = P.end = 0;
    return false;
}

bool ReplaceFoundText(int32_t replaceStyle, const TCHAR* replaceText, bool saveUndo)
{
    const std::u16string replacement(replaceText);
    // An end of 0 means no text range is held, as after a failed search.
    if (replacement.size() > FindReplaceTextLimit || P.item == -1 || P.end == 0) return false;
    const uint8_t* found = DrawnItemRecord(P.item);
    if (!found) return false;
    TextCopy copy(found);
    if (!copy.text) return false;
    const int32_t oldKind = found[0] >> 3;
    std::u16string text(copy.text.get());
    // A style with an empty replacement changes only the kind and keeps the words. Without a
    // style, an empty replacement deletes the hit.
    if (!(replaceStyle >= 2 && replacement.empty())) {
        const size_t start = std::min<size_t>(std::max<int32_t>(P.start, 0), text.size());
        const size_t end = std::clamp<size_t>(P.end, start, text.size());
        text.replace(start, end - start, replacement);
        // The end goes behind the inserted text: a hit at 4 to 6 replaced by five characters ends
        // at 9. Otherwise replacing "a" with "aa" throughout would keep finding its own result.
        P.end = P.start + static_cast<int32_t>(replacement.size());
    }
    PickedItemIndex = P.item;
    PrepareEditRecord(false);
    if (const DrawnItemEntry* entry = DrawnItemAt(P.item)) CurrentItemStaff = entry->row;
    if (!text.empty()) {
        const int32_t kind = replaceStyle >= 2 ? StyleItemTextKind(replaceStyle - 2) : oldKind;
        // A text that would outgrow its record's length field is refused by the record itself.
        if (!SetEditRecordText(text.c_str(), kind, saveUndo ? 1 : 0)) return false;
        // When a staff text becomes a page text, the next search looks at this index again from
        // the start.
        if (IsPageTextKind(kind) && IsEditableTextKind(oldKind)) P.start = P.end = 0;
    } else {
        // Nothing is left of the text, so the whole item goes rather than staying as an empty
        // record.
        DeleteEditItem(saveUndo ? 1 : 0, 1);
        EditRecordLength = GetStreamItemLength(EditRecord);
        P.start = P.end = 0;
    }
    NoteGroupsNeedRefitting = true;
    QueueWindowRedraw(OutputWindow);
    return true;
}

bool FindReplaceCommand(bool withWindow, int32_t command, int32_t findStyle, const TCHAR* findText,
                        int32_t replaceStyle, const TCHAR* replaceText, bool matchCase, bool wholeWords)
{
    switch (command) {
    case FindNextCommand: return FindNextText(withWindow, findStyle, findText, matchCase, wholeWords);
    case ReplaceCommand:
        // The step is saved here, so the replacement is told not to save its own.
        SaveUndoStep();
        if (!ReplaceFoundText(replaceStyle, replaceText, false)) {
            // Marks the step just taken as still unused, so that a command testing the flag
            // doesn't save a second one.
            UndoStepSaved = 1;
            return false;
        }
        return FindNextText(withWindow, findStyle, findText, matchCase, wholeWords);
    case ReplaceAllCommand: {
        SaveUndoStep();
        const int32_t page = CurrentScorePage;
        ShowPage(1, false, true, false);
        P.item = P.start = P.end = 0;
        P.wrapped = true;
        int count = 0;
        // Escape is checked before and after each search; what was replaced until then stays and
        // is counted in the report.
        while (!EscapeRequested() && FindNextText(false, findStyle, findText, matchCase, wholeWords)) {
            if (P.item < 0 || EscapeRequested()) break;
            count += ReplaceFoundText(replaceStyle, replaceText, false) ? 1 : 0;
            if (P.item < 0) break;
        }
        if (count == 0) UndoStepSaved = 1;
        // The search turned pages on its way, so the user's page is shown again before the report
        // appears.
        if (CurrentScorePage != page) ShowPage(page, false, true, false);
        const std::u16string format = Message(count == 1 ? "MGS_FRreplaceallcomplete1" : "MGS_FRreplaceallcomplete");
        TCHAR report[512] = {};
        formatWide(report, 512, format.c_str(), count);
        reportMessageText(nullptr, report);
        return true;
    }
    default: return true;
    }
}

namespace {
std::u16string BuiltInText(int id)
{
    TCHAR buffer[256] = {};
    GetBuiltInText(buffer, id);
    return buffer;
}
} // namespace

// The names lie in a row among the built-in texts: 0 to 8 read texts 396 to 404, and other numbers
// give an empty name.
std::u16string StaffTextStyleName(int n) { return n >= 0 && n < 9 ? BuiltInText(396 + n) : std::u16string(); }
std::u16string PageTextStyleName(int n) { return n >= 0 && n < 6 ? BuiltInText(1229 + n) : std::u16string(); }
