// Loading, probing and writing page-image files by path: the type from the extension or the first
// bytes, the readers of BmpFile.cpp, TiffFile.cpp and JpegLoader.cpp, writing through a temporary
// file that replaces the target only when everything was written.
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/ImageReaders.h"
#include "platform/JpegLoader.h"
#include "platform/Messages.h"
#include "platform/ShellBridges.h"

#include <cstdlib>
#include <filesystem>
#include <cstring>

// Returns a malloc block that the caller must release with std::free. A file that is missing,
// empty or not fully readable gives null with length 0, so callers need to test only the pointer.
uint8_t* readWholeFile(const TCHAR* path, std::size_t& length)
{
    length = 0;
    std::FILE* stream = File_Open(path, kFileOpenRead, false, 0);
    if (!stream)
        return nullptr;
    const int32_t size = File_Length(stream);
    uint8_t* bytes = size > 0 ? static_cast<uint8_t*>(std::malloc(std::size_t(size))) : nullptr;
    if (bytes && File_ReadBytes(stream, bytes, size) != 0) {
        std::free(bytes);
        bytes = nullptr;
    }
    File_Close(stream);
    if (bytes)
        length = std::size_t(size);
    return bytes;
}

bool loadJpegFile(const TCHAR* path, JpegImage* image)
{
    // UINT64_MAX lifts the byte limit. Every outcome other than Decoded becomes false, so a caller
    // that must tell the reasons apart needs loadJpegFileWithin.
    return loadJpegFileWithin(path, image, UINT64_MAX) == JpegDecodeOutcome::Decoded;
}

JpegDecodeOutcome loadJpegFileWithin(const TCHAR* path, JpegImage* image, uint64_t maxBytes)
{
    *image = JpegImage{};
    // The image was reset above, so a file that cannot be read leaves an empty image and not the
    // result of an earlier load.
    std::size_t length = 0;
    uint8_t* bytes = readWholeFile(path, length);
    if (!bytes)
        return JpegDecodeOutcome::Failed;
    const JpegDecodeOutcome outcome = decodeJpegWithin(bytes, length, image, maxBytes);
    std::free(bytes);
    return outcome;
}

// ---- Files by path ------------------------------------------------------------------------------

namespace {

enum class ImageKind { Unknown, Bmp, Tiff, Jpeg };

// Expects the dot with the extension and ignores case. The ".pdf" that SniffImageFileType can
// report is not listed, so a PDF ends as Unknown.
ImageKind kindOfExtension(const TCHAR* extension)
{
    if (CompareTextNoCase(extension, u".bmp") == 0)
        return ImageKind::Bmp;
    if (CompareTextNoCase(extension, u".tif") == 0 || CompareTextNoCase(extension, u".tiff") == 0)
        return ImageKind::Tiff;
    if (CompareTextNoCase(extension, u".jpg") == 0 || CompareTextNoCase(extension, u".jpeg") == 0)
        return ImageKind::Jpeg;
    return ImageKind::Unknown;
}

// By the extension; a path without one, or with one we do not know, by the file's first bytes.
ImageKind kindOfFile(const TCHAR* path)
{
    TCHAR extension[256];
    SplitPath(path, nullptr, nullptr, nullptr, extension);
    // A known extension wins and the contents are not looked at: a JPEG file named "page.tif" goes
    // to the TIFF reader.
    ImageKind kind = kindOfExtension(extension);
    if (kind == ImageKind::Unknown) {
        TCHAR sniffed[8];
        SniffImageFileType(path, sniffed);
        kind = kindOfExtension(sniffed);
    }
    return kind;
}

// The folder as the file system resolves it (links, "." and ".."), or empty when it does not exist.
std::filesystem::path resolvedFolder(const std::string& folder)
{
    // With an error code, canonical reports a missing folder here instead of throwing.
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::canonical(folder, error);
    return error ? std::filesystem::path() : resolved;
}

} // namespace

std::atomic<bool> OpeningRenderedPdfPage{false};

bool IsRenderedPdfPage(const TCHAR* path)
{
    if (!path || !*path)
        return false;
    // While page input has this flag set, every non-empty path counts as a rendered page, whatever
    // folder it lies in.
    if (OpeningRenderedPdfPage)
        return true;
    TCHAR pdfFolder[kFolderPathUnits];
    GetLibraryPath(pdfFolder, u"PDF");
    // Both folders are resolved before they are compared, so a library reached through a link
    // still matches.
    const std::filesystem::path library = resolvedFolder(File_PosixPathString(pdfFolder));
    if (library.empty())
        return false;
    const std::filesystem::path file(File_PosixPathString(path));
    // A bare file name has an empty parent, which would not resolve, so "." stands for the current
    // folder. Only the file's direct parent counts: a file in a subfolder of "PDF" is not a
    // rendered page.
    const std::filesystem::path folder = resolvedFolder(file.parent_path().empty() ? "." : file.parent_path().string());
    return !folder.empty() && folder == library;
}

void SniffImageFileType(const TCHAR* path, TCHAR* buffer)
{
    buffer[0] = 0;
    std::FILE* stream = OpenCFile(path, u"rb");
    if (!stream)
        return;
    uint8_t b[4] = {};
    // The tests below use the number of bytes actually read. Two bytes "BM" are enough for a
    // bitmap, while TIFF and PDF need all four, so a very short file cannot match on the zeros in
    // b.
    const std::size_t got = std::fread(b, 1, 4, stream);
    std::fclose(stream);
    const char16_t* kind = u"";
    if (got >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        kind = u".jpg";
    else if (got == 4 && std::memcmp(b, "%PDF", 4) == 0)
        kind = u".pdf";
    else if (got == 4 && (std::memcmp(b, "II\x2A\x00", 4) == 0 || std::memcmp(b, "MM\x00\x2A", 4) == 0))
        kind = u".tif";
    else if (got >= 2 && b[0] == 'B' && b[1] == 'M')
        kind = u".bmp";
    // The longest result is four units and the terminator, hence the five units the buffer must
    // have.
    std::size_t i = 0;
    for (; kind[i]; ++i)
        buffer[i] = kind[i];
    buffer[i] = 0;
}

namespace {
// One flag per thread, so a load on the reading task does not change what the main thread is told
// about its own file.
thread_local bool lastFileCut = false;
} // namespace

bool Sprite_LastFileWasCut() { return lastFileCut; }

ErrorBlock* Sprite_LoadFile(SpriteArea* area, const TCHAR* path, bool colour, int32_t page)
{
    clearSpriteError();
    if (!area)
        return spriteError("ER_spritenotfound");
    const ImageKind kind = kindOfFile(path);
    TCHAR wait[256];
    getMessage("MGS_pleasewait", wait, 256);
    // From here on every path has to reach endProgress below, or the progress text would stay up.
    // That is why the cases record a failure and break instead of returning.
    setProgressText(wait);

    LoadedImage image;
    ErrorBlock* failure = nullptr;
    lastFileCut = false;
    switch (kind) {
    case ImageKind::Bmp:
    case ImageKind::Tiff: {
        std::FILE* stream = OpenCFile(path, u"rb");
        if (!stream) {
            failure = spriteError(kind == ImageKind::Bmp ? "ER_cantopenfile" : "ER_tiffnotread");
            break;
        }
        StreamImageSource source(stream);
        // colour matters only to the BMP reader and page only to the TIFF reader. The source reads
        // from the open stream, so the file is closed only after the reader is done.
        failure = kind == ImageKind::Bmp ? readBmpImage(source, area, colour, image)
                                         : readTiffImage(source, area, page, image);
        std::fclose(stream);
        break;
    }
    case ImageKind::Jpeg: {
        JpegImage jpeg;
        // The decoder gets a byte limit worked out from the area, and finishJpeg turns its outcome
        // into an error record or null.
        failure = finishJpeg(loadJpegFileWithin(path, &jpeg, jpegRoom(area)), jpeg, area, image);
        // A cut picture still counts as loaded; the flag stays false when the load failed.
        lastFileCut = !failure && jpeg.cut;
        break;
    }
    case ImageKind::Unknown:
        failure = spriteError("ER_badbitmapfile2");
        break;
    }
    if (!failure)
        finishLoadedSprite(area, image);
    endProgress();
    return failure;
}

ErrorBlock* Sprite_ReadFileInfo(const TCHAR* path, int32_t* size, int32_t* width, int32_t* height,
                                int32_t* bits, int32_t* dpi, bool pixelFlag, int32_t page)
{
    // On failure the caller's figures are left as they were; they are written only when null is
    // returned.
    clearSpriteError();
    ImageFileInfo info;
    ErrorBlock* failure = nullptr;
    switch (kindOfFile(path)) {
    case ImageKind::Bmp: {
        std::FILE* stream = OpenCFile(path, u"rb");
        if (!stream)
            return spriteError("ER_cantopenfile");
        StreamImageSource source(stream);
        failure = probeBmpImage(source, info);
        std::fclose(stream);
        break;
    }
    case ImageKind::Tiff: {
        std::FILE* stream = OpenCFile(path, u"rb");
        if (stream) {
            StreamImageSource source(stream);
            // The figures in info alone decide the result: a size that is present but not
            // acceptable is an error, while a missing one leads to the picture of no pixels below.
            probeTiffImage(source, page, IsRenderedPdfPage(path), info);
            std::fclose(stream);
            if (info.width > 0 && info.height > 0 && !imageSizeAcceptable(info.width, info.height))
                failure = spriteError("ER_imagetoobig");
        }
        if (!failure && (info.width <= 0 || info.height <= 0)) {
            // A TIFF that cannot be opened, or has no such page, is a picture of no pixels.
            *size = *width = *height = *bits = *dpi = 0;
            return nullptr;
        }
        break;
    }
    case ImageKind::Jpeg: {
        std::size_t length = 0;
        uint8_t* bytes = readWholeFile(path, length);
        if (!bytes)
            return spriteError("ER_badbitmapfile2");
        failure = probeJpegImage(bytes, length, info);
        std::free(bytes);
        break;
    }
    case ImageKind::Unknown:
        failure = spriteError("ER_badbitmapfile2");
        break;
    }
    if (failure)
        return failure;
    // For a one-bit image of 100 x 50 with rows of 16 bytes, the pixel form gives size 800, width
    // 100, height 50 and bits 1. The other form gives 800 + 1024 = 1824, 16 / 4 - 1 = 3, 49 and
    // mode 18.
    if (pixelFlag) {
        *size = int32_t(info.rowBytes * info.height);
        *width = int32_t(info.width);
        *height = int32_t(info.height);
        *bits = info.bits;
    } else {
        *size = int32_t(info.rowBytes * info.height + 1024);
        *width = int32_t(info.rowBytes / 4 - 1);
        *height = int32_t(info.height - 1);
        // For 24 and 32 bits the mode number equals the depth, so the depth is passed on as it is.
        const int32_t mode = info.bits == 1 || info.bits == 4 || info.bits == 8 ? spriteModeForBits(info.bits) : info.bits;
        *bits = mode;
    }
    *dpi = info.dpi;
    return nullptr;
}

namespace {

// What the writers need to know of the sprite; null, or the error record.
ErrorBlock* spriteToWrite(SpriteArea* area, SpriteInfo& info)
{
    if (!area)
        return spriteError("ER_spritenotfound");
    if (!SpriteModeAccepted(area->sprite.mode))
        return spriteError("ER_badscreenmode");
    // Sprite_ReadInfo finds a sprite only by name, so the sprite's own name is read first and
    // handed back to it.
    char name[12];
    Sprite_GetName(area, name, 1);
    return Sprite_ReadInfo(area, name, &info);
}

// Runs the writer into a temporary file beside the target, which replaces the target only when
// every byte was written and the file closed: a failed save leaves what was there.
template <class Writer> ErrorBlock* saveThrough(const TCHAR* path, int32_t fileType, Writer write)
{
    FileSave save;
    std::FILE* stream = File_BeginSave(&save, path, false, 0);
    if (!stream)
        return spriteError("ER_filenotcreated");
    // The writer returns null or an error record. Its failure has to cancel the save, so that the
    // unfinished temporary file does not replace the target.
    if (ErrorBlock* failure = write(stream)) {
        File_CancelSave(&save);
        return failure;
    }
    // A true result means that the save could not be completed. The file type is set afterwards,
    // because only then is the new file at the target path.
    if (File_FinishSave(&save))
        return spriteError("ER_bitmapnotsaved");
    SetFileType(path, fileType);
    return nullptr;
}

} // namespace

ErrorBlock* Sprite_SaveTiff(SpriteArea* area, const TCHAR* path)
{
    clearSpriteError();
    SpriteInfo info{};
    if (ErrorBlock* e = spriteToWrite(area, info))
        return e;
    const uint8_t* rows = SpriteImage(area);
    // The current page's resolution is written for whatever area is passed, unlike in saveBmp,
    // which first checks that the area is the current page.
    const float resolution = float(CurrentPageResolution.load());
    return saveThrough(path, kFileTypeTiff,
                       [&](std::FILE* stream) { return writeTiffImage(stream, info, rows, resolution); });
}

namespace {

ErrorBlock* saveBmp(SpriteArea* area, const uint8_t* pixels, const TCHAR* path, bool fromBuffer)
{
    clearSpriteError();
    SpriteInfo info{};
    if (ErrorBlock* e = spriteToWrite(area, info))
        return e;
    const int64_t row = SpriteRowBytes(SpriteModeBits(info.mode), info.width);
    // Both the pixel width and the padded row are limited. In 24 bits, 5461 pixels make a row of
    // exactly 16384 bytes and pass; 5462 make 16388 and are refused.
    if (info.width >= 16384 || row > 16384)
        return spriteError("ER_bitmaptoowide");
    // Only the current page image, told by its address, has a known resolution. Dots per inch
    // times 39.37 gives pixels per metre, with the fraction dropped: 150 becomes 5905. Anything
    // else gets 3780, about 96 dots per inch.
    const int32_t pixelsPerMetre = !fromBuffer && area == CurrentPageImage.load()
        ? int32_t(CurrentPageResolution.load() * 39.37)
        : 3780;
    // The area still supplies the size and depth when the rows come from a buffer, so the buffer
    // must hold as many rows, padded to the same length.
    const uint8_t* rows = fromBuffer ? pixels : SpriteImage(area);
    return saveThrough(path, kFileTypeBmp, [&](std::FILE* stream) {
        return writeBmpImage(stream, info, rows, pixelsPerMetre, fromBuffer);
    });
}

} // namespace

ErrorBlock* Sprite_SaveBmp(SpriteArea* area, const TCHAR* path) { return saveBmp(area, nullptr, path, false); }

ErrorBlock* Sprite_SaveBmpFromBuffer(SpriteArea* area, const uint8_t* pixels, const TCHAR* path)
{
    // Null pixels are refused here because saveBmp does not check them; Sprite_SaveBmp passes null
    // as a matter of course.
    if (!pixels)
        return clearSpriteError(), spriteError("ER_spritenotfound");
    return saveBmp(area, pixels, path, true);
}
