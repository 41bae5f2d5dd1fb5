// PNG pictures as page images: the page readers take TIFF, BMP and JPEG, so a PNG page is handed
// over as a grey TIFF made from it (the page reader tool reads PNG pages this way).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes the PNG picture at pngPath as an 8-bit grey TIFF at tiffPath, with the picture's resolution
// (300 dpi when it records none); transparent pixels become paper. False, with the cause in problem
// and no file left at tiffPath, when the picture cannot be read, is larger than the page readers
// take, or the TIFF cannot be written.
bool ConvertPngToGreyTiff(const std::string& pngPath, const std::string& tiffPath, std::string& problem);

// The greys of a plain PNG page (8-bit grey or colour, or 1-bit grey, opaque and not interlaced), a
// byte a pixel, as ConvertPngToGreyTiff reads such a page without the picture reader. False for any
// other picture, one larger than the page readers take, and a file that breaks off or is damaged.
bool ReadPlainPngGreys(const std::string& pngPath, std::vector<uint8_t>& greys, uint32_t& width, uint32_t& height);
