// Run-length coding of stored scans and the compressed scan file.
#include "pages/ScanImageStore.h"

#include "pages/SmallHelpers.h"
#include "platform/FileLayer.h"
#include "platform/MemoryBlocks.h"
#include "platform/Sprite.h"

#include <climits>
#include <cstddef>
#include <cstring>

namespace {

class RunWriter {
public:
    RunWriter(uint8_t* out, int32_t capacity) : out_(out), room_(int64_t{capacity} + kScanRunRoom) {}
    bool Put(uint8_t a, uint8_t b)
    {
        if (length_ + 2 > room_)
            return false;
        out_[length_++] = a;
        out_[length_++] = b;
        return true;
    }
    bool Span(const uint8_t* bytes, int64_t count)
    {
        while (count > 0) {
            int64_t piece = count > 255 ? 255 : count;
            if (!Put(static_cast<uint8_t>(piece), 0) || length_ + piece > room_)
                return false;
            std::memcpy(out_ + length_, bytes, static_cast<std::size_t>(piece));
            length_ += piece;
            bytes += piece;
            count -= piece;
        }
        return true;
    }
    int64_t length() const { return length_; }

private:
    uint8_t* out_;
    int64_t room_;
    int64_t length_ = 0;
};

} // namespace

bool CompressScanRuns(const uint8_t* source, int32_t length, uint8_t* destination, int32_t* capacity)
{
    if (!source || !destination || !capacity || length <= 0 || *capacity < 0)
        return false;
    RunWriter out(destination, *capacity);
    uint8_t value = source[0];
    int32_t count = 1;
    int64_t spanStart = 0, spanLength = 0;   // the pending verbatim bytes, a slice of the source
    for (int32_t i = 1; i < length; ++i) {
        if (out.length() >= *capacity)
            return false;
        uint8_t b = source[i];
        if (b == value && count < 255) {
            ++count;
            continue;
        }
        if (b == value || count >= 4) {
            if (!out.Span(source + spanStart, spanLength) || !out.Put(value, static_cast<uint8_t>(count)))
                return false;
            spanLength = 0;
        } else {
            if (spanLength == 0)
                spanStart = i - count;
            spanLength += count;
        }
        value = b;
        count = 1;
        if (spanLength == 0)
            spanStart = i;
    }
    if (out.length() >= *capacity)
        return false;
    if (!out.Span(source + spanStart, spanLength) || !out.Put(value, static_cast<uint8_t>(count)))
        return false;
    *capacity = static_cast<int32_t>(out.length());
    return true;
}

bool ExpandScanRuns(const uint8_t* stream, int32_t streamLength, uint8_t* destination, int32_t length)
{
    if (!stream || !destination || streamLength < 0 || length < 0)
        return false;
    int64_t at = 0, filled = 0;
    while (at < streamLength) {
        if (streamLength - at < 2)
            return false;   // a code cut by the end
        uint8_t first = stream[at], second = stream[at + 1];
        at += 2;
        if (second != 0) {
            if (filled + second > length)
                return false;
            std::memset(destination + filled, first, second);
            filled += second;
        } else if (first != 0) {
            if (streamLength - at < first || filled + first > length)
                return false;   // a verbatim span cut by the end, or past the image
            std::memcpy(destination + filled, stream + at, first);
            at += first;
            filled += first;
        }
    }
    return filled == length;
}

int64_t ScanAreaLength(const SpriteArea* area)
{
    if (!area)
        return 0;
    // The sprite header always follows the 16-byte area header. The area's first-sprite field is
    // not consulted: Sprite_Create leaves it as the block held it, so a freshly made area may carry
    // any value there.
    const SpriteHeader& header = area->sprite;
    if (header.widthWords < 0 || header.heightRows < 0 || header.imageOffset < 0)
        return 0;
    return int64_t{offsetof(SpriteArea, sprite)} + header.imageOffset +
           (int64_t{header.widthWords} + 1) * 4 * (int64_t{header.heightRows} + 1);
}

bool WriteCompressedScan(SpriteArea* area, const TCHAR* path)
{
    int64_t length = ScanAreaLength(area);
    if (length <= 0 || length > INT32_MAX - 2 * kScanRunRoom)
        return false;
    uint8_t* buffer = nullptr;
    void* anchor = nullptr;
    if (!AllocOrReport(anchor, static_cast<int32_t>(length) + kScanRunRoom, "ER_memcom", 0))
        return false;
    buffer = static_cast<uint8_t*>(anchor);
    int32_t streamLength = static_cast<int32_t>(length);
    bool coded = CompressScanRuns(reinterpret_cast<const uint8_t*>(area), streamLength, buffer, &streamLength);
    bool written = false;
    if (coded) {
        FileSave save;
        if (std::FILE* f = File_BeginSave(&save, path, true, 0)) {
            uint8_t head[15] = {'C', 'o', 'm', 'p', 'r', 'e', 's', 's', 'e', 'd', 0};
            uint32_t l = static_cast<uint32_t>(length);
            for (int i = 0; i < 4; ++i)
                head[11 + i] = static_cast<uint8_t>(l >> (8 * i));
            if (!File_WriteBytes(f, head, 15) && !File_WriteBytes(f, buffer, streamLength))
                written = File_FinishSave(&save) == nullptr;
            else
                File_CancelSave(&save);
        }
    }
    Block_Free(anchor);
    return written;
}
