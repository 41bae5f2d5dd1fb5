// The engine's line reader on rendered lines: words with their boxes and baselines, a single
// stroke, and the reader's clean-up.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <vector>

#include "LineBitmaps.h"
#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "Quenz/Edgefeat.h"
#include "Quenz/Heapmem.h"
#include "Quenz/Intmath.h"
#include "Quenz/config.h"
#include "text/LineReader.h"
#include "text/Spell.h"
#include "text/Textlref.h"
#include "text/Userdict.h"

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

using namespace enginetext;

namespace {

// Runs the line reader on lines whose ink is known. RenderLine draws text with Qt, thresholds it
// into a TestLine and notes the inked columns; InkWords turns those into the word extents that
// ReadTextLine should report. The first fixture works without letter references and so checks
// geometry, while the second loads references and spelling data and compares the text itself.
// Reader state is global, so each fixture frees it after a test.
const char* const kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

QGuiApplication* App() {
  // Qt keeps references to argc and argv for as long as the application lives, so they are static.
  // The application is created once and kept for the whole process.
  static int argc = 1;
  static char name[] = "test_text";
  static char* argv[] = {name, nullptr};
  if (QGuiApplication::instance() == nullptr) {
    // Lets the tests run without a display, unless the environment already names a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv);
  }
  return static_cast<QGuiApplication*>(QGuiApplication::instance());
}

// A line drawn in DejaVu Sans at the given pixel size with its baseline at row `baseline`.
struct RenderedLine {
  // TestLine has no default constructor; RenderLine replaces this 1 x 1 line.
  TestLine line{1, 1};
  std::vector<int32_t> inkColumns;  // 1 where the column has ink
};

bool RenderLine(const char* text, int32_t pixelSize, int32_t width, int32_t height, int32_t baseline,
                RenderedLine& out) {
  // The font database needs a running application, so this comes first.
  App();
  // Registered once per process. A failure is remembered too, and every later call then returns
  // false, on which the tests skip.
  static int fontId = QFontDatabase::addApplicationFont(kFontPath);
  if (fontId < 0) return false;
  QImage image(width, height, QImage::Format_Grayscale8);
  image.fill(255);
  {
    // The inner block ends the painter before the pixels are read.
    QPainter painter(&image);
    QFont font(QFontDatabase::applicationFontFamilies(fontId).value(0));
    font.setPixelSize(pixelSize);
    font.setKerning(false);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(10, baseline, QString::fromLatin1(text));
  }
  out.line = TestLine(width, height);
  out.inkColumns.assign(size_t(width), 0);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      if (image.constScanLine(y)[x] < 128) out.line.Set(x, y), out.inkColumns[size_t(x)] = 1;
  return true;
}

// The ink extents [left, right) of the runs of inked columns split at gaps wider than minGap.
std::vector<std::pair<int32_t, int32_t>> InkWords(const std::vector<int32_t>& ink, int32_t minGap) {
  std::vector<std::pair<int32_t, int32_t>> words;
  // Far enough left that the first inked column opens a word, so words.back() below has an
  // element. With minGap 10, ink at 5 and 15 stays one word, while 5 and 16 makes two.
  int32_t last = -1000;
  for (int32_t x = 0; x < int32_t(ink.size()); ++x) {
    if (!ink[size_t(x)]) continue;
    if (x - last > minGap) words.push_back({x, x + 1});
    words.back().second = x + 1;
    last = x;
  }
  return words;
}

class LineReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { quenz::EngineResetAll(); }
  void TearDown() override { FreeTextReader(); }
};

TEST_F(LineReaderTest, RenderedLinesGiveWordsWithBoxesAndBaselines) {
  struct Case {
    const char* text;
    int32_t pixelSize;
  };
  const Case cases[] = {{"Hello world", 40}, {"Sing to the Lord", 32}, {"Allegro con brio", 48}};
  for (const Case& c : cases) {
    RenderedLine rendered;
    const int32_t baseline = c.pixelSize + 6;
    if (!RenderLine(c.text, c.pixelSize, 40 * c.pixelSize / 2, c.pixelSize * 3 / 2 + 10, baseline, rendered))
      GTEST_SKIP() << "font " << kFontPath << " is not installed";
    const auto expected = InkWords(rendered.inkColumns, c.pixelSize / 4);
    const ReadLineResult result = ReadTextLine(rendered.line.Bitmap(), kLineTexts);
    // Stops here on a mismatch, because the loop indexes the expected words by the reader's count.
    ASSERT_EQ(result.wordCount, int32_t(expected.size())) << c.text;
    EXPECT_GT(result.letterHeight, c.pixelSize / 3) << c.text;
    EXPECT_LT(result.letterHeight, c.pixelSize) << c.text;
    for (int32_t i = 0; i < result.wordCount; ++i) {
      const ReadLineWord& w = result.words[i];
      EXPECT_EQ(w.left, expected[size_t(i)].first) << c.text << " word " << i;
      EXPECT_EQ(w.right, expected[size_t(i)].second) << c.text << " word " << i;
      EXPECT_LE(w.top, baseline - c.pixelSize / 2) << c.text << " word " << i;
      EXPECT_NEAR(w.baseline, baseline, 2) << c.text << " word " << i;
      // No references are loaded, so the letters cannot be right; the text just has to be there.
      EXPECT_GT(std::strlen(w.text), 0u);
    }
  }
}

TEST_F(LineReaderTest, SingleStrokeIsOneWordOfOneCell) {
  TestLine line(20, 40);
  // Inks columns 8 to 10 and rows 5 to 34. The reported right 11 and bottom 35 are therefore
  // exclusive.
  line.Fill(8, 5, 3, 30);
  const ReadLineResult result = ReadTextLine(line.Bitmap(), kLineSyllables);
  ASSERT_EQ(result.wordCount, 1);
  EXPECT_EQ(result.words[0].left, 8);
  EXPECT_EQ(result.words[0].right, 11);
  EXPECT_EQ(result.words[0].top, 5);
  EXPECT_EQ(result.words[0].bottom, 35);
  EXPECT_EQ(std::strlen(result.words[0].text), 1u);
}

TEST_F(LineReaderTest, BlankLineStopsTheEngine) {
  TestLine line(20, 20);
  // A line without ink aborts instead of returning zero words, so callers have to rule it out
  // beforehand.
  EXPECT_THROW(ReadTextLine(line.Bitmap(), kLineTexts), quenz::EngineAbortError);
}

TEST_F(LineReaderTest, FreeingTwiceIsHarmless) {
  TestLine line(20, 40);
  line.Fill(8, 5, 3, 30);
  ReadTextLine(line.Bitmap(), kLineTexts);
  FreeTextReader();
  FreeTextReader();
  // Freeing leaves the reader usable: the next call sets up again what it needs.
  EXPECT_EQ(ReadTextLine(line.Bitmap(), kLineTexts).wordCount, 1);
}

// The reader with its letter references and spelling data, on lines rendered in a font the
// references were trained on.
class LineReaderWithReferences : public LineReaderTest {
 protected:
  void SetUp() override {
    // The base reset runs first, since it would otherwise undo the settings made below.
    LineReaderTest::SetUp();
    quenz::HeapInit();
    quenz::BuildMathTables();
    quenz::BuildEdgeFeatureTables();
    for (int c = 32; c < 256; ++c)
      if ((c > 32 && c < 126) || c > 160 || c == 135 || c == 136 || c == 145) quenz::AllowTextChar(c);
    home = std::filesystem::temp_directory_path() / ("linereader-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    // Sends user data to a folder of this process, so the test neither reads nor changes the real
    // one.
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    quenz::SetEngineDataRoot(VT_RESOURCE_DIR "/Quenz");
  }
  void TearDown() override {
    FreeTextReader();
    // Freed before the folder it may belong to is removed.
    FreeUserDict();
    quenz::ResetEngineConfig();
    unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(home);
  }
  std::filesystem::path home;
};

TEST_F(LineReaderWithReferences, ReadsRenderedWords) {
  if (!std::ifstream(VT_RESOURCE_DIR "/Quenz/Learned/Text")) GTEST_SKIP() << "no letter references were made";
  ASSERT_EQ(InitTextReader("English"), nullptr);
  struct Case {
    const char* text;
    int32_t pixelSize;
    uint8_t mode;
  };
  const Case cases[] = {{"Hello world", 40, kLineTexts}, {"Sing to the Lord", 36, kLineTexts},
                        {"la la ly", 36, kLineSyllables}, {"Am C7 G", 36, kLineChords}};
  for (const Case& c : cases) {
    RenderedLine rendered;
    if (!RenderLine(c.text, c.pixelSize, 20 * c.pixelSize, c.pixelSize * 3 / 2 + 10, c.pixelSize + 6, rendered))
      GTEST_SKIP() << "font " << kFontPath << " is not installed";
    const ReadLineResult result = ReadTextLine(rendered.line.Bitmap(), c.mode);
    std::string read;
    for (int32_t i = 0; i < result.wordCount; ++i) read += std::string(i ? " " : "") + result.words[i].text;
    // Printed for passing lines too, so the log shows what was read.
    std::printf("[ read     ] \"%s\" as \"%s\"\n", c.text, read.c_str());
    // The expected count is the spaces plus one: "Sing to the Lord" has 3 spaces and 4 words.
    EXPECT_EQ(result.wordCount, int32_t(std::count(c.text, c.text + std::strlen(c.text), ' ')) + 1) << c.text;
    for (int32_t i = 0; i < result.wordCount; ++i) EXPECT_NEAR(result.words[i].baseline, c.pixelSize + 6, 3) << c.text;
    EXPECT_EQ(read, c.text);
  }
}

}  // namespace
