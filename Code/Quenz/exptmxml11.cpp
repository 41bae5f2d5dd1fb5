/*
 * Adds the page layout that version 1.1 carries on top of the 1.0 document: scaling and margins,
 * measure widths, system and staff distances, and the flags for cue-size, hidden and reappearing
 * staves. Score columns and rows become millimetres through UnitMm and then tenths through
 * MillimetresToTenths, so the numbers share one scale, 40 tenths to the page's stave size.
 * ReadBarStartFlags11 decides the flags that WriteStaffDetails turns into elements. Nothing is
 * kept between calls; the output goes through the caller's XmlOut, which stops writing after a
 * failure.
 */
#include "Quenz/exptmxml11.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "Quenz/EngineAbort.h"
#include "Quenz/mscrutil.h"

namespace quenz {

namespace {

// The format must hold exactly one %d. Text past 127 characters would be cut.
std::string Formatted(const char* format, int32_t value) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// The cast drops the fraction toward zero, so half is added on the side of the sign: 2.5 gives 3
// and -2.5 gives -3.
int32_t HalfAwayTenths(double v) { return int32_t(v >= 0 ? v + 0.5 : v - 0.5); }

double UnitMm(const MscriptScore& score, int32_t page) { return MmPerUnit(score, page).mmPerUnit; }

// The rightlinex of bar k's closing bar line, 0 when the bar has none.
int32_t ClosingLineX(const MscriptStave& st, int32_t k) {
  // Bar -1 and bars past the end give 0 as well, as does an empty bar, which has no last item to
  // look at.
  if (k < 0 || k >= st.barCount || st.bars[k].itemCount == 0) return 0;
  const MscriptBarItem& it = st.bars[k].items[st.bars[k].itemCount - 1];
  return it.tag == TagBarline ? it.barline.rightlinex : 0;
}

}  // namespace

int32_t MillimetresToTenths(double mm, const PageMeasures& measures) {
  // A page without a stave size has no scale: nothing is measured.
  if (!(measures.staveSize > 0)) return 0;
  // With a 7 mm stave a 210 mm page is 210 * 40 / 7 = 1200 tenths wide.
  return HalfAwayTenths(mm * 40.0 / measures.staveSize);
}

// The results of the single lines are dropped on purpose: after a failed write XmlOut writes
// nothing more, so the last call is enough to report it.
bool WriteDefaults(XmlOut& out, const PageMeasures& m) {
  char mm[64];
  std::snprintf(mm, sizeof mm, "<millimeters>%0.2f</millimeters>", m.staveSize);
  out.Open("<defaults>");
  out.Open("<scaling>");
  out.Line(mm);
  // This 40 is the same as the factor in MillimetresToTenths; the two must change together.
  out.Line("<tenths>40</tenths>");
  out.Close("</scaling>");
  out.Open("<page-layout>");
  out.Line(Formatted("<page-height>%d</page-height>", MillimetresToTenths(m.pageHeight, m)));
  out.Line(Formatted("<page-width>%d</page-width>", MillimetresToTenths(m.pageWidth, m)));
  out.Open("<page-margins type=\"both\">");
  out.Line(Formatted("<left-margin>%d</left-margin>", MillimetresToTenths(m.leftMargin, m)));
  out.Line(Formatted("<right-margin>%d</right-margin>", MillimetresToTenths(m.rightMargin, m)));
  out.Line(Formatted("<top-margin>%d</top-margin>", MillimetresToTenths(m.topMargin, m)));
  out.Line(Formatted("<bottom-margin>%d</bottom-margin>", MillimetresToTenths(m.bottomMargin, m)));
  out.Close("</page-margins>");
  out.Close("</page-layout>");
  out.Open("<system-layout>");
  out.Open("<system-margins>");
  out.Line("<left-margin>0</left-margin>");
  out.Line("<right-margin>0</right-margin>");
  out.Close("</system-margins>");
  out.Close("</system-layout>");
  out.Close("</defaults>");
  return out.Blank();
}

std::string MeasureOpeningLine11(MscriptScore& score, const PageMeasures& measures, int32_t page, int32_t system,
                                 int32_t stave, int32_t bar, int32_t number) {
  const MscriptStave& st = score.pages[page].systems[system].staves[stave];
  if (st.invented) return Formatted("<measure number=\"%d\">", number);
  // A bar runs from the previous bar's closing line to its own, and the first bar from column 0.
  // Closing lines at 500 and 820 make bar 1 320 units wide.
  const int32_t w = ClosingLineX(st, bar) - (bar > 0 ? ClosingLineX(st, bar - 1) : 0);
  const int32_t width = MillimetresToTenths(UnitMm(score, page) * w, measures);
  char line[128];
  std::snprintf(line, sizeof line, "<measure number=\"%d\" width=\"%d\">", number, width);
  return line;
}

// Writes the print element at a system start for one part. Distances are measured upward from the
// part's first slot: to the system above when no real stave stands over it, otherwise to the
// nearest real stave in the same system.
bool WritePrintLayout(XmlOut& out, MscriptScore& score, const PageMeasures& m, int32_t page, int32_t system,
                      int32_t firstSlot, int32_t secondSlot, bool newPage, bool newSystem) {
  const MscriptPage& pg = score.pages[page];
  const MscriptSystem& sys = pg.systems[system];
  const double u = UnitMm(score, page);
  out.Open(newSystem && newPage ? "<print new-system=\"yes\" new-page=\"yes\">"
           : newSystem          ? "<print new-system=\"yes\">"
           : newPage            ? "<print new-page=\"yes\">"
                                : "<print>");
  out.Open("<system-layout>");
  // Only the very first system gets margins of its own: its indent against the leftmost system of
  // the page, that system itself included, so the margin can't be negative.
  if (page == 0 && system == 0) {
    const double u0 = UnitMm(score, 0);
    int32_t least = sys.left;
    for (int32_t s = 0; s < pg.systemCount; ++s) least = std::min(least, pg.systems[s].left);
    int32_t margin = MillimetresToTenths(sys.left * u0 - least * u0, m);
    // An indent of up to one stave size, 40 tenths, counts as none.
    if (margin <= 40) margin = 0;
    out.Open("<system-margins>");
    out.Line(Formatted("<left-margin>%d</left-margin>", margin));
    out.Line("<right-margin>0</right-margin>");
    out.Close("</system-margins>");
  }
  const int32_t partStave = ChainStaveOf(sys, firstSlot);
  int32_t above = -1;  // the nearest real stave of a slot above the part's first
  for (int32_t slot = firstSlot - 1; slot >= 0 && above < 0; --slot) {
    const int32_t k = ChainStaveOf(sys, slot);
    // Invented staves are passed over, so the distance is taken from a stave that is really on the
    // page.
    if (!sys.staves[k].invented) above = k;
  }
  if (above < 0) {
    if (system == 0) {
      out.Line(Formatted("<top-system-distance>%d</top-system-distance>", MillimetresToTenths(m.topSystemDistance, m)));
    } else {
      const MscriptSystem& prev = pg.systems[system - 1];
      int32_t last = -1;
      for (int32_t k = prev.staveCount - 1; k >= 0 && last < 0; --k)
        if (!prev.staves[k].invented) last = k;
      // The system above must hold at least one real stave, or there is nothing to measure from.
      QZ_CHECK(last >= 0);
      const MscriptStave& ps = prev.staves[last];
      // The gap runs from the bottom of the last real stave above (top plus size) to this system's
      // top.
      out.Line(Formatted("<system-distance>%d</system-distance>",
                         MillimetresToTenths((sys.top - ps.top - ps.size) * u, m)));
    }
  }
  out.Close("</system-layout>");
  if (above >= 0 && !sys.staves[partStave].invented) {
    const MscriptStave& a = sys.staves[above];
    out.Open("<staff-layout number=\"1\">");
    out.Line(Formatted("<staff-distance>%d</staff-distance>",
                       MillimetresToTenths((sys.staves[partStave].top - a.top - a.size) * u, m)));
    out.Close("</staff-layout>");
  }
  if (secondSlot >= 0) {
    const int32_t second = ChainStaveOf(sys, secondSlot);
    // A second staff gets its distance only when its stave directly follows the first; with
    // another stave between them the gap would not be theirs.
    if (second == partStave + 1) {
      const MscriptStave& f = sys.staves[partStave];
      out.Open("<staff-layout number=\"2\">");
      out.Line(Formatted("<staff-distance>%d</staff-distance>",
                         MillimetresToTenths((sys.staves[second].top - f.top - f.size) * u, m)));
      out.Close("</staff-layout>");
    }
  }
  return out.Close("</print>");
}

bool WriteStaffDetails(XmlOut& out, const PageMeasures& m, bool shown, bool hidden, bool twoStaves, bool cue) {
  // Hidden wins over shown when both are set, and with neither the attribute is left out.
  const char* printObject = hidden ? " print-object=\"no\"" : shown ? " print-object=\"yes\"" : "";
  for (int32_t n = 1; n <= (twoStaves ? 2 : 1); ++n) {
    char line[128];
    std::snprintf(line, sizeof line, "<staff-details number=\"%d\" %s>", n, printObject);
    out.Open(line);
    if (cue) {
      out.Line("<staff-type>cue</staff-type>");
      // The cue size is a percentage of the normal stave: 5.25 mm against 7 mm gives 75. Without a
      // stave size it falls back to 100 instead of dividing by zero.
      const int32_t size = m.staveSize > 0 ? HalfAwayTenths(m.secondStaveSize * 100.0 / m.staveSize) : 100;
      out.Line(Formatted("<staff-size>%d</staff-size>", size));
    }
    out.Close("</staff-details>");
  }
  return out.ok;
}

BarStartFlags ReadBarStartFlags11(MscriptScore& score, const PageMeasures& m, int32_t page, int32_t system,
                                  int32_t stave1, int32_t stave2, int32_t bar) {
  BarStartFlags f;
  f.twoStaves = stave2 >= 0;
  // Stave size and visibility are settled at the start of a system, so later bars carry only
  // twoStaves.
  if (bar != 0) return f;
  const MscriptSystem& sys = score.pages[page].systems[system];
  if (m.secondStaveSize > 1.0) {
    double s = sys.staves[stave1].size;
    // A pair is judged by the mean of its two sizes, so both staves get the same answer.
    if (stave2 >= 0) s = (s + sys.staves[stave2].size) / 2.0;
    s *= UnitMm(score, page);
    // The stave is cue when its size lies nearer the second size than the main one. With 7 and 5
    // mm, 5.8 mm is cue (0.8 against 1.2); an exact tie is not.
    f.cue = std::fabs(s - m.secondStaveSize) < std::fabs(s - m.staveSize);
  }
  const ScorePos linked = FindLinkedStaveInPreviousSystem(score, ScorePos{page, system}, stave1);
  const bool hasPrevious = linked.page >= 0;
  const bool linkedInvented = hasPrevious && StaveAt(score, linked).invented;
  // Only a change is flagged: a run of invented staves sets hidden at its first system, and the
  // first real stave after it sets shown. A first system counts as a change only when its stave is
  // invented.
  if (sys.staves[stave1].invented) f.hidden = !hasPrevious || !linkedInvented;
  else f.shown = hasPrevious && linkedInvented;
  return f;
}

const char* WriteEngineMusicXML11(MscriptScore& score, const char* path) {
  return WriteEngineMusicXMLVersion(score, path, true);
}

}  // namespace quenz
