#include "score/BarsAndSystems.h"
#include "score/ItemTests.h"
#include "score/StaveStreams.h"
#include "score/StreamChecker.h"
#include "score/StreamDisassembler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Streams of arbitrary bytes, as a damaged or hostile file could hold: every walker must stop at
// the stream's end (the sanitizer build catches a read past it; each buffer is exactly its length).
TEST(DamagedStreams, WalkersStayInsideArbitraryBytes)
{
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return uint8_t(seed >> 16);
    };
    ResetScoreStreamState();
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes(1 + next() % 40);
        for (auto& b : bytes)
            b = next();
        for (int version : {2, 5}) {
            FileFormatVersion = uint8_t(version);
            const std::string text = DisassembleStream(bytes.data(), int32_t(bytes.size()), version);
            EXPECT_FALSE(text.empty());
            uint8_t* data[StreamSlotCount] = {};
            int32_t lengths[StreamSlotCount] = {};
            data[1] = bytes.data();
            lengths[1] = int32_t(bytes.size());
            const int mask = GetStaffVoiceMask(data, lengths, 1);
            EXPECT_GE(mask, 0);
            EXPECT_LE(mask, 15);
            static PageData page; // large: kept off the stack
            page.streamData = data;
            page.streamLengths = lengths;
            page.staffCount = 3;
            data[2] = bytes.data();
            lengths[2] = int32_t(bytes.size());
            EXPECT_GE(GetBarNumberAt(1, int32_t(bytes.size()), &page, false), 1);
            EXPECT_LE(GetBarPosition(3, 2, &page), int32_t(bytes.size()));
            CheckStreams(data, lengths, 0, 2, false);
        }
    }
    ResetFileFormatVersion();
    ResetStreamDamage();
}

} // namespace
