/*
 * Pins down the engine's settings, its data paths and the small file readers. Each test begins
 * with defaults from the shared fixture, changes a setting through its setter and reads it back,
 * including what happens when a value is refused. The path and reader tests use edge-sized
 * buffers, because the lengths at which text is cut or rejected are part of the behaviour.
 */
#include "Quenz/config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "EngineFixture.h"

using namespace quenz;

using Config = EngineTest;

TEST_F(Config, ReadingLanguageAndItsCharacters) {
  EXPECT_STREQ(GetReadingLanguage(), "English");
  const char german[] = {char(223), char(228), char(246), char(252), 0};
  SetReadingLanguage("German", german);
  EXPECT_STREQ(GetReadingLanguage(), "German");
  // The codes lie above 127, where a plain char may be negative, so the setter has to take them as
  // unsigned bytes.
  for (int c : {223, 228, 246, 252}) EXPECT_TRUE(IsTextCharAllowed(c)) << c;
  EXPECT_ENGINE_ABORT(SetReadingLanguage("Swedish", ""));
  // The refused language leaves the earlier one in force.
  EXPECT_STREQ(GetReadingLanguage(), "German");
}

TEST_F(Config, AllowedCharacters) {
  struct Case {
    int32_t code;
    bool allowedAtStart;
  } start[] = {{37, false}, {65, true}, {60, false}, {125, true}, {126, false}, {150, true}, {143, false}, {200, false}};
  // Must come before the codes are allowed below, since 37 and 143 change from refused to allowed
  // there.
  for (const Case& c : start) EXPECT_EQ(IsTextCharAllowed(c.code), c.allowedAtStart) << c.code;
  // Being allowed and being open to AllowTextChar are separate matters: 150 is allowed from the
  // start, yet adding it stops the engine.
  for (int32_t code : {0, 32, 126, 127, 160, 150, 128, 157}) EXPECT_ENGINE_ABORT(AllowTextChar(code)) << code;
  for (int32_t code : {143, 161, 255, 37}) {
    AllowTextChar(code);
    EXPECT_TRUE(IsTextCharAllowed(code)) << code;
  }
}

TEST_F(Config, FixedSettings) {
  EXPECT_STREQ(GetImagePathName(), "unknown");
  EXPECT_STREQ(GetOutputFormats(), "MRO");
  SetOutputFormats("MXML MIDI");
  EXPECT_STREQ(GetOutputFormats(), "MXML MIDI");
  EXPECT_TRUE(GetFindLyrics());
  EXPECT_EQ(GetImageResolution(), 300);
  EXPECT_EQ(GetMidiTempo(), 120);
  EXPECT_FALSE(GetKeepRawScore());
}

TEST_F(Config, DataPaths) {
  SetEngineDataRoot("/opt/v/Resources/Quenz");
  EXPECT_STREQ(GetMusicRefsPath(true), "/opt/v/Resources/Quenz/Learned/fssOLD");
  EXPECT_STREQ(GetHeadRefsPath(false), "/opt/v/Resources/Quenz/Learned/nhSTD");
  EXPECT_STREQ(GetLangDataPath("French"), "/opt/v/Resources/Quenz/Langs/French/langdata.txt");
  EXPECT_STREQ(GetScrapConfigPath(), "/opt/v/Resources/Quenz/Scrap/OMRcfg.ini");
  EXPECT_STREQ(GetEngineExePath(), "/opt/v/Resources/Quenz/quenz.exe");
  SetEngineDataRoot(std::string(250, 'r').c_str());
  EXPECT_STREQ(GetMusicRefsPath(true), "");  // 258 + 6 + 2 > 263
  char joined[kEnginePathBytes];
  JoinDataPath(joined, "Learned", std::string(250, 'r').c_str());
  // The directory, a slash and the name make 7 + 1 + 250; the data root is not put in front.
  EXPECT_EQ(std::string(joined).size(), 258u);
  JoinDataPath(joined, nullptr, "base");
  EXPECT_STREQ(joined, "");
}

TEST_F(Config, PathHelpers) {
  // A writable array, as the cut is made in place.
  char path[] = "/a/b/c";
  EXPECT_EQ(CutPathAtLastSlash(path), nullptr);
  EXPECT_STREQ(path, "/a/b");
  char bare[] = "name";
  // Null means the cut was made; a name without a slash gives an error text instead.
  EXPECT_STREQ(CutPathAtLastSlash(bare), "Xgfpinit");
  EXPECT_EQ(DupPath(std::string(264, 'x').c_str()), nullptr);
  char* copy = DupPath("/x/y");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "/x/y");
  FreePath(copy);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(OpenFileIfNamed(nullptr, "rb"), nullptr);
  EXPECT_EQ(RemoveFileIfNamed(nullptr), 1);
}

TEST_F(Config, WordAndLineReaders) {
  FILE* f = std::tmpfile();
  std::fputs("  abc\tdef", f);
  // Going from writing to reading on the same stream needs a repositioning call in between.
  std::rewind(f);
  char word[16];
  EXPECT_EQ(ReadWord(f, word, sizeof word), 3);
  EXPECT_STREQ(word, "abc");
  EXPECT_EQ(ReadWord(f, word, sizeof word), 3);
  EXPECT_STREQ(word, "def");
  EXPECT_EQ(ReadWord(f, word, sizeof word), 0);
  EXPECT_STREQ(word, "");
  std::fclose(f);

  f = std::tmpfile();
  std::fputs("\n\nfirst line\nabcdefgh\n", f);
  std::rewind(f);
  // The empty lines in front are skipped and the newline is not counted.
  EXPECT_EQ(ReadToLineEnd(f, word, sizeof word), 10);
  EXPECT_STREQ(word, "first line");
  char small[4];
  EXPECT_EQ(ReadToLineEnd(f, small, sizeof small), 3);  // the fourth character is taken and not stored
  EXPECT_STREQ(small, "abc");
  // The read above consumed "d" without storing it, so this one starts at "e" and drops "h" in the
  // same way. Only the newline is then left, and the next call returns 0.
  EXPECT_EQ(ReadToLineEnd(f, small, sizeof small), 3);
  EXPECT_STREQ(small, "efg");
  EXPECT_EQ(ReadToLineEnd(f, small, sizeof small), 0);
  std::fclose(f);

  f = std::tmpfile();
  std::fputc(1, f), std::fputc(2, f), std::fputc(0, f), std::fputc(0x80, f);
  std::rewind(f);
  // The lowest byte comes first: 1 + 2 * 256 gives 0x201, and 0x80 in the top byte makes the
  // result negative.
  EXPECT_EQ(ReadInt32LE(f), int32_t(0x80000201u));
  std::fclose(f);
}
