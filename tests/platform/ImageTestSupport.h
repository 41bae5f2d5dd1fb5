// Helpers of the sprite and image-file tests: fixture files, PGM/PPM pictures, sprite areas of a
// given capacity, and error records compared by their message key.
#pragma once

#include "platform/MemoryBlocks.h"
#include "platform/Messages.h"
#include "platform/Sprite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace imagetest {

inline std::string fixture(const std::string& name) { return std::string(VT_FIXTURES_DIR) + "/images/" + name; }

inline std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A binary PGM (1 channel) or PPM (3 channels, red green blue) picture.
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> pixels;
    uint8_t at(int x, int y, int c = 0) const { return pixels[(std::size_t(y) * width + x) * channels + c]; }
};

inline Picture readNetpbm(const std::string& path)
{
    const std::vector<uint8_t> bytes = readBytes(path);
    std::string text(bytes.begin(), bytes.end());
    std::istringstream in(text);
    std::string magic;
    int maximum = 0;
    Picture p;
    in >> magic >> p.width >> p.height >> maximum;
    in.get();
    p.channels = magic == "P6" ? 3 : 1;
    const std::size_t offset = std::size_t(in.tellg());
    p.pixels.assign(bytes.begin() + long(offset), bytes.end());
    EXPECT_EQ(p.pixels.size(), std::size_t(p.width) * p.height * p.channels) << path;
    return p;
}

// A sprite area reserved as its owners do: a memory block with the area size field set to its
// capacity.
class AreaBuffer {
public:
    explicit AreaBuffer(std::size_t capacity)
    {
        EXPECT_TRUE(Block_Alloc(storage_, int32_t(capacity)));
        std::memset(storage_, 0, capacity);
        area()->areaSize = int32_t(capacity);
    }
    ~AreaBuffer() { Block_Free(storage_); }
    AreaBuffer(const AreaBuffer&) = delete;
    AreaBuffer& operator=(const AreaBuffer&) = delete;
    SpriteArea* area() { return reinterpret_cast<SpriteArea*>(storage_); }
    uint8_t* image() { return SpriteImage(area()); }
    int64_t rowBytes() { return (int64_t(area()->sprite.widthWords) + 1) * 4; }
    const uint8_t* row(int y) { return image() + std::size_t(y) * std::size_t(rowBytes()); }

private:
    uint8_t* storage_ = nullptr;
};

inline std::u16string messageText(const char* key)
{
    TCHAR text[251];
    getMessage(key, text, 251);
    return std::u16string(text);
}

// Passes when the call failed with the key's message (and the record's number 0).
inline ::testing::AssertionResult failedWith(ErrorBlock* error, const char* key)
{
    if (!error)
        return ::testing::AssertionFailure() << "succeeded, expected " << key;
    if (error->number != 0)
        return ::testing::AssertionFailure() << "number " << error->number;
    if (std::u16string(error->message) != messageText(key))
        return ::testing::AssertionFailure() << "another message than that of " << key;
    return ::testing::AssertionSuccess();
}

// 1-bit sprite pixel: leftmost pixel in bit 0, 1 is ink.
inline int spriteBit(const uint8_t* row, int x) { return (row[x / 8] >> (x % 8)) & 1; }
inline int spriteNibble(const uint8_t* row, int x) { return x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4; }

} // namespace imagetest
