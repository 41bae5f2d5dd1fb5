// The engine's own MusicXML writers: score-partwise documents of the prepared result score, one
// part per stave chain (two for a stave whose voices are split, one for a joined pair), with
// clefs, keys, times, repeats and endings, directions, chord symbols, and every note with its
// ties, beams, notations, tuplets and lyrics. Version 1.0 here; 1.1 adds page layout (exptmxml11).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "Mscript.h"
#include "exptutil.h"
#include "mscrutil.h"

namespace quenz {

// Null, "Xopenxml" (no file could be created, a null path included) or "Xwritexml". The file is
// written beside the path and put in its place only when whole.
const char* WriteEngineMusicXML(MscriptScore& score, const char* path);

// Divisions per quarter note that express every chord's duration (16384 when none fits).
int32_t ComputeMusicXMLDivisions(const MscriptScore& score);
// A result score text (ISO 8859-1) as escaped UTF-8, cut after about 170 bytes.
std::string EscapeXmlText(const char* text);

// What a chord symbol's text says: root, bass, kind and an optional degree.
struct ChordSymbol {
  char rootStep = 'C';
  int32_t rootAlter = 0;
  bool hasBass = false;
  char bassStep = 'C';
  int32_t bassAlter = 0;
  const char* kind = "major";
  const char* degreeValue = nullptr;  // null: no degree
  const char* degreeAlter = nullptr;
  const char* degreeType = nullptr;
};
ChordSymbol ParseChordSymbol(const char* text);

// The lines of a MusicXML file: each on its own, indented by the open elements with tabs. After a
// failed write nothing more is written.
struct XmlOut {
  FILE* file = nullptr;
  int32_t depth = 0;
  bool ok = true;
  bool Line(const std::string& text);
  bool Open(const std::string& text);
  bool Close(const std::string& text);
  bool Int(const char* name, int32_t value);
  bool Text(const char* name, const std::string& value);
  bool Blank();
};

// The layout pieces the 1.1 writer adds (exptmxml11).
struct MxmlLayout {
  PageMeasures measures{};
};
struct BarStartFlags {
  bool twoStaves = false, cue = false, shown = false, hidden = false;
};
const char* WriteEngineMusicXMLVersion(MscriptScore& score, const char* path, bool version11);

}  // namespace quenz
