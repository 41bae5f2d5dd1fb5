// regiontextures: writes the two paper textures of the program's views as 24-bit BMP files, in
// tiles of 128 and 256 pixels: a warm paper for page images and a pale grey for the score. The
// grain is a fixed pseudo-random field smoothed over a few pixels, so every build makes the same
// files and the tiles join without seams (the smoothing wraps round the tile).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Paper {
    const char* name;
    int red, green, blue;   // the paper's colour
    int grain;              // how far the grain moves it, either way
};

std::uint32_t Next(std::uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// A smooth field in -1..1 that wraps round the tile.
std::vector<double> Grain(int size, std::uint32_t seed)
{
    std::vector<double> noise(size_t(size) * size);
    for (double& v : noise)
        v = (Next(seed) % 2001) / 1000.0 - 1.0;
    std::vector<double> smooth(noise.size());
    const int r = 2;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double sum = 0;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                    sum += noise[size_t((y + dy + size) % size) * size + (x + dx + size) % size];
            smooth[size_t(y) * size + x] = sum / ((2 * r + 1) * (2 * r + 1)) * 2.5;
        }
    return smooth;
}

void Put16(std::vector<unsigned char>& b, unsigned v)
{
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<unsigned char>& b, std::uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

bool WriteTexture(const std::string& path, const Paper& paper, int size)
{
    const std::vector<double> grain = Grain(size, 0x5EED0000u + unsigned(size) + unsigned(paper.red));
    const std::uint32_t rowBytes = std::uint32_t(size) * 3;   // a multiple of 4 for these sizes
    const std::uint32_t imageBytes = rowBytes * std::uint32_t(size);
    std::vector<unsigned char> b;
    b.push_back('B');
    b.push_back('M');
    Put32(b, 54 + imageBytes);
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, std::uint32_t(size));
    Put32(b, std::uint32_t(size));   // rows bottom first
    Put16(b, 1);
    Put16(b, 24);
    Put32(b, 0);
    Put32(b, imageBytes);
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, 0);
    Put32(b, 0);
    const auto clampByte = [](double v) { return (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); };
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; ++x) {
            const double g = grain[size_t(y) * size + x] * paper.grain;
            b.push_back(clampByte(paper.blue + g));
            b.push_back(clampByte(paper.green + g));
            b.push_back(clampByte(paper.red + g));
        }
    std::FILE* f = std::fopen((path + ".tmp").c_str(), "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    if (std::fclose(f) != 0 || !written)
        return false;
    return std::rename((path + ".tmp").c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: regiontextures <resource folder>\n");
        return 2;
    }
    const Paper papers[] = {{"InputRegionTexture", 253, 251, 243, 4}, {"ScoreRegionTexture", 248, 248, 248, 3}};
    for (const Paper& paper : papers)
        for (int size : {128, 256}) {
            const std::string path =
                std::string(argv[1]) + "/" + paper.name + (size == 256 ? "_256" : "") + ".bmp";
            if (!WriteTexture(path, paper, size)) {
                std::fprintf(stderr, "regiontextures: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    return 0;
}
