// spelldata: writes the engine text reader's spelling data into the build's resources. For every
// language folder it writes "langdata.txt" (our hand-kept source with the language's own letters put
// in, turned into the reader's 8-bit codes) and "sylngram.bin" (letter n-gram costs counted over the language's word lists); and the
// seed of the user dictionary, "dict.txt". Same inputs, same bytes.
//
//   spelldata <source folder> <word-list folder> <output folder (the engine data root)>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kAlphabet = 27;
constexpr int kApostrophe = 26;
constexpr uint8_t kNone = 255;
// Costs are -log2 of the probability times this, capped at 255.
constexpr double kCostScale = 16.0;

struct Language {
  const char* folder;
  std::vector<std::string> lists;  // names in the word-list folder; a name with '/' is ours
  // The letters the language writes beyond A to Z, capitals and small letters (UTF-8). Only these
  // are word letters for its reader, so a German line is never read with a French accent.
  const char* capitals;
  const char* smalls;
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "spelldata: %s\n", message.c_str());
  std::exit(1);
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path.string() + " (install the word lists: scripts/deps.sh)");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  fs::path temporary = path;
  temporary += ".new";
  {
    std::ofstream out(temporary, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out) Fail("cannot write " + temporary.string());
  }
  fs::rename(temporary, path);
}

// UTF-8 text to code points; a broken sequence counts as one unknown character.
std::vector<uint32_t> DecodeUtf8(const std::string& s) {
  std::vector<uint32_t> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    uint8_t c = uint8_t(s[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || (extra > 0 && i + size_t(extra) >= s.size())) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    uint32_t v = extra == 0 ? c : uint32_t(c & (0x3F >> extra));
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      uint8_t d = uint8_t(s[i + size_t(k)]);
      if ((d & 0xC0) != 0x80) ok = false;
      v = (v << 6) | (d & 0x3F);
    }
    out.push_back(ok ? v : 0xFFFD);
    i += ok ? size_t(extra) + 1 : 1;
  }
  return out;
}

// Our sources in the reader's 8-bit codes: ISO 8859-1 letters as they stand, "\ddd" for the
// reader's own codes 128 to 159, which have no printable form.
std::string ToReaderCodes(const std::string& utf8, const std::string& name) {
  std::vector<uint32_t> points = DecodeUtf8(utf8);
  std::string out;
  for (size_t i = 0; i < points.size(); ++i) {
    uint32_t p = points[i];
    if (p == '\\' && i + 3 < points.size() && std::isdigit(int(points[i + 1])) && std::isdigit(int(points[i + 2])) &&
        std::isdigit(int(points[i + 3]))) {
      int v = int(points[i + 1] - '0') * 100 + int(points[i + 2] - '0') * 10 + int(points[i + 3] - '0');
      if (v < 1 || v > 255) Fail(name + ": bad escape");
      out.push_back(char(v));
      i += 3;
      continue;
    }
    if (p > 255) Fail(name + ": a character outside the reader's 8-bit set");
    out.push_back(char(p));
  }
  return out;
}

// Letter index of an 8-bit code: accents folded to their base letter, both apostrophes as the
// 27th letter.
std::vector<uint8_t> LetterMap() {
  std::vector<uint8_t> map(256, kNone);
  for (int c = 'a'; c <= 'z'; ++c) map[size_t(c)] = map[size_t(c - 32)] = uint8_t(c - 'a');
  map['\''] = map[145] = kApostrophe;
  // 192..255, capitals and small letters alike.
  const char* folded = "aaaaaaaceeeeiiiidnooooo-ouuuuytsaaaaaaaceeeeiiiidnooooo-ouuuuyty";
  for (int c = 192; c <= 255; ++c) {
    char f = folded[c - 192];
    if (f != '-') map[size_t(c)] = uint8_t(f - 'a');
  }
  return map;
}

uint8_t Cost(double probability, double extra = 0) {
  double cost = std::round(-std::log2(probability) * kCostScale + extra);
  return uint8_t(cost < 1 ? 1 : cost > 255 ? 255 : cost);
}

std::string LetterNgrams(const std::vector<std::string>& texts) {
  std::vector<uint8_t> map = LetterMap();
  std::vector<double> uni(kAlphabet), bi(kAlphabet * kAlphabet), tri(kAlphabet * kAlphabet * kAlphabet);
  double uniTotal = 0;
  std::vector<int> word;
  auto count = [&]() {
    for (size_t i = 0; i < word.size(); ++i) {
      uni[size_t(word[i])] += 1;
      uniTotal += 1;
      if (i >= 1) bi[size_t(word[i - 1] * kAlphabet + word[i])] += 1;
      if (i >= 2) tri[size_t((word[i - 2] * kAlphabet + word[i - 1]) * kAlphabet + word[i])] += 1;
    }
    word.clear();
  };
  for (const std::string& text : texts) {
    for (uint32_t p : DecodeUtf8(text)) {
      uint8_t index = p < 256 ? map[p] : kNone;
      if (index == kNone) count();
      else word.push_back(index);
    }
    count();
  }
  // Each letter given the ones before it, every order falling back on the one below where it has
  // seen little; a trigram whose first two letters never met also pays for that pair.
  constexpr double kWeight = 2;
  std::vector<double> p1(kAlphabet), p2(kAlphabet * kAlphabet);
  for (int a = 0; a < kAlphabet; ++a) p1[size_t(a)] = (uni[size_t(a)] + 0.5) / (uniTotal + 0.5 * kAlphabet);
  for (int a = 0; a < kAlphabet; ++a) {
    double row = 0;
    for (int b = 0; b < kAlphabet; ++b) row += bi[size_t(a * kAlphabet + b)];
    for (int b = 0; b < kAlphabet; ++b)
      p2[size_t(a * kAlphabet + b)] = (bi[size_t(a * kAlphabet + b)] + kWeight * p1[size_t(b)]) / (row + kWeight);
  }
  std::string out(20962, '\0');
  out[0] = char(kAlphabet);
  for (int c = 0; c < 256; ++c) out[size_t(260 + c)] = char(map[size_t(c)]);
  for (int a = 0; a < kAlphabet; ++a) out[size_t(516 + a)] = char(Cost(p1[size_t(a)]));
  for (int ab = 0; ab < kAlphabet * kAlphabet; ++ab) out[size_t(546 + ab)] = char(Cost(p2[size_t(ab)]));
  for (int a = 0; a < kAlphabet; ++a)
    for (int b = 0; b < kAlphabet; ++b) {
      int ab = a * kAlphabet + b;
      double row = 0;
      for (int c = 0; c < kAlphabet; ++c) row += tri[size_t(ab * kAlphabet + c)];
      double unseenPair = bi[size_t(ab)] == 0 ? -std::log2(p2[size_t(ab)]) * kCostScale : 0;
      for (int c = 0; c < kAlphabet; ++c) {
        double p = (tri[size_t(ab * kAlphabet + c)] + kWeight * p2[size_t(b * kAlphabet + c)]) / (row + kWeight);
        out[size_t(1276 + ab * kAlphabet + c)] = char(Cost(p, unseenPair));
      }
    }
  return out;
}

// "{CAPITALS}" and "{SMALLS}" in the source become A to Z (a to z) and the language's own letters.
std::string LanguageSource(std::string source, const Language& language) {
  const std::pair<std::string, std::string> tokens[] = {
      {"{CAPITALS}", std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ") + language.capitals},
      {"{SMALLS}", std::string("abcdefghijklmnopqrstuvwxyz") + language.smalls},
  };
  for (const auto& [token, letters] : tokens)
    for (size_t at = source.find(token); at != std::string::npos; at = source.find(token, at + letters.size()))
      source.replace(at, token.size(), letters);
  if (source.find('{') != std::string::npos) Fail("langdata.txt: an unknown {...} token");
  return source;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) Fail("usage: spelldata <source folder> <word-list folder> <output folder>");
  fs::path source = argv[1], lists = argv[2], output = argv[3];
  const std::vector<Language> languages = {
      // English keeps the diaeresis and acute of carol and loan words (Noël, naïve, café).
      {"English", {"american-english", "british-english"}, "ÉËÏ", "éëï"},
      {"German", {"ngerman"}, "ÄÖÜ", "äöüß"},
      {"French", {"french"}, "ÀÂÆÇÈÉÊËÎÏÔÙÛÜ", "àâæçèéêëîïôùûüÿ"},
      {"Spanish", {"spanish"}, "ÁÉÍÑÓÚÜ", "áéíñóúü"},
      {"Italian", {"italian"}, "ÀÈÉÌÍÎÒÓÙÚ", "àèéìíîòóùú"},
      {"Danish", {"danish"}, "ÅÆÉØ", "åæéø"},
      {"Dutch", {"dutch"}, "ÀÁÄÈÉËÍÏÓÖÚÜ", "àáäèéëíïóöúü"},
      // Sung Latin: the stress accents of the chant books, the ligature, the diaeresis of Israël.
      {"Latin", {"/latin.txt"}, "ÁÆÉËÍÓÚÝ", "áæéëíóúý"},
  };
  const std::string langdata = ReadAll(source / "langdata.txt");
  for (const Language& language : languages) {
    std::vector<std::string> texts;
    for (const std::string& name : language.lists)
      texts.push_back(ReadAll(name[0] == '/' ? source / name.substr(1) : lists / name));
    fs::path folder = output / "Langs" / language.folder;
    WriteAll(folder / "sylngram.bin", LetterNgrams(texts));
    WriteAll(folder / "langdata.txt", ToReaderCodes(LanguageSource(langdata, language), "langdata.txt"));
  }
  WriteAll(output / "User" / "dict.txt", ToReaderCodes(ReadAll(source / "dict.txt"), "dict.txt"));
  return 0;
}
