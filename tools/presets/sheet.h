// The sheet of every template beside the engraved glyph it was drawn after, to check by eye.
#pragma once

// Writes the sheet as a PNG; false when a font or the file could not be used.
bool writeTemplateSheet(const char* pngPath, const char* emmentalerPath, const char* serifPath);
