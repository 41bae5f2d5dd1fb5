// PNG pictures as page images: the page readers take TIFF, BMP and JPEG, so a PNG page is handed
// over as a grey TIFF made from it (the page reader tool reads PNG pages this way).
#pragma once

#include <string>

// Writes the PNG picture at pngPath as an 8-bit grey TIFF at tiffPath, with the picture's resolution
// (300 dpi when it records none); transparent pixels become paper. False, with the cause in problem
// and no file left at tiffPath, when the picture cannot be read, is larger than the page readers
// take, or the TIFF cannot be written.
bool ConvertPngToGreyTiff(const std::string& pngPath, const std::string& tiffPath, std::string& problem);
