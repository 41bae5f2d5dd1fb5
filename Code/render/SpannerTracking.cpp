// The walk's open spanning symbols: slurs, ties, pedal and ornament lines take their start and end
// from the notes of their voice and are drawn once their length is used up; tuplets close when
// their time runs out or at the next bar line; hairpins are drawn at the next note.
#include "StaffWalkState.h"

#include "GlyphTable.h"
#include "ScoreCoordinates.h"
#include "ScorePrimitives.h"
#include "ScoreTextDrawing.h"
#include "ScoreView.h"
#include "SpannerDrawing.h"
#include "TupletLength.h"
#include "platform/DrawContext.h"
#include "platform/Fonts.h"
#include "score/PageData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
int roundInt(double v) { return int(std::lround(v)); }

// A box the drawing completes later from a reference point of (0, 0).
void addEmptyBox(StaffWalkState& w, std::int32_t offset, std::int32_t& entry)
{
    entry = ScreenItemCount;
    AddScreenItemBox(0, 0, 0, 0, w.row, w.boxStaff, offset);
    if (entry >= 0 && entry < ScreenItemCapacity) {
        ScreenItemBox& box = ScreenItemTable[entry];
        box.x1 = box.x2 = box.y1 = box.y2 = 0;
    }
}

void placeholder(StaffWalkState& w, std::int32_t offset)
{
    const int x = roundInt(w.cursor);
    AddScreenItemBox(x, x + 2, w.top, w.top + 2, w.row, -1, offset);
}

int slotColour(const StaffWalkState& w) { return w.dimmed ? w.itemColour : w.currentColour; }

// A read symbol's end from its stored box: the start at the box's left, the end at its right (both
// at the left had drawn every read slur and line as a dot at its start). A slur's ends lie on the
// box's edge away from its bend: the bottom of a slur bent up, the top of one bent down.
bool placementOf(StaffWalkState& w, const PendingSpanner& s, bool end, double& x, double& y)
{
    std::int32_t left, right, top, bottom;
    if (!w.page || w.page->rectangleCount <= 0 || s.itemIndex >= w.page->rectangleCount) return false;
    if (!GetItemPlacement(s.itemIndex, w.staff, w.top, left, right, top, bottom, w.page)) return false;
    x = end ? right : left;
    y = s.kind == 1 && (s.second & 0x80) ? -bottom : -top;
    return true;
}

// `endOffset`: the note item the symbol ends at, whose heads a tie matches with its first chord's;
// -1 when it ends at no note (a hanging tie, a line ending at a rest).
void drawSlot(StaffWalkState& w, PendingSpanner& slot, double x2, double y2, std::int32_t endOffset = -1)
{
    const StaffGeometry& g = w.g;
    SetDrawColourIndex(slot.colour);
    if (ShowAttachment && slot.colour >= 56 && slot.colour <= 59 && (slot.kind == 10 || slot.kind == 12)) {
        SetDrawColourIndex(2);
        DrawScoreLine(slot.startX, -(w.top + g.height / 2.0), x2, y2, 0.4);
        SetDrawColourIndex(slot.colour);
    }
    DrawSpannerSymbol(slot.kind, slot.first, slot.second, roundInt(slot.startX), roundInt(slot.startY), roundInt(x2), g.h,
                      roundInt(y2), slot.entry, g.lineSpacing, -w.top, w.stream, slot.startOffset, endOffset, w.row,
                      w.staff, g.lines, g.tab);
    slot.kind = -1;
    SetDrawColourIndex(w.currentColour);
}
}

int DottedTimeValue(int code, int dots)
{
    const int value = 1 << std::clamp(code, 0, 15);
    int total = value;
    for (int i = 1; i <= std::min(dots, 3); ++i) total += value >> i;
    return total;
}

void OpenSpannerItem(StaffWalkState& w, const std::uint8_t* item, std::int32_t offset)
{
    const int kind = (item[0] >> 3) & 15;
    const int length = SpannerLengthOf(item);
    const int voice = item[2] >> 6;
    ++w.itemIndex;
    if (!w.drawItems || !w.spanners || ((kind == 0 || kind == 3) && length == 0) || kind == 15) {
        placeholder(w, offset);
        return;
    }
    if (kind == 0) {
        TupletTracker& t = w.spanners->tuplets[voice];
        t.number = item[3];
        t.remaining = t.total = TupletWrittenLengthOf(item);
        t.span = TupletLengthOf(item);
        t.colour = slotColour(w);
        t.itemIndex = w.itemIndex - 1;
        t.startX = -100;
        addEmptyBox(w, offset, t.entry);
        return;
    }
    PendingSpanner* free = nullptr;
    for (PendingSpanner& s : w.spanners->slots[voice])
        if (s.kind == -1) {
            free = &s;
            break;
        }
    if (!free) {   // a ninth open symbol in one voice is only boxed
        placeholder(w, offset);
        return;
    }
    *free = PendingSpanner{};
    free->kind = kind;
    free->length = length;
    free->first = item[3];
    free->second = item[4];
    free->colour = slotColour(w);
    free->itemIndex = w.itemIndex - 1;
    addEmptyBox(w, offset, free->entry);
}

void OpenHairpin(StaffWalkState& w, int kind, const std::uint8_t* p, int payloadLength, std::int32_t offset)
{
    ++w.itemIndex;
    if (!w.drawItems || !w.spanners || payloadLength < 7) {
        placeholder(w, offset);
        return;
    }
    PendingSpanner* free = nullptr;
    for (auto& voice : w.spanners->slots)
        for (PendingSpanner& s : voice)
            if (!free && s.kind == -1) free = &s;
    if (!free) {
        placeholder(w, offset);
        return;
    }
    const double O = w.call->offsetUnit;
    auto signedByte = [](std::uint8_t b) { return (b & 0x80) ? -(b & 0x7F) : (b & 0x7F); };
    const int dxWord = p[0] | p[1] << 8;
    const double dx = ((dxWord & 0x8000) ? -1 : 1) * (dxWord & 0x7FFF);
    const double middle = w.top + w.g.height / 2.0;
    *free = PendingSpanner{};
    free->kind = 256 + kind;
    free->length = 0x4000;
    free->hairpinX = roundInt(dx * O);
    free->hairpinStartY = middle + roundInt(signedByte(p[2]) * O);
    free->hairpinLength = roundInt((p[3] | p[4] << 8) * O);
    free->hairpinEndY = middle + roundInt(signedByte(p[5]) * O);
    free->hairpinHalf = roundInt(p[6] * O);
    free->colour = slotColour(w);
    free->itemIndex = w.itemIndex - 1;
    free->entry = ScreenItemCount;
    free->hairpinStaff = w.boxStaff;
    free->hairpinRow = w.row;
    // A placeholder until a note of its staff row draws the hairpin.
    AddScreenItemBox(0, 0, 0, 0, w.row, -1, offset);
}

void DrawTupletNumber(StaffWalkState& w, int voice, double xEnd, bool)
{
    TupletTracker& t = w.spanners->tuplets[voice];
    const StaffGeometry& g = w.g;
    const int n = t.number & 0x7F;
    const int colour = t.colour;
    SetDrawColourIndex(colour);
    char text[32];
    const int m = t.total > 0 ? t.span * n / t.total : n;
    if (n < 2 || TupletRealLength(n, t.total) == t.span) std::snprintf(text, sizeof text, "%d", n);
    else std::snprintf(text, sizeof text, "%d:%d", n, m);
    int half = n <= 9 ? 4 : n <= 99 ? 8 : 12;
    if (std::strchr(text, ':')) half += m <= 9 ? 6 : m <= 99 ? 10 : 14;
    const int xs = roundInt(t.startX), xe = roundInt(xEnd);
    double dummyX, top = 0, bottom = 0;
    std::int32_t left, right, ptop, pbottom;
    const bool placed = w.page && w.page->rectangleCount > 0 && t.itemIndex < w.page->rectangleCount &&
                        GetItemPlacement(t.itemIndex, w.staff, w.top, left, right, ptop, pbottom, w.page);
    (void)dummyX;
    if (placed) top = ptop, bottom = pbottom;
    const bool lower = placed ? (top + bottom) / 2 > w.top + 2 * g.s : (voice == 1 || voice == 3);
    const int halfSpan = (xe - xs) / 2, mid = (xs + xe) / 2;
    double D, textY;
    if (!lower) {
        D = placed ? bottom : w.top - 4;
        if (t.number & 0x80) {
            DrawScoreLineRel(xs, 8 - D, std::max(0, halfSpan - half), 0, 0.4);
            DrawScoreLineRel(xe, 8 - D, std::min(0, half - halfSpan), 0, 0.4);
            DrawScoreLineRel(xs, 8 - D, 0, -8, 0.4);
            DrawScoreLineRel(xe, 8 - D, 0, -8, 0.4);
        }
        textY = 3 - D;
        SetScreenItemBox(xs, xe, roundInt(D - 12), roundInt(D), w.row, t.entry);
    } else {
        D = placed ? top : w.top + 4 * g.s + 4;
        if (t.number & 0x80) {
            DrawScoreLineRel(xs, -8 - D, std::max(0, halfSpan - half), 0, 0.4);
            DrawScoreLineRel(xe, -8 - D, std::min(0, half - halfSpan), 0, 0.4);
            DrawScoreLineRel(xs, -8 - D, 0, 8, 0.4);
            DrawScoreLineRel(xe, -8 - D, 0, 8, 0.4);
        }
        textY = -D - 14;
        SetScreenItemBox(xs, xe, roundInt(D), roundInt(D + 12), w.row, t.entry);
    }
    {
        TCHAR wide[32];
        int i = 0;
        for (; text[i] && i < 31; ++i) wide[i] = TCHAR(text[i]);
        wide[i] = 0;
        DrawScoreText(wide, colour, TupletTextPreset, nullptr, true, false, mid - half + 1, textY, true, -1);
    }
    if (ShowAttachment && (colour == 56 || colour == 57))
        DrawScoreDottedLineRel(xs, -D, 0, D - 2 * g.s - w.top, 0.4);
    t.remaining = -1;
    SetDrawColourIndex(w.currentColour);
}

void AdvanceSpannersAtNote(StaffWalkState& w, const NoteAnchor& note)
{
    if (!w.spanners) return;
    const StaffGeometry& g = w.g;
    TupletTracker& t = w.spanners->tuplets[note.voice];
    if (t.remaining >= 0) {
        t.remaining -= note.grace ? 0 : note.value * 8;
        if (t.startX == -100) t.startX = note.boxLeft - 1;
        if (t.remaining <= 0) DrawTupletNumber(w, note.voice, note.boxRight, false);
    }
    // Hairpins are drawn at the next note of the staff.
    for (auto& voice : w.spanners->slots)
        for (PendingSpanner& s : voice) {
            if (s.kind != 274 && s.kind != 275) continue;
            if (s.hairpinStaff != w.boxStaff || s.hairpinRow != w.row) {
                // No note followed it on its own staff row: it is never drawn and its box stays a
                // placeholder, instead of being drawn at another staff's note with that staff's offsets.
                s.kind = -1;
                continue;
            }
            const double x1 = note.column + s.hairpinX, x2 = x1 + s.hairpinLength;
            SetDrawColourIndex(s.colour);
            if (ShowAttachment && s.colour >= 56 && s.colour <= 59) {
                SetDrawColourIndex(2);
                DrawScoreLine(note.column, -(w.top + g.height / 2.0), x1, -s.hairpinStartY, 0.4);
                SetDrawColourIndex(s.colour);
            }
            double openY;
            if (s.kind == 274) {
                DrawScoreLine(x1, -s.hairpinStartY, x2, -(s.hairpinEndY - s.hairpinHalf), 0.4);
                DrawScoreLine(x1, -s.hairpinStartY, x2, -(s.hairpinEndY + s.hairpinHalf), 0.4);
                openY = s.hairpinEndY;
            } else {
                DrawScoreLine(x1, -(s.hairpinStartY - s.hairpinHalf), x2, -s.hairpinEndY, 0.4);
                DrawScoreLine(x1, -(s.hairpinStartY + s.hairpinHalf), x2, -s.hairpinEndY, 0.4);
                openY = s.hairpinStartY;
            }
            SetScreenItemBox(roundInt(x1), roundInt(x2), roundInt(openY - s.hairpinHalf), roundInt(openY + s.hairpinHalf),
                             w.row, s.entry);
            // Drawn, it is an item of its staff's stream that the editor can pick, copy, delete and drag.
            if (s.entry >= 0 && s.entry < ScreenItemCapacity) ScreenItemTable[s.entry].staff = s.hairpinStaff;
            s.kind = -1;
            SetDrawColourIndex(w.currentColour);
        }
    for (int v = 0; v < 4; ++v)
        for (PendingSpanner& s : w.spanners->slots[v]) {
            if (s.kind < 0 || s.kind >= 256) continue;
            if (v == note.voice && s.started) s.elapsed += s.kind == 2 ? s.length : note.value;
            if (s.kind != 1 && s.kind != 2 && s.kind != 10 && s.kind != 12) continue;
            const bool above = s.second & 0x80;
            double pointDown = above ? note.lastHeadY : note.firstHeadY;
            const bool stemSide = above != note.stemDown;
            if (s.kind == 1 && stemSide) {
                const double reach = 3 * g.s + 3 + (note.d < 5 ? 15 - 3 * note.d : 0);
                pointDown += note.stemDown ? reach : -reach;
            }
            const double point = -pointDown;
            if (!s.started) {
                if (!placementOf(w, s, false, s.startX, s.startY)) {
                    s.startX = note.column + 3;
                    s.startY = point + (note.stemDown ? -1 : 2);
                }
                if (s.kind == 2) {
                    int close = 0;
                    for (int i = 0; note.item && i < note.headCount; ++i)
                        for (int j = 0; j < note.headCount; ++j)
                            if (i != j && std::abs((note.item[5 + i] & 31) - (note.item[5 + j] & 31)) < 2) {
                                ++close;
                                break;
                            }
                    s.startX = note.column + (g.tab ? 6 : note.stemDown ? 10 : 11) + 4 * close;
                    s.startY = point;
                }
                s.startOffset = note.offset;
                s.started = true;
                continue;
            }
            if (v != note.voice || s.elapsed < s.length) continue;
            double x2, y2;
            if (s.kind == 2) {
                // Just short of the leftmost head: a stem-down head lies right of its stem, and a
                // chord with a second stands 8 further right, so a tie ending at the column stopped
                // a head's width or more short of the note it ties to.
                x2 = g.tab ? note.column - 2 : note.headsLeft - 1;
                y2 = s.startY;
            } else if (!placementOf(w, s, true, x2, y2)) {
                x2 = note.column + 3;
                y2 = s.kind == 1 ? point + (note.stemDown ? -1 : 2) : s.startY;
            }
            drawSlot(w, s, x2, y2, note.offset);
        }
}

void AdvanceSpannersAtRest(StaffWalkState& w, int voice, int value, double x, double y)
{
    if (!w.spanners) return;
    TupletTracker& t = w.spanners->tuplets[voice];
    if (t.remaining >= 0) {
        t.remaining -= value * 8;
        if (t.startX == -100) t.startX = x - 1;
        if (t.remaining <= 0) DrawTupletNumber(w, voice, x + 8, false);
    }
    for (PendingSpanner& s : w.spanners->slots[voice]) {
        if (s.kind < 0 || s.kind >= 256) continue;
        s.elapsed += value;
        if (s.kind != 10 && s.kind != 12) continue;
        if (!s.started) {
            s.startX = x + 3;
            s.startY = -y;
            s.started = true;
        } else if (s.elapsed >= s.length) {
            drawSlot(w, s, x + 3, s.startY);
        }
    }
}

void CloseOpenTuplets(StaffWalkState& w)
{
    if (!w.spanners) return;
    for (int v = 0; v < 4; ++v) {
        TupletTracker& t = w.spanners->tuplets[v];
        if (t.remaining < 0) continue;
        if (t.startX == -100) t.startX = w.cursor - 2;
        DrawTupletNumber(w, v, w.cursor - 2, true);
    }
}

void DrawHangingTies(StaffWalkState& w)
{
    if (!w.spanners) return;
    for (auto& voice : w.spanners->slots)
        for (PendingSpanner& s : voice)
            if (s.kind == 2 && s.started) drawSlot(w, s, w.cursor - 16, s.startY);
}
