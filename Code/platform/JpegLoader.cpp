#include "platform/JpegLoader.h"

#include "platform/ImageReaders.h"
#include "platform/ShellBridges.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

// Decoding errors leave libjpeg by a long jump back to the call that started the decode. Everything
// such a jump passes over is a plain C record, and the functions that set the jump point keep their
// allocations in volatile pointers, so that nothing is lost or destroyed twice.

namespace {

// A progressive file can hold any number of scans, each of which costs a pass over the whole
// picture; real files have a handful.
constexpr int MaxProgressiveScans = 1000;

struct ErrorTrap {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool endedEarly;   // libjpeg warned that the data ended before the picture
};

struct Decoder {
    jpeg_decompress_struct info;
    ErrorTrap trap;
    jpeg_progress_mgr progress;
};

[[noreturn]] void failDecode(j_common_ptr common)
{
    std::longjmp(reinterpret_cast<ErrorTrap*>(common->err)->jump, 1);
}

// Messages are not printed; the one warning that matters to the user, a file cut short, is kept.
void keepEndWarning(j_common_ptr common, int level)
{
    if (level < 0 && common->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<ErrorTrap*>(common->err)->endedEarly = true;
}
void dropOutput(j_common_ptr) {}

void limitScans(j_common_ptr common)
{
    if (common->is_decompressor
        && reinterpret_cast<j_decompress_ptr>(common)->input_scan_number > MaxProgressiveScans)
        failDecode(common);
}

struct MemorySource {
    jpeg_source_mgr pub; // what libjpeg reads; must come first
    const JOCTET* bytes;
    std::size_t length;
    bool handedOver;
    bool atStart;
    JOCTET endOfImage[2];
};

MemorySource* memorySource(j_decompress_ptr info) { return reinterpret_cast<MemorySource*>(info->src); }

void startSource(j_decompress_ptr info) { memorySource(info)->atStart = true; }

// The first fill hands over the whole file; every later one an end-of-image marker, so that a
// truncated file ends cleanly, and the warning that it was cut.
boolean fillSource(j_decompress_ptr info)
{
    MemorySource* source = memorySource(info);
    if (!source->handedOver && source->length > 0) {
        source->pub.next_input_byte = source->bytes;
        source->pub.bytes_in_buffer = source->length;
    } else {
        // Asked for more than the file holds: it was cut short, which libjpeg's own warning says.
        WARNMS(info, JWRN_JPEG_EOF);
        source->pub.next_input_byte = source->endOfImage;
        source->pub.bytes_in_buffer = 2;
    }
    source->handedOver = true;
    source->atStart = false;
    return TRUE;
}

void skipSource(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    MemorySource* source = memorySource(info);
    if (static_cast<unsigned long>(count) > source->pub.bytes_in_buffer) {
        source->pub.next_input_byte += source->pub.bytes_in_buffer;
        source->pub.bytes_in_buffer = 0;
        source->handedOver = true;
    } else {
        source->pub.next_input_byte += count;
        source->pub.bytes_in_buffer -= std::size_t(count);
    }
}

void endSource(j_decompress_ptr) {}

// Creates the decompressor over the bytes, keeps the comment and application markers and reads
// the header. Failures jump to the caller's trap.
void setUpDecoder(Decoder& d, const uint8_t* bytes, std::size_t length)
{
    d.info.err = jpeg_std_error(&d.trap.manager);
    d.trap.manager.error_exit = failDecode;
    d.trap.manager.emit_message = keepEndWarning;
    d.trap.endedEarly = false;
    d.trap.manager.output_message = dropOutput;
    jpeg_create_decompress(&d.info);
    d.progress.progress_monitor = limitScans;
    d.info.progress = &d.progress;
    jpegMemorySource(&d.info, bytes, length);
    jpeg_save_markers(&d.info, JPEG_COM, 0xFFFF);
    for (int m = 0; m < 16; ++m)
        jpeg_save_markers(&d.info, JPEG_APP0 + m, 0xFFFF);
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK)
        failDecode(reinterpret_cast<j_common_ptr>(&d.info));
}

uint32_t readValue(const uint8_t* p, int bytes, bool bigEndian)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= uint32_t(p[i]) << (8 * (bigEndian ? bytes - 1 - i : i));
    return v;
}

// Where stored pixel (x, y) of a W × H picture goes in the upright result.
inline void placePixel(int orientation, int32_t x, int32_t y, int32_t w, int32_t h, int32_t& row,
                       int32_t& column)
{
    switch (orientation) {
    case 2: row = y; column = w - 1 - x; break;
    case 3: row = h - 1 - y; column = w - 1 - x; break;
    case 4: row = h - 1 - y; column = x; break;
    case 5: row = x; column = y; break;
    case 6: row = x; column = h - 1 - y; break;
    case 7: row = w - 1 - x; column = h - 1 - y; break;
    default: row = w - 1 - x; column = y; break; // 8
    }
}

} // namespace

void jpegMemorySource(jpeg_decompress_struct* info, const uint8_t* bytes, std::size_t length)
{
    if (!info->src || info->src->init_source != startSource)
        info->src = static_cast<jpeg_source_mgr*>(
            (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(MemorySource)));
    MemorySource* source = memorySource(info);
    source->pub.init_source = startSource;
    source->pub.fill_input_buffer = fillSource;
    source->pub.skip_input_data = skipSource;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = endSource;
    source->pub.next_input_byte = nullptr;
    source->pub.bytes_in_buffer = 0;
    source->bytes = bytes;
    source->length = length;
    source->handedOver = false;
    source->atStart = false;
    source->endOfImage[0] = 0xFF;
    source->endOfImage[1] = JPEG_EOI;
}

int exifOrientation(jpeg_decompress_struct* info)
{
    static const uint8_t exifTag[6] = {'E', 'x', 'i', 'f', 0, 0};
    jpeg_saved_marker_ptr exif = nullptr;
    for (jpeg_saved_marker_ptr m = info->marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, exifTag, 6) == 0)
            exif = m;
    if (!exif || exif->data_length < 32)
        return 0;
    const uint8_t* data = exif->data;
    const std::size_t length = exif->data_length;

    std::size_t base = 0;
    bool bigEndian = false;
    for (std::size_t b = 1; b <= 15; ++b) {
        if (std::memcmp(data + b, "II\x2A\x00", 4) == 0) {
            base = b;
            break;
        }
        if (std::memcmp(data + b, "MM\x00\x2A", 4) == 0) {
            base = b;
            bigEndian = true;
            break;
        }
    }
    if (base == 0)
        return 0;
    // Every bound below is checked by subtraction from the length, which is at least 32 and so
    // larger than base + 8: offsets from the file cannot wrap the sums.
    const uint32_t directory = readValue(data + base + 4, 4, bigEndian);
    if (directory > length - base - 2)
        return 0;
    const std::size_t start = base + directory;
    const uint32_t entries = readValue(data + start, 2, bigEndian);
    if (entries == 0 || uint64_t(entries) * 12 > length - start - 2)
        return 0;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* entry = data + start + 2 + 12 * i;
        if (readValue(entry, 2, bigEndian) != 274)
            continue;
        if (readValue(entry + 2, 2, bigEndian) != 3 || readValue(entry + 4, 4, bigEndian) != 1)
            return 0;
        const uint32_t value = readValue(entry + 8, 2, bigEndian);
        return value < 9 ? int(value) : 0;
    }
    return 0;
}

bool decodeJpegMemory(const uint8_t* bytes, std::size_t length, JpegImage* image)
{
    return decodeJpegWithin(bytes, length, image, UINT64_MAX) == JpegDecodeOutcome::Decoded;
}

JpegDecodeOutcome decodeJpegWithin(const uint8_t* bytes, std::size_t length, JpegImage* image, uint64_t maxBytes)
{
    *image = JpegImage{};
    if (!bytes || length == 0)
        return JpegDecodeOutcome::Failed;
    // The decoder lives on the heap so that its address, fixed before the jump point is set, is all
    // the jump has to keep.
    Decoder* const decoder = static_cast<Decoder*>(std::calloc(1, sizeof(Decoder)));
    if (!decoder)
        return JpegDecodeOutcome::Failed;
    Decoder& d = *decoder;
    uint8_t* volatile result = nullptr;
    uint8_t* volatile line = nullptr;
    volatile JpegDecodeOutcome failure = JpegDecodeOutcome::Failed;
    if (setjmp(d.trap.jump)) {
        std::free(result);
        std::free(line);
        jpeg_destroy_decompress(&d.info);
        std::free(decoder);
        return failure;
    }
    setUpDecoder(d, bytes, length);
    const int32_t w = int32_t(d.info.image_width);
    const int32_t h = int32_t(d.info.image_height);
    if (!imageSizeAcceptable(w, h))
        failDecode(reinterpret_cast<j_common_ptr>(&d.info));
    d.info.out_color_space = JCS_GRAYSCALE;
    const int orientation = exifOrientation(&d.info);
    const bool turned = orientation >= 5;
    const int32_t resultWidth = turned ? h : w;
    const int32_t resultHeight = turned ? w : h;
    const int32_t stride = (resultWidth + 3) & ~3;
    const std::size_t size = std::size_t(stride) * std::size_t(resultHeight);
    // Nothing is decoded for a result that has no room where it is going.
    if (size > maxBytes) {
        failure = JpegDecodeOutcome::TooLarge;
        failDecode(reinterpret_cast<j_common_ptr>(&d.info));
    }
    jpeg_start_decompress(&d.info);
    if (d.info.output_components != 1 || int32_t(d.info.output_width) != w
        || int32_t(d.info.output_height) != h)
        failDecode(reinterpret_cast<j_common_ptr>(&d.info));

    result = static_cast<uint8_t*>(std::malloc(size));
    if (!result)
        failDecode(reinterpret_cast<j_common_ptr>(&d.info));
    if (orientation >= 2) {
        line = static_cast<uint8_t*>(std::malloc(std::size_t(w)));
        if (!line)
            failDecode(reinterpret_cast<j_common_ptr>(&d.info));
    }
    while (d.info.output_scanline < d.info.output_height) {
        const int32_t y = int32_t(d.info.output_scanline);
        setProgressPercent(y * 100 / h);
        JSAMPROW target = orientation >= 2 ? line : result + std::size_t(y) * std::size_t(stride);
        if (jpeg_read_scanlines(&d.info, &target, 1) != 1)
            failDecode(reinterpret_cast<j_common_ptr>(&d.info));
        if (orientation < 2)
            continue;
        for (int32_t x = 0; x < w; ++x) {
            int32_t row, column;
            placePixel(orientation, x, y, w, h, row, column);
            result[std::size_t(row) * std::size_t(stride) + std::size_t(column)] = line[x];
        }
    }
    jpeg_finish_decompress(&d.info);
    const bool cut = d.trap.endedEarly;
    jpeg_destroy_decompress(&d.info);
    std::free(decoder);
    std::free(line);
    image->cut = cut;
    image->width = resultWidth;
    image->height = resultHeight;
    image->stride = stride;
    image->reserved = 0;
    image->data = result;
    image->length = int32_t(size);
    return JpegDecodeOutcome::Decoded;
}

JpegHeaderSize readJpegHeader(const uint8_t* bytes, std::size_t length)
{
    JpegHeaderSize size;
    if (!bytes || length == 0)
        return size;
    Decoder* const decoder = static_cast<Decoder*>(std::calloc(1, sizeof(Decoder)));
    if (!decoder)
        return size;
    Decoder& d = *decoder;
    if (setjmp(d.trap.jump)) {
        jpeg_destroy_decompress(&d.info);
        std::free(decoder);
        return JpegHeaderSize{};
    }
    setUpDecoder(d, bytes, length);
    size.width = int32_t(d.info.image_width);
    size.height = int32_t(d.info.image_height);
    jpeg_destroy_decompress(&d.info);
    std::free(decoder);
    return size;
}

bool isJfifHeader(const uint8_t* bytes, std::size_t length)
{
    return bytes && length >= 12 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF
        && bytes[3] == 0xE0 && std::memcmp(bytes + 6, "JFIF", 4) == 0 && bytes[10] == 0;
}
