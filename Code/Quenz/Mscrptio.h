// The result score's text file (first line "OstravelMusicOCROutputFile"): its writer and reader,
// and the dispatcher that writes the result score in the configured output formats.
#pragma once
#include <cstdint>

#include "Mscript.h"

namespace quenz {

// Null on success, else an engine error key. The writer replaces the file only once the whole
// text is written; the reader frees the partly read score on any error.
const char* MscriptWriteFile(MscriptScore& score, const char* path);
const char* MscriptReadFile(MscriptScore& score, const char* path);

// The version and encoding of the file read last.
struct MscriptFileHeader {
  int32_t version;
  uint8_t characterencoding;
};
const MscriptFileHeader& GetMscriptFileHeader();

// Writes the result score in every format the engine's output-format list names ("MRO" the text
// file, "NIFF", "MXML", "MXML11", "MIDI", items apart): the first to the path, each later one beside
// it with its own extension added. Null, or the first error key.
const char* WriteEngineOutputs(const char* path);

}  // namespace quenz
