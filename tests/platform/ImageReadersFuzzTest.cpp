// The image readers' fuzz entry over every image fixture and a fixed set of damaged copies of each:
// no crash, no sanitizer report (the libFuzzer program explores further; see VT_FUZZ).
#include "ImageTestSupport.h"

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

using namespace imagetest;

namespace {

// The sanitizer build runs every input many times slower; fewer damaged copies keep its run short
// while still walking every reader's refusal paths.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kDamagedCopies = 25;
#else
constexpr int kDamagedCopies = 150;
#endif

TEST(ImageReadersFuzz, DamagedFixturesAreRefusedOrReadWithoutHarm)
{
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fixture(""))) {
        const std::string ext = entry.path().extension().string();
        const uint8_t selector = ext == ".bmp" ? 0 : ext == ".tif" ? 1 : ext == ".jpg" ? 2 : 255;
        if (selector == 255)
            continue;
        ++files;
        std::vector<uint8_t> original = readBytes(entry.path().string());
        original.insert(original.begin(), selector);
        LLVMFuzzerTestOneInput(original.data(), original.size());
        for (int round = 0; round < kDamagedCopies; ++round) {
            std::vector<uint8_t> input = original;
            input[0] = uint8_t(selector + 3 * (next() % 8));
            switch (round % 4) {
            case 0: // a few bytes anywhere
                for (int k = 0; k < 4; ++k)
                    input[1 + next() % (input.size() - 1)] = uint8_t(next());
                break;
            case 1: // a header field set to an extreme
                for (int k = 0; k < 4; ++k)
                    input[1 + next() % std::min<std::size_t>(input.size() - 1, 64)] = (next() & 1) ? 0xFF : 0x00;
                break;
            case 2: // cut short
                input.resize(1 + next() % (input.size() - 1));
                break;
            default: // a run of bytes repeated further on
                if (input.size() > 16) {
                    const std::size_t from = 1 + next() % (input.size() - 9);
                    const std::vector<uint8_t> run(input.begin() + long(from), input.begin() + long(from + 8));
                    input.insert(input.begin() + long(1 + next() % (input.size() - 1)), run.begin(), run.end());
                }
            }
            LLVMFuzzerTestOneInput(input.data(), input.size());
        }
    }
    EXPECT_GT(files, 20);
}

} // namespace
