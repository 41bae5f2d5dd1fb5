#include "text/OcrKit.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <dlfcn.h>
#include <cstdio>
#include <cstdlib>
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

    // Loading a language's data takes the recogniser longer than reading a page's lines, and many
    // pages of music have no line tall enough to be read: the data is loaded for the first line.
    bool Start(const std::string& dataFolder, const std::string& languages, const char16_t* characters) override
    {
        Unload();
        folder = dataFolder;
        languageCodes = languages;
        whitelist.reset();
        // The recogniser reads the spaces between words as characters of the line too: left out of
        // the set, every word of a line runs into the next and the letters are read worse with it
        // ("der-schönen Mo-nat" came back as "der-sch6nenMo-nat").
        if (characters)
            whitelist = std::make_unique<std::string>(" " + Utf16ToUtf8(characters));
        started = dataFolder + "|" + languages;
        return true;
    }

    bool Started() const override { return !started.empty(); }
    const std::string& Languages() const override { return started; }

    void ReadLine(const OcrLineImage& image, OcrKitPage& page) override
    {
        page.zones.clear();
        if (!api && !started.empty())
            Load();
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
    void Load()
    {
        // The recogniser's own messages go to the program's log (standard error) as it stands: named
        // as a file, the log would be opened again from its start and what it held overwritten.
        auto loaded = std::make_unique<tesseract::TessBaseAPI>();
        if (loaded->Init(folder.empty() ? nullptr : folder.c_str(), languageCodes.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
            started.clear();
            throw OcrKitError(3, "the text recogniser could not load " + languageCodes + " from " + folder);
        }
        loaded->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
        if (whitelist)
            loaded->SetVariable("tessedit_char_whitelist", whitelist->c_str());
        // No dictionary-driven guesses beyond what the line shows, and no word-level pages of output.
        loaded->SetVariable("tessedit_create_hocr", "0");
        api = std::move(loaded);
        if (onLoad)
            onLoad();
    }

public:
    void (*onLoad)() = nullptr;   // after every load of the data

private:

    std::unique_ptr<tesseract::TessBaseAPI> api;
    std::string started, folder, languageCodes;
    std::unique_ptr<std::string> whitelist;   // none: every character may be read
    std::vector<uint8_t> padded;
};

OcrKit* Override = nullptr;

std::unique_lock<std::mutex> KitInUse(std::defer_lock_t how)
{
    static std::mutex inUse;
    return std::unique_lock<std::mutex>(inUse, how);
}

void UnloadProcessKitAtExit();

// One for the process, so that its language data stays loaded from one page's reading task to the
// next. It is unloaded at exit before the recogniser's own caches go, which are made by its first
// load: a handler registered after them runs before their destructors.
TesseractKit& ProcessKit()
{
    static TesseractKit* const kit = [] {
        auto* made = new TesseractKit;
        made->onLoad = [] {
            static const bool registered = std::atexit(UnloadProcessKitAtExit) == 0;
            (void)registered;
        };
        return made;
    }();
    return *kit;
}

void UnloadProcessKitAtExit()
{
    // A run still reading keeps it: the process ends all the same.
    std::unique_lock<std::mutex> held = KitInUse(std::defer_lock);
    if (held.try_lock())
        ProcessKit().Unload();
}

}  // namespace

std::unique_ptr<OcrKit> MakeTesseractKit()
{
    return std::make_unique<TesseractKit>();
}

OcrKit& ReadingOcrKit()
{
    if (Override)
        return *Override;
    return ProcessKit();
}

std::unique_lock<std::mutex> HoldReadingOcrKit()
{
    std::unique_lock<std::mutex> held = KitInUse(std::defer_lock);
    held.lock();
    return held;
}

void UseOcrKit(OcrKit* kit)
{
    Override = kit;
}
