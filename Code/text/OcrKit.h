// The OCR kit: our layer over the text recogniser (Tesseract). One text line at a time goes in as
// a 1-bit or 8-bit bitmap in memory; the words read come back in zones, paragraphs and lines, with
// their boxes in the line image's pixels. What the recogniser does not tell (alternative readings,
// bold, italic, underline) comes back as none.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

struct OcrKitError : std::runtime_error {
    int32_t code;
    OcrKitError(int32_t c, const std::string& what) : std::runtime_error(what), code(c) {}
};

struct OcrKitAlternative {
    std::u16string text;
    uint8_t uncertainty = 0;
};
struct OcrKitStyle {
    bool underline = false, bold = false, italic = false;
};
struct OcrKitWord {
    std::u16string text;
    uint8_t uncertainty = 0;   // 0 = certain, 255 = not at all
    std::vector<OcrKitAlternative> alternatives;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool hasStyle = false;
    OcrKitStyle style;
};
struct OcrKitLine {
    std::vector<OcrKitWord> words;
};
struct OcrKitParagraph {
    std::vector<OcrKitLine> lines;
};
constexpr int32_t kOcrTextZone = 0;
struct OcrKitZone {
    int32_t type = kOcrTextZone;
    std::vector<OcrKitParagraph> paragraphs;
};
struct OcrKitPage {
    std::vector<OcrKitZone> zones;
};

// A line image: bitsPerPixel 1 (a set bit is ink, leftmost pixel in the top bit) or 8 (0 black,
// 255 white); rows of rowBytes bytes. The caller keeps the bits alive until ReadLine returns.
struct OcrLineImage {
    const uint8_t* bits = nullptr;
    int32_t width = 0, height = 0, rowBytes = 0, bitsPerPixel = 1, dpi = 300;
};

class OcrKit {
public:
    virtual ~OcrKit() = default;
    // Starts (or restarts) the recogniser for the languages ("deu+eng") from the data folder, with
    // the characters it may read (UTF-16, null for any). False when it cannot start; the recogniser
    // may load the languages' data only for the first line, where a failure to load throws.
    virtual bool Start(const std::string& dataFolder, const std::string& languages, const char16_t* characters) = 0;
    virtual bool Started() const = 0;
    // "<data folder>|<languages>" as it was last started.
    virtual const std::string& Languages() const = 0;
    // Reads one line; throws OcrKitError when the recogniser fails.
    virtual void ReadLine(const OcrLineImage& image, OcrKitPage& page) = 0;
    virtual void Unload() = 0;
};

// The reading task's kit, one for the process, so that its language data stays loaded from page to
// page; an OCR run holds it for its length. Tests may put their own in its place (null restores the
// recogniser).
OcrKit& ReadingOcrKit();
std::unique_lock<std::mutex> HoldReadingOcrKit();
void UseOcrKit(OcrKit* kit);

// A new recogniser kit of its own (tests compare with it).
std::unique_ptr<OcrKit> MakeTesseractKit();
