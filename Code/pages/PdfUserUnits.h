// The user unit of each page of a PDF document (the page dictionary's "UserUnit": how many points
// one unit of the page's boxes is), read from the document's own bytes, since the PDF library does
// not report it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The unit of each of the first pageLimit pages in page order; a page without the entry, or with an
// unusable one, has unit 1. Empty when the page tree cannot be followed through objects stored
// plainly in the file (objects packed into object streams are not read).
std::vector<double> ReadPdfUserUnits(const uint8_t* bytes, std::size_t length, std::size_t pageLimit);
