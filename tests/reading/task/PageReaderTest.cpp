// Whole pages read by the page reader tool as the Read command reads them: the notes of its MIDI
// file, in reading order, against the notes of the page's source, by pitch and length. The shares
// are printed and kept as test properties. Typeset pages stored again as clean grey, and as JPEG
// copies, read as well as the 1-bit pages themselves.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kScoreTruths = std::string(VT_FIXTURES_DIR) + "/reading/truth/";
const std::string kMade = std::string(VT_RESOURCE_DIR) + "/../testdata/reading/";
const std::string kReader = std::string(VT_RESOURCE_DIR) + "/../bin/readpage";

// A note as pitch, onset and length, the times in 1/1024 of a whole note.
struct Note {
    int32_t key = 0, onset = 0, length = 0;
};

int32_t WholeNoteTicks(const std::string& fraction)
{
    int32_t a = 0, b = 1;
    if (std::sscanf(fraction.c_str(), "%d/%d", &a, &b) < 1 || b <= 0)
        return -1;
    return a * 1024 / b;
}

// The source's notes: its heads, each tied head joined to the head it continues.
std::vector<Note> SourceNotes(const std::string& path)
{
    struct Head {
        int32_t staff;
        Note note;
    };
    std::vector<Head> heads;
    std::set<std::pair<int32_t, int32_t>> ties;   // staff, onset
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string kind, onset, length, stem;
        int32_t staff = 0, box[4] = {}, position = 0, midi = 0;
        f >> kind >> staff >> box[0] >> box[1] >> box[2] >> box[3];
        if (kind == "head") {
            f >> position >> onset >> midi >> length;
            heads.push_back({staff, {midi, WholeNoteTicks(onset), WholeNoteTicks(length)}});
        } else if (kind == "tie") {
            f >> onset;
            ties.insert({staff, WholeNoteTicks(onset)});
        }
    }
    std::vector<bool> joined(heads.size(), false);
    for (size_t i = 0; i < heads.size(); ++i) {
        if (joined[i] || !ties.count({heads[i].staff, heads[i].note.onset}))
            continue;
        for (size_t j = 0; j < heads.size(); ++j)
            if (!joined[j] && heads[j].staff == heads[i].staff && heads[j].note.key == heads[i].note.key &&
                heads[j].note.onset == heads[i].note.onset + heads[i].note.length) {
                heads[i].note.length += heads[j].note.length;
                joined[j] = true;
                break;
            }
    }
    std::vector<Note> notes;
    for (size_t i = 0; i < heads.size(); ++i)
        if (!joined[i])
            notes.push_back(heads[i].note);
    return notes;
}

uint32_t Big(const std::string& b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | uint8_t(b[at + size_t(i)]);
    return v;
}

// The notes of a standard MIDI file, every track from its start; empty when it is not one.
std::vector<Note> MidiNotes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Note> notes;
    if (b.size() < 14 || b.compare(0, 4, "MThd") != 0)
        return notes;
    const uint32_t division = Big(b, 12, 2);
    if (division == 0 || division & 0x8000)
        return notes;
    size_t at = 8 + Big(b, 4, 4);
    while (at + 8 <= b.size()) {
        const size_t end = std::min(b.size(), at + 8 + Big(b, at + 4, 4));
        const bool track = b.compare(at, 4, "MTrk") == 0;
        size_t p = at + 8;
        at = end;
        if (!track)
            continue;
        int64_t now = 0;
        uint8_t status = 0;
        std::vector<std::pair<int32_t, int64_t>> held;   // channel * 128 + key, onset
        while (p < end) {
            uint32_t delta = 0;
            do
                delta = delta << 7 | (uint8_t(b[p]) & 0x7F);
            while (uint8_t(b[p++]) & 0x80 && p < end);
            now += delta;
            if (p >= end)
                break;
            if (uint8_t(b[p]) & 0x80)
                status = uint8_t(b[p++]);
            if (status == 0xFF || status == 0xF0 || status == 0xF7) {
                if (status == 0xFF)
                    ++p;   // the meta event's type
                uint32_t length = 0;
                do
                    length = length << 7 | (uint8_t(b[p]) & 0x7F);
                while (p < end && uint8_t(b[p++]) & 0x80);
                p += length;
                status = 0;
                continue;
            }
            const int kind = status >> 4, data = (kind == 0xC || kind == 0xD) ? 1 : 2;
            if (p + size_t(data) > end)
                break;
            const int32_t key = (status & 15) * 128 + (uint8_t(b[p]) & 0x7F);
            const int velocity = data == 2 ? uint8_t(b[p + 1]) : 0;
            p += size_t(data);
            if (kind == 0x9 && velocity > 0) {
                held.push_back({key, now});
            } else if (kind == 0x8 || kind == 0x9) {
                const auto on =
                    std::find_if(held.begin(), held.end(), [key](const auto& h) { return h.first == key; });
                if (on != held.end()) {
                    const int64_t whole = 4 * int64_t(division);
                    notes.push_back({key % 128, int32_t(on->second * 1024 / whole),
                                     int32_t((now - on->second) * 1024 / whole)});
                    held.erase(on);
                }
            }
        }
    }
    return notes;
}

// The notes in reading order: by onset, lower notes first.
void InReadingOrder(std::vector<Note>& notes)
{
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
        return a.onset != b.onset ? a.onset < b.onset : a.key < b.key;
    });
}

// Whether a note of the MIDI file has the written length: the file plays notes that are not slurred
// a tenth shorter, so a length from seven eighths of the written one up to it is that length.
bool WrittenLength(int32_t written, int32_t played) { return played <= written && played * 8 >= written * 7; }

// How many source notes the read ones give in order at their pitch and length (the longest
// common subsequence of the two).
int32_t NotesInOrder(const std::vector<Note>& source, const std::vector<Note>& read)
{
    std::vector<std::vector<int32_t>> best(source.size() + 1, std::vector<int32_t>(read.size() + 1, 0));
    for (size_t i = 1; i <= source.size(); ++i)
        for (size_t j = 1; j <= read.size(); ++j) {
            const Note &a = source[i - 1], &b = read[j - 1];
            const bool same = a.key == b.key && WrittenLength(a.length, b.length);
            best[i][j] = std::max({best[i - 1][j], best[i][j - 1], best[i - 1][j - 1] + (same ? 1 : 0)});
        }
    return best[source.size()][read.size()];
}

TEST(NotesInOrder, CountsTheSourceNotesReadInOrderAtTheirPitchAndLength)
{
    const std::vector<Note> source = {{60, 0, 256}, {62, 256, 256}, {64, 512, 512}, {65, 1024, 256}};
    const struct {
        const char* name;
        std::vector<Note> read;
        int32_t inOrder;
    } cases[] = {
        {"all", source, 4},
        {"one missing, the later ones moved up", {{60, 0, 256}, {64, 256, 512}, {65, 768, 256}}, 3},
        {"a wrong length", {{60, 0, 256}, {62, 256, 128}, {64, 384, 512}, {65, 896, 256}}, 3},
        {"played a tenth shorter", {{60, 0, 231}, {62, 256, 256}, {64, 512, 462}, {65, 1024, 223}}, 3},
        {"a wrong pitch and an extra note", {{60, 0, 256}, {61, 256, 256}, {67, 300, 64}, {64, 512, 512}}, 2},
        {"none", {}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NotesInOrder(source, c.read), c.inOrder) << c.name;
}

// The parts of a MusicXML file and, per part, how many pitched notes it holds.
std::vector<int32_t> PitchedNotesPerPart(const std::string& path)
{
    std::ifstream in(path);
    const std::string x((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int32_t> parts;
    for (size_t at = x.find("<part id="); at != std::string::npos; at = x.find("<part id=", at + 1)) {
        const size_t end = std::min(x.find("</part>", at), x.size());
        int32_t pitched = 0;
        for (size_t p = x.find("<pitch>", at); p < end; p = x.find("<pitch>", p + 1))
            ++pitched;
        parts.push_back(pitched);
    }
    return parts;
}

// The pages, the least share of their notes read right, in percent, and the parts the score gets:
// one per staff of a system (the piano's two staves are two parts), however many systems the page has.
struct ReadPage {
    const char* image;
    const char* truth;
    int32_t leastShare;
    size_t parts;
};
constexpr ReadPage kReadPages[] = {
    {"melody-300.tif", "melody-300", 95, 1},
    {"pianokeys-300.tif", "pianokeys-300", 95, 2},
    {"pianokeys-300-degraded.tif", "pianokeys-300", 95, 2},
    {"scoretexts-300.tif", "scoretexts-300", 95, 1},
    {"duet-300.tif", "duet-300", 95, 2},
    {"duet-300-degraded.tif", "duet-300", 95, 2},
    {"keys-300.tif", "keys-300", 95, 2},
    // The frames of real pages: a first system of the piano alone, treble clefs with the 8 below
    // (also in an old print's uneven ink), a clef changed inside bars, an old engraving's look.
    {"songintro-300.tif", "songintro-300", 95, 3},
    {"guitarduo-300.tif", "guitarduo-300", 95, 2},
    {"guitarduo-300-old.tif", "guitarduo-300", 95, 2},
    {"clefchange-300.tif", "clefchange-300", 95, 2},
    {"oldprint-300-old.tif", "oldprint-300", 95, 2},
    // Rhythm told by the bar's time alone: triplets and sextuplets printed without a number.
    {"tuplets-300.tif", "tuplets-300", 95, 1},
    {"tuplets-300-degraded.tif", "tuplets-300", 95, 1},
    {"tuplets-300-grey8.tif", "tuplets-300", 95, 1},
    // Two voices on a staff sharing heads (dotted, with an accidental), a lower voice's quarter under
    // the upper voice's beam, octaves on one down stem.
    {"sharedheads-300.tif", "sharedheads-300", 95, 2},
    {"sharedheads-300-degraded.tif", "sharedheads-300", 95, 2},
    // A song on the piano's two staves with its words between them: one flat, slurs, a tie over a
    // bar line, dynamics and hairpins.
    {"pianosong-300.tif", "pianosong-300", 95, 2},
};

// One page of each kind of dense music, each as LilyPond renders it in grey, as a worn 1-bit scan
// and as a camera's grey photo (slight perspective, uneven light, soft focus, noise); the floors are
// what each copy reads today.
constexpr ReadPage kKindPages[] = {
    // Chords of three and four notes a beat, stems down, on the lower staff.
    {"chords-300-grey.tif", "chords-300", 100, 2},
    {"chords-300-degraded.tif", "chords-300", 100, 2},
    {"chords-300-photo.tif", "chords-300", 100, 2},
    // The grey chord page laid 2.5 degrees askew, deskewed as a 1-bit page is (84 % taken as it lay).
    {"chords-300-grey-skew2.5.tif", "chords-300", 100, 2},
    // A stems-up tune over a stems-down lower voice on one staff.
    {"voices-300-grey.tif", "voices-300", 98, 1},
    {"voices-300-degraded.tif", "voices-300", 98, 1},
    {"voices-300-photo.tif", "voices-300", 98, 1},
    // Both hands of a dense piano page: sixteenth runs beamed by fours over eighths and chords.
    {"pianoruns-300-grey.tif", "pianoruns-300", 100, 2},
    {"pianoruns-300-degraded.tif", "pianoruns-300", 100, 2},
    {"pianoruns-300-photo.tif", "pianoruns-300", 100, 2},
    // Triplets and sextuplets without a number (the 1-bit, worn and uneven grey copies are above).
    {"tuplets-300-grey.tif", "tuplets-300", 100, 1},
    {"tuplets-300-photo.tif", "tuplets-300", 100, 1},
    // The chord page engraved with thin and with heavy lines, stems and beams.
    {"thin-300-grey.tif", "thin-300", 99, 2},
    {"thin-300-degraded.tif", "thin-300", 99, 2},
    {"thin-300-photo.tif", "thin-300", 100, 2},
    {"heavy-300-grey.tif", "heavy-300", 100, 2},
    {"heavy-300-degraded.tif", "heavy-300", 100, 2},
    {"heavy-300-photo.tif", "heavy-300", 98, 2},
};

// A page read by the page reader tool: its source notes read right in order, and how many it has.
struct NotesRead {
    int32_t right = 0, source = 0, read = 0;
    std::vector<Note> notes;      // the MIDI file's, in reading order
    std::vector<int32_t> parts;   // pitched notes per part of the export
    int status = -1;              // the tool's exit status
};

NotesRead ReadNotes(const std::string& image, const std::string& truth)
{
    NotesRead r;
    const std::string out = fs::temp_directory_path() / ("vt-readpage-" + std::to_string(getpid()));
    const std::string midi = out + ".mid", musicxml = out + ".musicxml";
    const std::string command =
        "'" + kReader + "' '" + image + "' --midi '" + midi + "' --musicxml '" + musicxml + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::vector<Note> read = MidiNotes(midi);
    r.parts = PitchedNotesPerPart(musicxml);
    std::remove(midi.c_str());
    std::remove(musicxml.c_str());
    std::vector<Note> source = SourceNotes(kScoreTruths + truth + ".truth");
    InReadingOrder(source);
    InReadingOrder(read);
    r.right = NotesInOrder(source, read);
    r.source = int32_t(source.size());
    r.read = int32_t(read.size());
    r.notes = read;
    return r;
}

// Why a made page cannot be read here, or nothing.
std::string MissingForReading(const std::string& image)
{
    if (!fs::exists(kMade + image))
        return image + " was not made (lilypond or ImageMagick missing)";
    if (!fs::exists(kReader))
        return "the page reader was not built";
    return {};
}

// A case's name: its page image's name without the extension, dashes as underscores.
template <typename Page>
std::string ImageCaseName(const ::testing::TestParamInfo<Page>& info)
{
    std::string name = info.param.image;
    name = name.substr(0, name.find('.'));
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

class PageReader : public ::testing::TestWithParam<ReadPage> {};

TEST_P(PageReader, ReadsTheSourceNotesInOrderAtTheirPitchAndLength)
{
    const ReadPage& page = GetParam();
    if (const std::string missing = MissingForReading(page.image); !missing.empty())
        GTEST_SKIP() << missing;
    const NotesRead r = ReadNotes(kMade + page.image, page.truth);
    ASSERT_GT(r.source, 0);
    EXPECT_EQ(r.status, 0) << page.image;
    EXPECT_EQ(r.parts.size(), page.parts) << "parts of the export";
    for (size_t k = 0; k < r.parts.size(); ++k)
        EXPECT_GT(r.parts[k], 0) << "part " << k + 1 << " holds no note";
    const int32_t share = int32_t(int64_t(r.right) * 100 / int64_t(r.source));
    std::printf("%s: %d of %d source notes read in order at their pitch and length (%d %%), %d notes read\n",
                page.image, r.right, r.source, share, r.read);
    RecordProperty("notes_read_right", r.right);
    RecordProperty("share_percent", share);
    EXPECT_GE(share, page.leastShare);
}

// A page TIFF of 1 bit or 8 bits a pixel as 8-bit grey, 0 black, with its resolution.
struct GreyPicture {
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, unit = RESUNIT_INCH;
    float xres = 300, yres = 300;
    std::vector<uint8_t> pixels;   // width x height
};

bool ReadGreyPicture(const std::string& path, GreyPicture& p)
{
    TIFF* in = TIFFOpen(path.c_str(), "r");
    if (!in)
        return false;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE, samples = 1;
    TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(in, TIFFTAG_IMAGELENGTH, &p.height);
    TIFFGetFieldDefaulted(in, TIFFTAG_BITSPERSAMPLE, &p.bits);
    TIFFGetFieldDefaulted(in, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(in, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(in, TIFFTAG_XRESOLUTION, &p.xres);
    TIFFGetField(in, TIFFTAG_YRESOLUTION, &p.yres);
    TIFFGetFieldDefaulted(in, TIFFTAG_RESOLUTIONUNIT, &p.unit);
    bool ok = (p.bits == 1 || p.bits == 8) && samples == 1;
    std::vector<uint8_t> line(ok ? size_t(TIFFScanlineSize(in)) : 0);
    p.pixels.assign(size_t(p.width) * p.height, 0);
    for (uint32_t y = 0; ok && y < p.height; ++y) {
        ok = TIFFReadScanline(in, line.data(), y, 0) == 1;
        for (uint32_t x = 0; ok && x < p.width; ++x) {
            const uint8_t v = p.bits == 1 ? ((line[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0) : line[x];
            p.pixels[size_t(y) * p.width + x] = photometric == PHOTOMETRIC_MINISWHITE ? uint8_t(255 - v) : v;
        }
    }
    TIFFClose(in);
    return ok;
}

// The 1-bit TIFF at from written as an 8-bit grey TIFF of the same pixels: black 0 and white 255
// only, stored with the photometric given, at the same resolution. False when it cannot be.
bool WriteTwoValuedGreyCopy(const std::string& from, const std::string& to, uint16_t photometric)
{
    GreyPicture p;
    if (!ReadGreyPicture(from, p) || p.bits != 1)
        return false;
    TIFF* out = TIFFOpen(to.c_str(), "w");
    bool ok = out && TIFFSetField(out, TIFFTAG_IMAGEWIDTH, p.width) && TIFFSetField(out, TIFFTAG_IMAGELENGTH, p.height) &&
              TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1) &&
              TIFFSetField(out, TIFFTAG_PHOTOMETRIC, photometric) &&
              TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_DEFLATE) &&
              TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, p.height) && TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, p.unit) &&
              TIFFSetField(out, TIFFTAG_XRESOLUTION, p.xres) && TIFFSetField(out, TIFFTAG_YRESOLUTION, p.yres);
    std::vector<uint8_t> grey(p.width);
    for (uint32_t y = 0; ok && y < p.height; ++y) {
        for (uint32_t x = 0; x < p.width; ++x) {
            const uint8_t v = p.pixels[size_t(y) * p.width + x];
            grey[x] = photometric == PHOTOMETRIC_MINISBLACK ? v : uint8_t(255 - v);
        }
        ok = TIFFWriteScanline(out, grey.data(), y, 0) == 1;
    }
    if (out)
        TIFFClose(out);
    return ok;
}

// The page TIFF at from written as a grey JPEG of the quality given, at 300 dpi as JPEG pages are read.
bool WriteJpegCopy(const std::string& from, const std::string& to, int quality)
{
    GreyPicture p;
    if (!ReadGreyPicture(from, p))
        return false;
    std::FILE* file = std::fopen(to.c_str(), "wb");
    if (!file)
        return false;
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, file);
    c.image_width = p.width;
    c.image_height = p.height;
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    c.density_unit = 1;
    c.X_density = c.Y_density = 300;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = p.pixels.data() + size_t(c.next_scanline) * p.width;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(file) == 0;
}

// Typeset pages made clean grey: each 1-bit page stored again as 8-bit grey of its two values reads
// as many notes right as the page itself.
struct GreyCopy {
    const char* image;
    const char* truth;
    uint16_t photometric;
};
constexpr GreyCopy kGreyCopies[] = {
    {"piano-300.tif", "piano-300", PHOTOMETRIC_MINISBLACK},   // two staves with a brace, few notes
    {"keys-300.tif", "keys-300", PHOTOMETRIC_MINISBLACK},
    {"pianokeys-300.tif", "pianokeys-300", PHOTOMETRIC_MINISWHITE},
};

class CleanGreyPages : public ::testing::TestWithParam<GreyCopy> {};

TEST_P(CleanGreyPages, ReadAsManyNotesRightAsTheirOneBitCopies)
{
    const GreyCopy& page = GetParam();
    if (const std::string missing = MissingForReading(page.image); !missing.empty())
        GTEST_SKIP() << missing;
    const std::string grey = fs::temp_directory_path() / ("vt-greycopy-" + std::to_string(getpid()) + ".tif");
    ASSERT_TRUE(WriteTwoValuedGreyCopy(kMade + page.image, grey, page.photometric)) << page.image;
    const NotesRead oneBit = ReadNotes(kMade + page.image, page.truth), clean = ReadNotes(grey, page.truth);
    std::remove(grey.c_str());
    ASSERT_GT(oneBit.source, 0);
    std::printf("%s: %d of %d notes right on the 1-bit page, %d on its clean grey copy\n", page.image, oneBit.right,
                oneBit.source, clean.right);
    EXPECT_EQ(clean.status, 0) << page.image;
    EXPECT_GE(clean.right, oneBit.right) << page.image;
    EXPECT_EQ(clean.parts.size(), oneBit.parts.size()) << page.image;
}

INSTANTIATE_TEST_SUITE_P(Pages, CleanGreyPages, ::testing::ValuesIn(kGreyCopies), ImageCaseName<GreyCopy>);

// Every page test's page stored as a JPEG of quality 90, as pages are often saved, reads within
// one point of the page itself.
class JpegCopies : public ::testing::TestWithParam<ReadPage> {};

TEST_P(JpegCopies, ReadWithinOnePointOfTheirPages)
{
    const ReadPage& page = GetParam();
    if (const std::string missing = MissingForReading(page.image); !missing.empty())
        GTEST_SKIP() << missing;
    const std::string jpeg = fs::temp_directory_path() / ("vt-jpegcopy-" + std::to_string(getpid()) + ".jpg");
    ASSERT_TRUE(WriteJpegCopy(kMade + page.image, jpeg, 90)) << page.image;
    const NotesRead itself = ReadNotes(kMade + page.image, page.truth), copy = ReadNotes(jpeg, page.truth);
    std::remove(jpeg.c_str());
    ASSERT_GT(itself.source, 0);
    const double share = 100.0 * itself.right / itself.source, copyShare = 100.0 * copy.right / copy.source;
    std::printf("%s: %.1f %% of the source notes read right on the page, %.1f %% on its JPEG copy\n", page.image,
                share, copyShare);
    EXPECT_EQ(copy.status, 0) << page.image;
    EXPECT_GE(copyShare, share - 1) << page.image;
    EXPECT_EQ(copy.parts.size(), itself.parts.size()) << page.image;
}

INSTANTIATE_TEST_SUITE_P(Pages, JpegCopies, ::testing::ValuesIn(kReadPages), ImageCaseName<ReadPage>);

// The song page read from each form a user may give it, as LilyPond makes them: its PDF, its grey
// rendering as an 8-bit TIFF and that rendering saved as a JPEG of quality 90 give every note of
// the 1-bit page, note for note the same.
struct SongForm {
    const char* name;
    const char* image;   // in the made pages; the JPEG is made of it
    bool jpeg;
};
constexpr SongForm kSongForms[] = {
    {"pdf", "pianosong.pdf", false},
    {"grey", "pianosong-300-grey.tif", false},
    {"jpeg", "pianosong-300-grey.tif", true},
};

class SongPageForms : public ::testing::TestWithParam<SongForm> {};

TEST_P(SongPageForms, ReadNoteForNoteAsTheOneBitPage)
{
    const SongForm& form = GetParam();
    for (const char* image : {"pianosong-300.tif", form.image})
        if (const std::string missing = MissingForReading(image); !missing.empty())
            GTEST_SKIP() << missing;
    std::string path = kMade + form.image;
    if (form.jpeg) {
        path = fs::temp_directory_path() / ("vt-songform-" + std::to_string(getpid()) + ".jpg");
        ASSERT_TRUE(WriteJpegCopy(kMade + form.image, path, 90));
    }
    const NotesRead oneBit = ReadNotes(kMade + "pianosong-300.tif", "pianosong-300"), r = ReadNotes(path, "pianosong-300");
    if (form.jpeg)
        std::remove(path.c_str());
    ASSERT_GT(oneBit.source, 0);
    std::printf("%s: %d of %d source notes right, the 1-bit page %d\n", form.name, r.right, r.source, oneBit.right);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(oneBit.right, oneBit.source);
    EXPECT_EQ(r.right, r.source);
    ASSERT_EQ(r.notes.size(), oneBit.notes.size());
    for (size_t i = 0; i < r.notes.size(); ++i) {
        const Note &a = r.notes[i], &b = oneBit.notes[i];
        EXPECT_TRUE(a.key == b.key && a.onset == b.onset && a.length == b.length)
            << "note " << i << ": " << a.key << " at " << a.onset << " for " << a.length << ", on the 1-bit page "
            << b.key << " at " << b.onset << " for " << b.length;
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, SongPageForms, ::testing::ValuesIn(kSongForms),
                         [](const auto& info) { return std::string(info.param.name); });

// A white 1-bit BMP page of the given size at 300 dpi, with as many empty five-line staves drawn.
// With staves, each has its five lines; with bars, also that many bar lines across it.
void WriteBlankBmp(const std::string& path, int32_t width, int32_t height, int32_t staves = 0, int32_t bars = 0)
{
    const int32_t rowBytes = (width + 31) / 32 * 4, pixels = rowBytes * height;
    std::string b = "BM";
    auto le = [&b](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.push_back(char(v >> (8 * i) & 0xFF));
    };
    le(62 + pixels, 4), le(0, 4), le(62, 4);
    le(40, 4), le(width, 4), le(height, 4), le(1, 2), le(1, 2), le(0, 4), le(pixels, 4);
    le(11811, 4), le(11811, 4), le(2, 4), le(2, 4);
    le(0, 4), le(0xFFFFFF, 4);                    // palette: black, white
    const size_t start = b.size();
    b.append(size_t(pixels), char(0xFF));          // every pixel white
    for (int32_t k = 0; k < staves; ++k)            // lines 25 pixels apart, 3 thick, staves 300 apart
        for (int32_t line = 0; line < 5; ++line)
            for (int32_t y = 200 + 300 * k + 25 * line, t = 0; t < 3; ++t)
                for (int32_t x = 100; x < width - 100; ++x)
                    b[start + size_t((height - 1 - y - t) * rowBytes + x / 8)] &= char(~(0x80 >> (x % 8)));
    for (int32_t k = 0; k < staves; ++k)
        for (int32_t bar = 1; bar <= bars; ++bar)
            for (int32_t x0 = 100 + (width - 200) * bar / bars - 3, x = x0; x < x0 + 3; ++x)
                for (int32_t y = 200 + 300 * k; y < 200 + 300 * k + 103; ++y)
                    b[start + size_t((height - 1 - y) * rowBytes + x / 8)] &= char(~(0x80 >> (x % 8)));
    std::ofstream(path, std::ios::binary) << b;
}

// Pages without music and inputs that cannot be read end with their status and leave the output
// file as it was.
TEST(PageReaderStatus, PagesWithoutMusicAndUnreadableInputsLeaveTheOutputAsItWas)
{
    if (!fs::exists(kReader))
        GTEST_SKIP() << "the page reader was not built";
    const std::string base = fs::temp_directory_path() / ("vt-readpage-status-" + std::to_string(getpid()));
    WriteBlankBmp(base + "-blank.bmp", 600, 800);
    WriteBlankBmp(base + "-staves.bmp", 2000, 1400, 3);
    WriteBlankBmp(base + "-bars.bmp", 2000, 1400, 3, 4);
    std::ofstream(base + "-damaged.tif") << "not a picture";
    std::ofstream(base + "-notes.txt") << "not a picture either";
    std::ofstream(base + "-damaged.png") << "no picture in PNG either";
    const struct {
        const char* name;
        std::string arguments;
        int status;
    } cases[] = {
        {"a blank page", "'" + base + "-blank.bmp'", 1},
        {"staves without a note", "'" + base + "-staves.bmp'", 1},
        // Their empty bars are given rests, which no ink on the page stands for.
        {"staves of empty bars", "'" + base + "-bars.bmp'", 1},
        {"a damaged file", "'" + base + "-damaged.tif'", 2},
        {"a damaged PNG", "'" + base + "-damaged.png'", 2},
        {"a missing file", "'" + base + "-missing.tif'", 2},
        {"a kind of file that holds no page", "'" + base + "-notes.txt'", 2},
        {"a page before an unreadable file", "'" + base + "-blank.bmp' '" + base + "-damaged.tif'", 2},
        {"no image", "", 2},
    };
    for (const auto& c : cases) {
        std::ofstream(base + ".mid") << "kept";
        const std::string command =
            "'" + kReader + "' " + c.arguments + " --midi '" + base + ".mid' 2>/dev/null";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.name;
        std::ifstream kept(base + ".mid");
        std::string text;
        std::getline(kept, text);
        EXPECT_EQ(text, "kept") << c.name;
    }
    for (const char* end :
         {"-blank.bmp", "-staves.bmp", "-bars.bmp", "-damaged.tif", "-damaged.png", "-notes.txt", ".mid"})
        std::remove((base + end).c_str());
}

// A PDF with a password is asked for it; with no terminal to ask at, the reader says why it cannot
// open the document, in its own words rather than the PDF library's.
TEST(PageReaderStatus, APdfWithAPasswordIsAskedForIt)
{
    if (!fs::exists(kReader))
        GTEST_SKIP() << "the page reader was not built";
    if (std::system("command -v qpdf >/dev/null 2>&1") != 0) {
        if (std::getenv("CI") && std::string(std::getenv("CI")) == "true")
            FAIL() << "qpdf is not installed";
        GTEST_SKIP() << "qpdf is not installed";
    }
    const std::string base = fs::temp_directory_path() / ("vt-readpage-locked-" + std::to_string(getpid()));
    const std::string fixture = std::string(VT_FIXTURES_DIR) + "/pages/scale.pdf";
    ASSERT_EQ(std::system(("qpdf --encrypt secret owner 256 -- '" + fixture + "' '" + base + ".pdf'").c_str()), 0);
    const std::string command = "'" + kReader + "' '" + base + ".pdf' </dev/null 2>'" + base + ".err'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    std::ifstream err(base + ".err");
    const std::string said((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("password"), std::string::npos) << said;
    EXPECT_EQ(said.find("Incorrect password"), std::string::npos) << said;
    for (const char* end : {".pdf", ".err"})
        std::remove((base + end).c_str());
}

INSTANTIATE_TEST_SUITE_P(Pages, PageReader, ::testing::ValuesIn(kReadPages), ImageCaseName<ReadPage>);
INSTANTIATE_TEST_SUITE_P(Kinds, PageReader, ::testing::ValuesIn(kKindPages), ImageCaseName<ReadPage>);

}  // namespace
