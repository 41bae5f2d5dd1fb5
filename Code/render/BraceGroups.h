// Brace groups: which neighbouring staff rows of a page form one instrument's group, the marks the
// staff walk queues for them, and the brace drawn as a filled outline.
#pragma once

#include <cstdint>
#include <deque>

struct PageData;

struct StaffGroupMark {
    int firstRow = 0;
    int top = 0;
    double x = 0;
    double bottom = 0;
    bool groupTopKnown = false;
    bool second = false;
    std::int64_t textPreset = 0;
    std::int64_t word = 0;
};
using StaffGroupMarkQueue = std::deque<StaffGroupMark>;

// Rows of the page as the staff walk laid them out (system and staff number per row).
bool IsSameSystemAsPrevious(int row, const PageData* page);
bool IsSameSystemAsNext(int row, const PageData* page);
bool IsStaffBracedWithPrevious(int row, const PageData* page);
bool IsStaffBracedWithNext(int row, const PageData* page);
bool IsStaffInBraceGroup(int row, const PageData* page);
bool IsLastStaffOfBraceGroup(int row, const PageData* page);

void InitStaffGroupMark(StaffGroupMark& mark, int row, int top, bool known, bool second, std::int64_t textPreset,
                        double x, double bottom, std::int64_t word);
void QueueStaffGroupMark(int row, int colour, std::int64_t textPreset, std::int64_t word, StaffGroupMarkQueue* queue,
                         const PageData* page, double x, double staffTop, double staffBottom);
void DrawStaffGroupBrace(const StaffGroupMark& mark, const PageData* page, bool performance);
// A brace whose vertical middle is at y (page units, y upwards), reaching ±0.227 × height.
void DrawBrace(double x, double y, double height);
void ResetBraceGroups();
