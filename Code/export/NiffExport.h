// ExportNiff: the whole main score as one NIFF file (a big-endian RIFX form of type 'NIFF'): a
// setup section with the chunk lengths, the file info, one part per staff and the string table,
// then a data section of pages, systems and staves written by CQXReaderWriter.
#pragma once

#include "export/NiffWriter.h"
#include "export/ScoreIndexer.h"

#include <cstdio>
#include <memory>

// Indexes the score and fills the list: staff names and short names, then every text the data
// pass will meet, in the same order.
void CollectNiffStrings(CQXReaderIndexer& indexer, NiffStringList& list);
// The form and the setup section; the data list is left open.
void WriteNiffSetupSection(NiffSink& sink, NiffStringList& list);
// The data section; closes the data list and the form.
void WriteNiffDataSection(NiffSink& sink, const CQXReaderIndexer& indexer, NiffStringList& list);
// The whole file into a sink. Every failed check or write throws CNiffWriterError.
void WriteNiffScore(NiffSink& sink);

// The sink over the NIFF storage library, writing to an open stream.
std::unique_ptr<NiffSink> MakeNiffStorageSink(std::FILE* stream);

// Writes the file (through a temporary file renamed over the target). True when it was written;
// any failure shows "ER_exportniff" and leaves the target, the score's path, title and page
// states as they were.
bool ExportNiff(const TCHAR* path);
// After the file is in place: its file type (the score's document is left alone).
void FinishNiffExport(const TCHAR* path);
