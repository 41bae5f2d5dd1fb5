// A stave stream shown as text: one line per item with its offset, bytes, class and fields; and
// the decoded form of any item, which encodes back to the same bytes.
#pragma once

#include "reading/interpretation/StaveStreamItems.h"

#include <cstdint>
#include <string>

struct DecodedStreamItem {
    int itemClass = 0;
    BarLineItem bar;
    ClefItem clef;
    KeySignatureItem key;
    TimeSignatureItem time;
    NoteItem note;
    RestItem rest;
    SpannerItem spanner;
    TextItem text;
};

// Decodes the item by the given format version; false only for a null item.
bool DecodeStreamItem(const uint8_t* item, int version, DecodedStreamItem& out);
// Writes the item's bytes (a text item's payload is copied from where the decoded record points);
// answers the count, 0 when the item cannot be written.
int EncodeStreamItem(const DecodedStreamItem& in, int version, uint8_t* out);

// The class and fields of one item, e.g. "time 4/4 symbol" or "note dur=5 voice=0 heads=[12]".
std::string DescribeStreamItem(const uint8_t* item, int version);

// Every item of a stream, one line each: offset (4 hex digits), the item's bytes in hex, then the
// description. A walk that would step past the end prints a last line "damaged at <offset>".
std::string DisassembleStream(const uint8_t* data, int32_t length, int version);
