#include "text/OcrKit.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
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
        if (image.bitsPerPixel == 1) {
            // The recogniser's 1-bit images have a set bit for white: hand it an inverted copy.
            inverted.assign(image.bits, image.bits + int64_t(image.rowBytes) * image.height);
            for (uint8_t& b : inverted)
                b = uint8_t(~b);
            api->SetImage(inverted.data(), image.width, image.height, 0, image.rowBytes);
        } else {
            api->SetImage(image.bits, image.width, image.height, 1, image.rowBytes);
        }
        api->SetSourceResolution(image.dpi);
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
    std::vector<uint8_t> inverted;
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
