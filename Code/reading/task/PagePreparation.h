// Turning the page image just loaded from a file or scanned (SourceImage) into the upright,
// deskewed, cleaned 1-bit working image of the current page (CurrentPageImage).
#pragma once

#include "platform/Sprite.h"
#include "platform/TChar.h"

#include <cstdint>

struct PageData;

// A grey page (or its 1-bit copy) as the grey steps see it.
struct GreyPageImage {
    int32_t width = 0, height = 0, rowBytes = 0, resolution = 0;
    uint8_t* pixels = nullptr;
    int32_t pixelCount = 0;
};

// What preparation asks of the settings, the scanner and the dialogs; an empty entry answers the
// setting's default (or does nothing).
struct PagePreparationServices {
    bool (*scanning)() = nullptr;              // a scan is in progress
    bool (*autoRotate)() = nullptr;            // "Auto rotate", default on
    bool (*showBWWarning)() = nullptr;         // "Show BWWarning dialog", default on
    void (*showBlackWhiteScanAdvice)() = nullptr;
    bool (*readHandwrittenMusic)() = nullptr;  // "Read handwritten music", default off
    bool (*handwrittenPage)() = nullptr;       // the page taken up by the reading task is handwritten
    void (*setScanPreviewArea)(int32_t top, int32_t left, int32_t bottom, int32_t right) = nullptr;
    void (*makeNextPageName)(TCHAR* nameBuffer) = nullptr;
};
PagePreparationServices& PagePreparationHooks();

// levels: 2, 16 or 256 grey levels of the loaded image; autoCrop crops to the content. True when the
// working image is ready.
bool PreparePageImage(int32_t levels, bool autoCrop);

// The grey image record of the area's sprite, width, height and resolution from the page data.
void GetPageImageInfo(SpriteArea* area, const PageData& page, GreyPageImage* out);
// Expands a 16-level loaded image to one byte a pixel; false when memory runs out.
bool ResamplePageImage();
// The share of each pixel value of the loaded image in the first levels entries, sampling every
// 4th pixel of every 4th row.
void BuildPageHistogram(double* histogram, int32_t levels);
