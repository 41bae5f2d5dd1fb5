// Writes the seeds of every fuzz program into <out>/<target>/: small files our own writers make
// (page index, stored scans, preferences, PNG pictures, the handwriting layer's score, profile,
// style and state files) and the committed fixtures in the form each program takes (a selector
// byte before an image, a stave file after it). Run by scripts/make-fuzz-seeds.sh.
#include "app/Settings.h"
#include "app/SettingsStore.h"
#include "desktop/QtSettingsBackend.h"
#include "handwriting/HandwritingDocuments.h"
#include "handwriting/HandwritingScoreFile.h"
#include "handwriting/HandwritingStyles.h"
#include "handwriting/QuiverelState.h"
#include "handwriting/engine/ParseStatistics.h"
#include "handwriting/input/InkDocument.h"
#include "handwriting/input/InkOldBarLists.h"
#include "handwriting/input/InkParts.h"
#include "handwriting/input/InkSymbols.h"
#include "handwriting/input/InterpPayloads.h"
#include "handwriting/input/PresetTestSupport.h"
#include "handwriting/input/UserProfile.h"
#include "handwriting/NotationRecords.h"
#include "pages/PageIndex.h"
#include "pages/PageStore.h"
#include "pages/ScanNaming.h"
#include "pages/ScanImageStore.h"
#include "platform/FileLayer.h"
#include "platform/MemoryBlocks.h"
#include "platform/Sprite.h"
#include "platform/Tasks.h"
#include "score/PageData.h"
#include "score/PageDataFile.h"
#include "tracks/HandwritingHooks.h"
#include "tracks/ProjectFile.h"
#include "tracks/TrackModel.h"

#include "FuzzSupport.h"
#include "HandwritingFuzzFiles.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

fs::path out;

Bytes Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string& target, const std::string& name, const Bytes& bytes)
{
    fs::create_directories(out / target);
    std::ofstream file(out / target / name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + (out / target / name).string());
}

void Put32(Bytes& bytes, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

// A stave file: the count, then lines, joined, left, top, width and height of each stave.
Bytes Staves(const std::vector<std::vector<int32_t>>& staves)
{
    Bytes bytes;
    Put32(bytes, int32_t(staves.size()));
    for (const auto& s : staves)
        for (int32_t v : s)
            Put32(bytes, v);
    return bytes;
}

void ImageSeeds(const fs::path& images)
{
    const Bytes staves = Staves({{5, 0, 0, 1, 6, 4}, {5, 1, 0, 6, 6, 3}});
    for (const auto& entry : fs::directory_iterator(images)) {
        const std::string ext = entry.path().extension().string();
        const int kind = ext == ".tif" ? 0 : ext == ".bmp" ? 1 : ext == ".jpg" ? 2 : -1;
        if (kind < 0)
            continue;
        const Bytes image = Read(entry.path());
        const std::string name = entry.path().filename().string();
        // The image readers' selector: 0 BMP, 1 TIFF, 2 JPEG (higher bits pick the variants).
        Bytes reader{uint8_t(kind == 0 ? 1 : kind == 1 ? 0 : 2)};
        reader.insert(reader.end(), image.begin(), image.end());
        Write("image_readers", name, reader);
        Bytes page{uint8_t(kind), uint8_t(staves.size()), uint8_t(staves.size() >> 8)};
        page.insert(page.end(), image.begin(), image.end());
        page.insert(page.end(), staves.begin(), staves.end());
        Write("image_pages", name, page);
    }
}

void PageIndexSeeds()
{
    Write("page_index", "empty.bin", EncodePageIndex());
    const char16_t* names[] = {u"quartet.tif", u"Seite 2", u"scan"};
    for (int i = 0; i < 3; ++i) {
        CPageRecord& r = PageStore.records[i];
        r = CPageRecord{};
        r.pageId = uint16_t(i + 1);
        std::u16string(names[i]).copy(r.pageName, PageNameUnits - 1);
        r.dpi = 300;
        r.readState = uint8_t(i + 1);
        r.flags = i == 1 ? kPageStavesFixed : 0;
        r.pageKey = 1000 + i;
        if (i == 2) {
            std::u16string(u"/music/quartet.opt").copy(r.scorePath, ScorePathUnits - 1);
            r.scorePageNumber = 1;
        }
    }
    PageStore.PageCount = 3;
    PageStore.IndexCarryWord = 0x01020304;
    Write("page_index", "three-pages.bin", EncodePageIndex());
    ResetPageStore();
}

void StoredScanSeeds()
{
    SpriteArea* image = nullptr;
    if (!Block_Alloc(image, 4096))
        throw std::runtime_error("no memory");
    image->areaSize = 4096;
    Sprite_Create(image, "page", 64, 16, 18);
    uint8_t* pixels = SpriteImage(image);
    pixels[9] = 0x81;
    std::memset(pixels + 40, 0xFF, 12);
    pixels[100] = 0x3C;
    const std::string folder = FuzzScratchFolder();
    const std::string compressed = folder + "/compressed", plain = folder + "/plain.bmp";
    int cause = 0;
    if (WriteCompressedScan(image, Utf8ToWide(compressed.c_str()).c_str(), &cause) != ScanStoreOutcome::Stored ||
        Sprite_SaveBmp(image, Utf8ToWide(plain.c_str()).c_str()))
        throw std::runtime_error("cannot store the scan");
    Write("stored_scan", "compressed.bin", Read(compressed));
    Write("stored_scan", "plain.bmp", Read(plain));
    Block_Free(image);
}

// Page data in both forms our writers make, beside the committed file: the page list's staves-only
// form and the full form with rectangles.
void PageDataSeeds()
{
    static PageData page;
    StaffEntry staves[2]{};
    for (int i = 0; i < 2; ++i) {
        staves[i].left = 10;
        staves[i].right = 400;
        staves[i].top = int16_t(50 + 100 * i);
        staves[i].bottom = int16_t(90 + 100 * i);
        staves[i].lineCount = 5;
        staves[i].positionInSystem = int16_t(i);
    }
    Write("page_data", "staves-only.bin", EncodePageStavesFile(page, staves, 1, 7));
    page.rectangleCount = 2;
    for (int i = 0; i < 2; ++i) {
        const int32_t box[4] = {20 + 10 * i, 60 + 10 * i, 40, 80};
        std::copy(box, box + 4, page.rectangles[i]);
        page.rectangleValues[i] = 0.5f + float(i);
    }
    Write("page_data", "rectangles.bin", EncodePageDataFile(page, staves, 2, 9, 3, -4));
}

// The smallest document the import renders: one page with a line drawn on it.
const char kTinyPdf[] =
    "%PDF-1.4\n"
    "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 144 144] /Contents 4 0 R >> endobj\n"
    "4 0 obj << /Length 24 >> stream\n"
    "4 w 10 72 m 134 72 l S\n\n"
    "endstream endobj\n"
    "trailer << /Root 1 0 R >>\n"
    "%%EOF\n";

// Small pictures in the forms a PNG page comes in: black and white, grey, grey with transparency,
// colour, a palette, with and without a stated resolution, and a piece of a real page.
void PngSeeds(const fs::path& pages)
{
    auto save = [](const QImage& image, const std::string& name) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            throw std::runtime_error("cannot write " + name);
        Write("png_page", name, Bytes(bytes.begin(), bytes.end()));
    };
    QImage grey(40, 24, QImage::Format_Grayscale8);
    grey.fill(255);
    for (int x = 2; x < 38; ++x)
        for (int line = 0; line < 5; ++line)
            grey.setPixel(x, 4 + 4 * line, qRgb(0, 0, 0));
    save(grey, "grey.png");
    QImage stated = grey;
    stated.setDotsPerMeterX(11811);   // 300 dpi
    stated.setDotsPerMeterY(11811);
    save(stated, "grey-300dpi.png");
    save(grey.convertToFormat(QImage::Format_Mono), "mono.png");
    save(grey.convertToFormat(QImage::Format_Indexed8), "palette.png");
    QImage colour = grey.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < colour.height(); ++y)
        colour.setPixel(7, y, qRgba(200, 30, 30, y * 10));
    save(colour, "colour-alpha.png");
    save(colour.convertToFormat(QImage::Format_RGB888), "colour.png");
    QImage page(QString::fromStdString((pages / "perc-300.png").string()));
    if (page.isNull())
        throw std::runtime_error("cannot read perc-300.png");
    save(page.copy(0, 0, 200, 160).scaled(100, 80), "page-piece.png");
}

// The preferences as the program writes them: the defaults, and options changed everywhere.
void SettingsSeeds()
{
    const std::string folder = FuzzScratchFolder();
    LookUpSibeliusHook = [] { return false; };
    FindDocumentsFolderHook = [](TCHAR*) { return false; };
    for (int variant = 0; variant < 2; ++variant) {
        General = GeneralOptions{};
        Global = GlobalOptions{};
        if (variant == 1) {
            General.readText = false;
            General.readTextType[3] = true;
            General.instrumentLanguage = 2;
            std::u16string(u"Scanner \"Ö\"").copy(General.selectedScanner, kScannerNameUnits - 1);
            General.autoSavePeriod = 30;
            Global.detail = WindowPlace{40, -20, 640, 480, 2};
            std::u16string(u"/home/user/Noten").copy(Global.openDirectory, kSettingTextUnits - 1);
            std::u16string(u"/home/user/Noten;neu").copy(Global.saveDirectory, kSettingTextUnits - 1);
            Global.recentFileCount = 3;
            for (int i = 0; i < 3; ++i)
                (u"/home/user/Noten/Stück " + std::u16string(1, char16_t(u'1' + i)) + u".opt")
                    .copy(Global.recentFiles[i], kSettingTextUnits - 1);
            Global.productRun = 41;
            Global.scanResolution = 600;
            Global.openFilter = 3;
        }
        const std::string path = folder + "/settings-" + std::to_string(variant) + ".ini";
        {
            QtSettingsBackend backend(path.c_str());
            SetSettingsBackend(&backend);
            WriteGeneralSettings();
            WriteGlobalSettings();
            Registry_Synchronise();
            SetSettingsBackend(nullptr);
        }
        Write("settings", variant ? "changed.ini" : "defaults.ini", Read(path));
    }
    General = GeneralOptions{};
    Global = GlobalOptions{};
}

// Raw scans of each depth the transfer takes, a few rows of a stave each.
void ScanTransferSeeds()
{
    for (int32_t bits : {1, 4, 8}) {
        const int32_t width = 30, height = 12, rowBytes = ScanRowBytes(width, bits);
        Bytes bytes;
        for (int32_t v : {bits, width, height, 300, 0})
            Put32(bytes, v);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < rowBytes; ++x)
                bytes.push_back(uint8_t(y % 3 == 0 ? 0xFF : x == 1 ? 0x81 : 0));
        Write("scan_transfer", "scan-" + std::to_string(bits) + "bit.zqxs", bytes);
    }
}

// The shipped word list and a user's list with what users type: doubles in other cases,
// punctuation around words, numbers, words longer than a list word and 8-bit letters.
void UserWordSeeds(const fs::path& shipped)
{
    Write("user_words", "shipped.txt", Read(shipped));
    const std::string list = "Allegro allegro ALLEGRO\n\"dolce\" (rit.) 1st 2nd 42\n"
                             "Zwischenspiel Streichquartettsatzbezeichnungsliste\n"
                             "\xe9tude \xc9tude na\xefve -- ... Fuzzwort\n";
    Write("user_words", "typed.txt", Bytes(list.begin(), list.end()));
}

// ---- The handwriting layer's files, each after the byte that picks its reader ---------------------

void WriteFor(HandwritingFuzzReader reader, const std::string& name, const Bytes& file)
{
    Bytes seed{static_cast<uint8_t>(reader)};
    seed.insert(seed.end(), file.begin(), file.end());
    Write("handwriting_files", name, seed);
}

Bytes ReadScratch(const std::string& leaf)
{
    return Read(fs::path(FuzzScratchFolder()) / leaf);
}

std::u16string ScratchPath(const std::string& leaf)
{
    return Utf8ToWide((FuzzScratchFolder() + "/" + leaf).c_str());
}

CInkStroke* AddStroke(CInkBar* bar, std::initializer_list<InkPoint> points)
{
    if (!appendStroke(static_cast<uint32_t>(points.size()), bar, true))
        throw std::runtime_error("no stroke");
    CInkStroke* s = bar->lastStroke;
    uint32_t i = 0;
    for (InkPoint p : points)
        s->points[i++] = p;
    s->inkTotal = s->pointCount;
    bar->EndStroke = s;
    return s;
}

// A small handwriting score: a part of one staff and one of two, each with its header bar and a bar
// with a few strokes, the first part's bar recognised (its notation records, block and items).
void MakeHandwritingScore()
{
    XHAddTrack(TrackModel, 0, 1, false, false, -1, false);
    XHAddTrack(TrackModel, 1, 2, false, false, -1, false);
    TrackModel.currentTrack = 0;
    for (int32_t part = 0; part < 2; ++part) {
        insertBar(nullptr, false, part, false, true);
        CInkBar* bar = insertBar(nullptr, false, part, part == 1, true);
        bar->width = 420;
        AddStroke(bar, {{40, 100}, {44, 140}, {46, 180}});
        CInkStroke* head = AddStroke(bar, {{30, 170}, {36, 166}, {42, 172}, {PenLiftMarker, 0}, {34, 176}});
        AddStroke(bar, {{120, 90}, {120, 190}});
        if (part == 1) {
            // Every form of payload the list stores: an item of each kind that has its own, and a
            // symbol of each type.
            int32_t x = 150;
            for (uint8_t kind : {1, 3, 4, 6, 9, 10, 11, 12, 13, 14, 15, 16, 17, 51}) {
                CInkStroke* s = AddStroke(bar, {{x, 120}, {x + 6, 150}});
                auto* item = new CInterpItem();
                item->kind = kind;
                item->rect = InkRect{120, x, 150, x + 6};
                item->staff = 1;
                item->id = 20 + kind;
                item->parentId = kind == 3 ? -1 : 23;
                if (const std::size_t size = interpPayloadSize(kind)) {
                    item->payload = std::calloc(1, size);
                    item->payloadSize = static_cast<uint32_t>(size);
                    static_cast<uint8_t*>(item->payload)[0] = kind;
                }
                s->items[0] = item;
                s->itemCount = 1;
                x += 10;
            }
            for (uint8_t type = InkSymbolClef; type <= 11; ++type) {
                AddStroke(bar, {{x, 300}, {x + 8, 330}});
                CInkSymbol* symbol = newSymbolRecord(bar, type % 2, 3 * type);
                symbol->type = type;
                symbol->payload = newSymbolPayload(type);
                if (type == InkSymbolKeySignature) {
                    auto* key = static_cast<InkKeySigPayload*>(symbol->payload);
                    key->kind = 2;
                    key->count = 3;
                    key->accidentals[2].value = 9;
                } else if (type == InkSymbolText) {
                    auto* text = static_cast<InkTextPayload*>(symbol->payload);
                    std::char_traits<char16_t>::copy(text->text, u"Allegro", 8);
                }
                placeSymbol(bar, bar->lastStroke, false);
                x += 12;
            }
            continue;
        }
        auto* item = new CInterpItem();
        item->kind = 1;
        item->rect = InkRect{166, 30, 176, 42};
        item->id = 7;
        item->parentId = -1;
        item->payload = std::calloc(1, interpPayloadSize(1));
        item->payloadSize = static_cast<uint32_t>(interpPayloadSize(1));
        head->items[0] = item;
        head->itemCount = 1;
        AddStroke(bar, {{8, 80}, {16, 120}, {6, 150}, {14, 200}});
        CInkSymbol* clef = newSymbolRecord(bar, 0, 12);   // on the stroke just added
        clef->type = InkSymbolClef;
        clef->payload = newSymbolPayload(InkSymbolClef);
        placeSymbol(bar, bar->lastStroke, false);
        bar->notationBlock.bytes = static_cast<uint8_t*>(std::malloc(4));
        std::memcpy(bar->notationBlock.bytes, "\1\2\3\4", 4);
        bar->notationBlock.length = 4;
        bar->notationBlock.rect = InkRect{90, 20, 190, 400};
        for (int32_t i = 0; i < 2; ++i) {
            GiveRecord(bar, {7, 0}, {CTrackBox{30, 166, 42, 176, -1, 0, 0}});
            CTrackNote& n = bar->staffNotes[0].notes[i];
            n.a0 = 0.5f * static_cast<float>(i);
            n.a1 = n.a0 + 0.5f;
            n.noteValue = 64 + i;
            n.mainEvents.durationExponent = 3;
        }
        bar->barFlags &= static_cast<uint8_t>(~BarNeedsRecognition);
    }
}

// The multi-part document of the current form: the version, the parts, each part's staves, name
// and bar list as the writer makes it.
Bytes MultiPartDocument()
{
    Bytes doc{75};
    Put32(doc, inkPartCount());
    for (int32_t part = 0; part < inkPartCount(); ++part) {
        Put32(doc, static_cast<int32_t>(TrackModel.tracks[part].staffCount));
        std::u16string name = part ? u"Klavier" : u"Flöte";
        name.resize(kTrackNameUnits);
        for (char16_t c : name)
            doc.push_back(static_cast<uint8_t>(c)), doc.push_back(static_cast<uint8_t>(c >> 8));
        const std::u16string path = ScratchPath("bars");
        std::FILE* f = std::fopen(WideToUtf8(path.c_str()).c_str(), "wb");
        if (!f || !writeBars(f, part) || std::fclose(f) != 0)
            throw std::runtime_error("cannot write a bar list");
        const Bytes list = ReadScratch("bars");
        doc.insert(doc.end(), list.begin(), list.end());
    }
    return doc;
}

void HandwritingScoreSeeds(const fs::path& resources, const fs::path& projects)
{
    SetMainTask();
    CreateHandwritingLocks();
    StartTrackModel();
    installHandwritingTrackHooks();
    MakeHandwritingScore();
    for (bool backup : {false, true}) {
        const std::string leaf = backup ? "score.vlm" : "score.zxh";
        if (!writeProjectFile(ScratchPath(leaf).c_str(), backup))
            throw std::runtime_error("cannot write " + leaf);
        WriteFor(backup ? HandwritingFuzzReader::Score : HandwritingFuzzReader::Project, leaf, ReadScratch(leaf));
    }
    WriteFor(HandwritingFuzzReader::MultiPart, "parts-75.doc", MultiPartDocument());
    // The bar lists have had this layout since version 48, but for the notation records, which
    // older documents hold in older forms: without them, documents to 64 give their first bar's
    // opening symbols to the part's header, and those to 54 move their ink.
    for (int32_t part = 0; part < inkPartCount(); ++part)
        for (CInkBar* bar = TrackModel.tracks[part].firstBar; bar; bar = bar->next)
            for (CInkStaffNotes& notes : bar->staffNotes)
                freeInkStaffNotes(notes);
    Bytes parts = MultiPartDocument();
    for (uint8_t version : {64, 54, 48}) {
        parts[0] = version;
        WriteFor(HandwritingFuzzReader::MultiPart, "parts-" + std::to_string(version) + ".doc", parts);
    }
    // The project reader's own fixtures, of every version it reads, now with the bar lists read.
    for (const auto& entry : fs::directory_iterator(projects)) {
        const bool backup = entry.path().extension() == ".vlm";
        WriteFor(backup ? HandwritingFuzzReader::Score : HandwritingFuzzReader::Project,
                 "fixture-" + entry.path().filename().string(), Read(entry.path()));
    }
    ResetAllTracks(TrackModel, false);
    ResetProjectScoreSettings();
    ResetHandwritingHooks();
    // The bar forms of the old files, as their tests write them: multi-part documents of a part
    // (before version 8 the file is one part of two staves), and preset files.
    for (int version : {2, 3, 5, 7, 9, 10}) {
        OldBarListBytes list;
        if (version <= 2) {
            list.le32(2), list.le32(10), list.le32(20), list.le32(12), list.le32(200);
            if (version == 2)
                list.byte(0), list.byte(9);
        } else {
            list.bar(version, 1);
        }
        if (version == 10) {
            // The stroke's symbol holds the other three records too: its has-bytes for the time
            // signature, key signature and barline and the bar's closing 0 give way to them.
            list.b.resize(list.b.size() - 7);
            const std::pair<int32_t, size_t> records[3] = {
                {kOldTimeBytes, 64}, {kOldKeyBytes, 708}, {kOldBarlineBytes, 64}};
            for (const auto& [bytes, field] : records) {
                list.byte(1);
                const size_t at = list.b.size();
                list.zeros(static_cast<size_t>(bytes));
                list.b[at + field] = 2;   // a kind, or the key's count of accidentals
            }
            list.le32(0);
        }
        list.le32(0);
        Bytes doc{static_cast<uint8_t>(version)};
        if (version >= 8) {
            Put32(doc, 1);
            Put32(doc, 2);
            doc.insert(doc.end(), 2 * kTrackNameUnits, 0);
        }
        doc.insert(doc.end(), list.b.begin(), list.b.end());
        WriteFor(HandwritingFuzzReader::MultiPart, "parts-" + std::to_string(version) + ".doc", doc);
        Bytes preset{static_cast<uint8_t>(version)};
        if (version >= 8)
            for (int32_t mark : {1, 2})
                Put32(preset, mark);
        if (version >= 8)
            preset.insert(preset.end(), 256, 0);   // the reserved block of versions up to 46
        preset.insert(preset.end(), list.b.begin(), list.b.end());
        WriteFor(HandwritingFuzzReader::Presets, "preset-" + std::to_string(version) + ".vlp", preset);
    }
    // A part written without bars before a part with one: the document reads, that part empty.
    OldBarListBytes filled;
    filled.bar(9, 1);
    filled.le32(0);
    Bytes withEmptyPart{9};
    Put32(withEmptyPart, 2);
    for (int32_t part = 0; part < 2; ++part) {
        Put32(withEmptyPart, 1);
        withEmptyPart.insert(withEmptyPart.end(), 2 * kTrackNameUnits, 0);
        if (part == 0)
            Put32(withEmptyPart, 0);
        else
            withEmptyPart.insert(withEmptyPart.end(), filled.b.begin(), filled.b.end());
    }
    WriteFor(HandwritingFuzzReader::MultiPart, "parts-9-empty-part.doc", withEmptyPart);
    WriteFor(HandwritingFuzzReader::Presets, "Predefined.vlp", Read(resources / "Predefined.vlp"));
}

// The profile as the program saves it: the side file, then the block; the engine's defaults and a
// profile that has learned something.
void ProfileSeeds()
{
    for (int learned = 0; learned < 2; ++learned) {
        TParseStatistics statistics;
        if (learned)
            for (double v : {3.0, 3.5, 4.0})
                statistics.barlineThickness.AddSample(v);
        {
            MutexGuard lock(ProfileLock);
            statistics.WriteText(ensureUserProfileBlock(), kStatisticsTextChars);
            setProfileSampleCount(learned ? 23 : 0);
        }
        if (!saveUserProfile())
            throw std::runtime_error("cannot save the profile");
        TCHAR extra[kFolderPathUnits], profile[kFolderPathUnits];
        GetLibraryFilePath(extra, u"MainProfile.hnpi.extra");
        GetLibraryFilePath(profile, u"MainProfile.hnpi");
        Bytes seed = Read(WideToUtf8(extra));
        const Bytes block = Read(WideToUtf8(profile));
        seed.insert(seed.end(), block.begin(), block.end());
        WriteFor(HandwritingFuzzReader::Profile, learned ? "learned.hnpi" : "defaults.hnpi", seed);
        resetUserProfile();
    }
}

// The style files: the fixed ones the program is given, and the user's styles as it writes them.
void StyleSeeds()
{
    const std::string parameters = HandwritingFuzzParameterFile(), styles = HandwritingFuzzStyleFile();
    WriteFor(HandwritingFuzzReader::Parameters, "HNPParameters", Bytes(parameters.begin(), parameters.end()));
    WriteFor(HandwritingFuzzReader::Styles, "HNPStyles", Bytes(styles.begin(), styles.end()));
    std::ofstream(fs::path(FuzzScratchFolder()) / "parameters", std::ios::binary) << parameters;
    std::ofstream(fs::path(FuzzScratchFolder()) / "styles", std::ios::binary) << styles;
    readHNPParametersFrom(ScratchPath("parameters").c_str());
    readHNPStylesFrom(ScratchPath("styles").c_str());
    duplicateStyle(0);
    duplicateStyle(1);
    TCHAR path[kFolderPathUnits];
    GetLibraryPath(path, u"HNPStyles.txt");
    if (!writeHNPStyles())
        throw std::runtime_error("cannot write the styles");
    WriteFor(HandwritingFuzzReader::Styles, "HNPStyles.txt", Read(WideToUtf8(path)));
    StyleCatalogue() = HNPCatalogue{};
}

// The state files as the program writes them: the defaults, and values changed everywhere.
void StateSeeds()
{
    for (int changed = 0; changed < 2; ++changed) {
        resetQuiverelState();
        HandwritingViewState view;
        if (changed) {
            HandwritingSettings& s = HandSettings();
            s.untitledCounter = 7;
            s.launchCounter = 41;
            s.defaultTempo = 96;
            s.composerText = u"J. S. B.";
            s.copyrightText = u"© 2026";
            s.adaptationNoticeShown = true;
            s.currentTool = 3;
            s.hintFlags[4] = 0;
            s.tupletNoticeShown = true;
            s.buttonLayoutChoice = 2;
            s.playAllParts = false;
            view = HandwritingViewState{true, 610, 420, 35, -12, 1, 1, 1, u"Étude 2", 1.75, 4};
        }
        if (!writeSettingsFile() || !writeViewStateFile(view))
            throw std::runtime_error("cannot write the state files");
        const std::string name = changed ? "changed" : "defaults";
        WriteFor(HandwritingFuzzReader::Settings, name + ".prefs", Read(WideToUtf8(statePath(u".prefs").c_str())));
        WriteFor(HandwritingFuzzReader::ViewState, name + ".ui", Read(WideToUtf8(statePath(u".ui").c_str())));
    }
    resetQuiverelState();
}

// A scanned page's document as the export writes it, with its three files.
void PageDocumentSeeds()
{
    ResetPageStore();
    CPageRecord& r = PageStore.records[0];
    r = CPageRecord{};
    r.pageId = 3;
    std::u16string(u"Seite 1").copy(r.pageName, PageNameUnits - 1);
    r.dpi = 300;
    r.readState = 3;
    PageStore.PageCount = 1;
    TCHAR folder[kFolderPathUnits];
    PageFolderPath(folder, r.pageId, false);
    fs::create_directories(WideToUtf8(folder));
    const char* parts[3][2] = {{"Scan", "scan"}, {"Data", "data"}, {"HNPI", "profile"}};
    for (const auto& part : parts) {
        TCHAR file[kFolderPathUnits];
        PageFilePath(file, r.pageId, part[0], nullptr);
        std::ofstream(WideToUtf8(file), std::ios::binary) << part[1];
    }
    if (!exportPageDocument(ScratchPath("page.qxi").c_str(), 0))
        throw std::runtime_error("cannot export the page");
    WriteFor(HandwritingFuzzReader::PageDocument, "page.qxi", ReadScratch("page.qxi"));
    ResetPageStore();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <fixtures folder> <seeds folder>\n", argv[0]);
        return 2;
    }
    const fs::path fixtures = argv[1];
    out = argv[2];
    try {
        FuzzScratchFolder();
        for (const auto& [target, folder] : {std::pair{"score_file", "score-file"}, {"page_data", "page-data"}})
            for (const auto& entry : fs::directory_iterator(fixtures / "score/fuzz" / folder))
                Write(target, entry.path().filename().string(), Read(entry.path()));
        Write("score_open", "melody.opt", Read(fixtures / "program/melody.opt"));
        for (const auto& entry : fs::directory_iterator(fixtures / "score/fuzz/score-file")) {
            const Bytes seed = Read(entry.path());
            if (!seed.empty() && seed[0] == 0)   // a score file, not a backup
                Write("score_open", entry.path().filename().string(), Bytes(seed.begin() + 1, seed.end()));
        }
        ImageSeeds(fixtures / "images");
        Write("pdf_import", "scale.pdf", Read(fixtures / "pages/scale.pdf"));
        Write("pdf_import", "tiny.pdf", Bytes(kTinyPdf, kTinyPdf + sizeof kTinyPdf - 1));
        PageDataSeeds();
        PageIndexSeeds();
        StoredScanSeeds();
        for (const auto& entry : fs::directory_iterator(fixtures / "Quenz/results"))
            Write("result_file", entry.path().filename().string(), Read(entry.path()));
        // Made by tests/tracks/make_project_files.py from the format's tables.
        for (const auto& entry : fs::directory_iterator(fixtures / "../tracks/projects"))
            Write("project_file", entry.path().filename().string(), Read(entry.path()));
        PngSeeds(fixtures / "Quenz/pages");
        SettingsSeeds();
        ScanTransferSeeds();
        UserWordSeeds(fixtures / "../../tools/spelldata/dict.txt");
        HandwritingScoreSeeds(VT_RESOURCE_DIR, fixtures / "../tracks/projects");
        ProfileSeeds();
        StyleSeeds();
        StateSeeds();
        PageDocumentSeeds();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
