// Page-image files into pages of the page store: every image of a BMP, JPEG or (multi-page) TIFF
// file is loaded, prepared and added as a page, with the staves of a stave file beside it
// ("<image path>.stv") when there is one.
#pragma once

#include "platform/Sprite.h"
#include "platform/TChar.h"

#include <cstdint>

extern SpriteArea* SourceImage;   // the image as loaded from the file
extern bool PagePrepared;          // page preparation already ran on the image in memory

// What loading needs of the subsystems above; an empty entry is a stand-in (see the .cpp).
struct ImageFilePageServices {
    bool (*preparePage)(int32_t levels, bool quiet) = nullptr;   // SourceImage -> the 1-bit page image
    void (*endScanBusy)() = nullptr;
    void (*dismissScannedWindow)() = nullptr;
};
ImageFilePageServices& ImageFilePageHooks();

// The images of the open queue's entry 0 as pages.
void LoadImageFilePages();
// The number of images of a TIFF file; -1 when it cannot be opened.
int32_t CountTiffImages(const TCHAR* path);
// One image of the file (ImageNumberInFile) into SourceImage, prepared; false when refused.
bool LoadPageImage(const TCHAR* path);
// Page preparation of SourceImage into the 1-bit page image (the hook, or the plain 1-bit stand-in).
bool PrepareLoadedImage(int32_t levels, bool autoCrop);
// The staves of a stave file into OutputPageData, stored with the page; false only when the file
// cannot be opened.
bool ReadStaveFile(const TCHAR* path);
