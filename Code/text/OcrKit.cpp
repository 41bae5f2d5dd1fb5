#include "text/OcrKit.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <dlfcn.h>
#include <cstdio>
#include <memory>

namespace {

std::u16string Utf8ToUtf16(const char* text)
{
    std::u16string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    while (s && *s) {
        char32_t c = *s;
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra)
            c &= 0x3F >> extra;
        ++s;
        // A sequence broken by the end of the text or by a byte that does not continue it ends here.
        for (; extra > 0; --extra, ++s) {
            if ((*s & 0xC0) != 0x80)
                return out;
            c = (c << 6) | (*s & 0x3F);
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(char16_t(0xD800 + (c >> 10)));
            out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
    }
    return out;
}

std::string Utf16ToUtf8(const char16_t* text)
{
    std::string out;
    for (; text && *text; ++text) {
        const char32_t c = *text;   // the character sets hold no surrogates
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The recogniser reads each line with a team of OpenMP threads that wait for work by spinning; on a
// busy machine that costs far more than one thread's reading. Where the OpenMP runtime is loaded,
// this thread's teams are sized by the load (the thread limit itself is fixed when the process starts).
void FitThreadTeamsToLoad()
{
    using SetDynamic = void (*)(int);
    static const auto set = reinterpret_cast<SetDynamic>(dlsym(RTLD_DEFAULT, "omp_set_dynamic"));
    if (set)
        set(1);
}

constexpr int32_t kPadBytes = 2, kPadRows = 16;

class TesseractKit final : public OcrKit {
public:
    ~TesseractKit() override { Unload(); }

    bool Start(const std::string& dataFolder, const std::string& languages, const char16_t* characters) override
    {
        Unload();
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        // The recogniser's own messages go to the program's log (standard error).
        api->SetVariable("debug_file", "/dev/stderr");
        if (api->Init(dataFolder.empty() ? nullptr : dataFolder.c_str(), languages.c_str(),
                      tesseract::OEM_LSTM_ONLY) != 0)
            return false;
        api->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
        if (characters)
            api->SetVariable("tessedit_char_whitelist", Utf16ToUtf8(characters).c_str());
        // No dictionary-driven guesses beyond what the line shows, and no word-level pages of output.
        api->SetVariable("tessedit_create_hocr", "0");
        this->api = std::move(api);
        started = dataFolder + "|" + languages;
        return true;
    }

    bool Started() const override { return api != nullptr; }
    const std::string& Languages() const override { return started; }

    void ReadLine(const OcrLineImage& image, OcrKitPage& page) override
    {
        page.zones.clear();
        if (!api)
            throw OcrKitError(1, "the text recogniser is not started");
        if (!image.bits || image.width <= 0 || image.height <= 0)
            return;
        // The recogniser reads a line badly when its ink comes close to the image's edge: the line
        // goes in with a white border, which the boxes read are moved back by.
        const int32_t padX = image.bitsPerPixel == 1 ? kPadBytes * 8 : kPadBytes, padY = kPadRows;
        const int32_t rowBytes = image.bitsPerPixel == 1 ? (image.width + 7) / 8 + 2 * kPadBytes : image.width + 2 * kPadBytes;
        const int32_t height = image.height + 2 * padY;
        // The recogniser's 1-bit images have a set bit for white.
        padded.assign(size_t(rowBytes) * size_t(height), 0xFF);
        for (int32_t y = 0; y < image.height; ++y) {
            const uint8_t* from = image.bits + int64_t(y) * image.rowBytes;
            uint8_t* to = padded.data() + int64_t(y + padY) * rowBytes + kPadBytes;
            const int32_t n = image.bitsPerPixel == 1 ? (image.width + 7) / 8 : image.width;
            for (int32_t i = 0; i < n; ++i)
                to[i] = image.bitsPerPixel == 1 ? uint8_t(~from[i]) : from[i];
            if (image.bitsPerPixel == 1 && image.width % 8)
                to[n - 1] = uint8_t(to[n - 1] | (0xFFu >> (image.width % 8)));
        }
        api->SetImage(padded.data(), image.width + 2 * padX, height, image.bitsPerPixel == 1 ? 0 : 1, rowBytes);
        api->SetSourceResolution(image.dpi);
        FitThreadTeamsToLoad();
        if (api->Recognize(nullptr) != 0)
            throw OcrKitError(2, "the text recogniser could not read a line");
        std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
        if (!it)
            return;
        const auto block = tesseract::RIL_BLOCK, para = tesseract::RIL_PARA, line = tesseract::RIL_TEXTLINE,
                   word = tesseract::RIL_WORD;
        do {
            if (it->Empty(word))
                continue;
            if (page.zones.empty() || it->IsAtBeginningOf(block))
                page.zones.emplace_back();
            OcrKitZone& zone = page.zones.back();
            if (zone.paragraphs.empty() || it->IsAtBeginningOf(para))
                zone.paragraphs.emplace_back();
            OcrKitParagraph& paragraph = zone.paragraphs.back();
            if (paragraph.lines.empty() || it->IsAtBeginningOf(line))
                paragraph.lines.emplace_back();
            OcrKitWord w;
            std::unique_ptr<char[]> text(it->GetUTF8Text(word));
            w.text = Utf8ToUtf16(text.get());
            const float confidence = std::clamp(it->Confidence(word), 0.0f, 100.0f);
            w.uncertainty = uint8_t(std::lround((100.0f - confidence) * 255.0f / 100.0f));
            it->BoundingBox(word, &w.left, &w.top, &w.right, &w.bottom);
            w.left -= padX, w.right -= padX, w.top -= padY, w.bottom -= padY;
            paragraph.lines.back().words.push_back(std::move(w));
        } while (it->Next(word));
        api->Clear();
    }

    void Unload() override
    {
        if (api)
            api->End();
        api.reset();
        started.clear();
    }

private:
    std::unique_ptr<tesseract::TessBaseAPI> api;
    std::string started;
    std::vector<uint8_t> padded;
};

OcrKit* Override = nullptr;

}  // namespace

std::unique_ptr<OcrKit> MakeTesseractKit()
{
    return std::make_unique<TesseractKit>();
}

OcrKit& ReadingOcrKit()
{
    if (Override)
        return *Override;
    thread_local TesseractKit kit;
    return kit;
}

void UseOcrKit(OcrKit* kit)
{
    Override = kit;
}
