// The engine's MusicXML 1.1 writer: the 1.0 document with the page's layout added (defaults with
// scaling and margins, measure widths, a print element with system and staff distances at every
// system start, staff details for cue-size, hidden and reappearing staves, harmony kinds with
// their text).
#pragma once
#include <cstdint>

#include "Mscript.h"
#include "exptmxml.h"
#include "exptutil.h"

namespace quenz {

// Null, "Xopenxml" or "Xwritexml", as WriteEngineMusicXML.
const char* WriteEngineMusicXML11(MscriptScore& score, const char* path);

// Millimetres as tenths of the page's stave size (40 tenths a stave), to the nearest.
int32_t MillimetresToTenths(double mm, const PageMeasures& measures);
bool WriteDefaults(XmlOut& out, const PageMeasures& measures);
bool WritePrintLayout(XmlOut& out, MscriptScore& score, const PageMeasures& measures, int32_t page, int32_t system,
                      int32_t firstSlot, int32_t secondSlot, bool newPage, bool newSystem);
bool WriteStaffDetails(XmlOut& out, const PageMeasures& measures, bool shown, bool hidden, bool twoStaves, bool cue);
// The opening line of a measure: with its width unless the part's stave is invented.
std::string MeasureOpeningLine11(MscriptScore& score, const PageMeasures& measures, int32_t page, int32_t system, int32_t stave, int32_t bar,
                                 int32_t number);
// The cue, shown and hidden flags of a bar's start.
BarStartFlags ReadBarStartFlags11(MscriptScore& score, const PageMeasures& measures, int32_t page, int32_t system,
                                  int32_t stave1, int32_t stave2, int32_t bar);

}  // namespace quenz
