// The text reader's spelling data, spelling cost and user dictionary, on the data the build
// writes and on small hand-made files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Quenz/EngineAbort.h"
#include "Quenz/config.h"
#include "text/Spell.h"
#include "text/SpellCost.h"
#include "text/Userdict.h"

namespace fs = std::filesystem;

namespace {

const char* const kLanguages[] = {"English", "German", "French", "Spanish", "Italian", "Danish", "Dutch", "Latin"};

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A scratch data root and a scratch data home for the user's copy of the dictionary.
class SpellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch = fs::temp_directory_path() / ("spelltest-" + std::to_string(::getpid()));
    fs::remove_all(scratch);
    fs::create_directories(scratch / "home");
    setenv("XDG_DATA_HOME", (scratch / "home").c_str(), 1);
    quenz::SetEngineDataRoot(VT_RESOURCE_DIR "/Quenz");
  }
  void TearDown() override {
    FreeUserDict();
    quenz::ResetEngineConfig();
    unsetenv("XDG_DATA_HOME");
    fs::remove_all(scratch);
  }
  // A data root holding one language "Test" made of the shipped English files, edited.
  fs::path MakeRoot(const std::string& langdata, const std::string& ngrams) {
    fs::path root = scratch / "root";
    WriteBytes(root / "Langs" / "Test" / "langdata.txt", langdata);
    WriteBytes(root / "Langs" / "Test" / "sylngram.bin", ngrams);
    quenz::SetEngineDataRoot(root.c_str());
    return root;
  }
  std::string Shipped(const char* name) {
    return ReadBytes(fs::path(VT_RESOURCE_DIR) / "Quenz" / "Langs" / "English" / name);
  }
  // The user's copy emptied, then the words read into the dictionary.
  void LoadWords(const std::string& words) {
    FreeUserDict();
    WriteBytes(GetUserDictCopyPath(), "");
    ASSERT_EQ(LoadUserDict(), nullptr);
    fs::path file = scratch / "words.txt";
    WriteBytes(file, words);
    ASSERT_EQ(LoadUserDictFrom(file.c_str()), nullptr);
  }
  std::vector<std::string> Words() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < GetUserDictCount(); ++i) {
      char w[32];
      GetUserDictWord(w, sizeof w, i);
      out.push_back(w);
    }
    return out;
  }
  fs::path scratch;
};

TEST_F(SpellTest, EveryLanguageLoadsAndFoldsAccentsIntoTheAlphabet) {
  for (const char* language : kLanguages) {
    SCOPED_TRACE(language);
    ASSERT_EQ(InitSpelling(language), nullptr);
    EXPECT_EQ(GetLetterIndex('a'), 0);
    EXPECT_EQ(GetLetterIndex('Z'), 25);
    EXPECT_EQ(GetLetterIndex(0xE9), GetLetterIndex('e'));  // e acute
    EXPECT_EQ(GetLetterIndex('7'), kNoLetter);
    EXPECT_EQ(FoldCase(0xC4), 0xE4);
    EXPECT_EQ(UnfoldCase(130), 129);
    EXPECT_TRUE(IsHyphenator('-'));
    EXPECT_TRUE(IsMustBeNumberChar('4'));
    // A common syllable of the language costs less than a run of consonants no word has.
    EXPECT_LT(TrigramCost("ter", 3), TrigramCost("qxz", 3));
  }
}

// Each language's data makes only its own letters word letters: a word written with them reads
// cheaper under its language than under one that does not write the letter.
TEST_F(SpellTest, EachLanguageHasItsOwnLetters) {
  struct Case {
    const char* language;
    uint8_t own;      // a small letter of the language
    uint8_t foreign;  // one it does not write
    const char* word;  // ISO 8859-1, written with the own letter
    const char* other;  // a language without the own letter
  } cases[] = {
      {"English", 0xEB, 0xF1, "No\xEBl", "German"},      // e diaeresis, n tilde
      {"German", 0xDF, 0xE7, "gro\xDF", "French"},        // sharp s, c cedilla
      {"French", 0xE7, 0xDF, "gar\xE7on", "German"},      // c cedilla, sharp s
      {"Spanish", 0xF1, 0xF8, "a\xF1o", "Danish"},        // n tilde, o stroke
      {"Italian", 0xEC, 0xF1, "cos\xEC", "Spanish"},      // i grave, n tilde
      {"Danish", 0xF8, 0xFC, "s\xF8ster", "Spanish"},     // o stroke, u diaeresis
      {"Dutch", 0xEB, 0xF1, "ze\xEBn", "German"},          // e diaeresis, n tilde
      {"Latin", 0xE6, 0xF1, "c\xE6li", "German"},          // ae ligature, n tilde
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_EQ(InitSpelling(c.language), nullptr);
    EXPECT_TRUE(IsMustBeWordChar(c.own));
    EXPECT_TRUE(IsLowercaseChar(c.own));
    EXPECT_TRUE(IsWordStartChar(c.own) && IsWordMiddleChar(c.own) && IsWordEndChar(c.own));
    if (c.own != 0xDF) {
      EXPECT_TRUE(IsUppercaseChar(UnfoldCase(c.own)));
    }
    EXPECT_FALSE(IsMustBeWordChar(c.foreign));
    EXPECT_FALSE(IsWordMiddleChar(c.foreign));
    EXPECT_TRUE(IsMustBeWordChar('q') && IsMustBeWordChar('Q'));
    int32_t own = SpellingCost(c.word, kReadText);
    ASSERT_EQ(InitSpelling(c.other), nullptr);
    EXPECT_LT(own, SpellingCost(c.word, kReadText)) << c.other;
  }
}

TEST_F(SpellTest, BrokenOrMissingFilesFailTheStart) {
  std::string langdata = Shipped("langdata.txt"), ngrams = Shipped("sylngram.bin");
  ASSERT_EQ(ngrams.size(), size_t(kLetterNgramFileBytes));
  struct Case {
    const char* what;
    std::string langdata, ngrams;
  } cases[] = {
      {"n-grams one byte short", langdata, ngrams.substr(0, ngrams.size() - 1)},
      {"n-grams without trigrams", langdata, ngrams.substr(0, 1276)},
      {"language data without its costs", langdata.substr(0, langdata.find("DictionaryCostsStart")), ngrams},
      {"a cost with the wrong name", [&] {
         std::string s = langdata;
         s.replace(s.find("wierdcost"), 9, "weirdcost");
         return s;
       }(), ngrams},
      {"a letter index past the alphabet", langdata, [&] {
         std::string s = ngrams;
         s[260 + 'a'] = 40;
         return s;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeRoot(c.langdata, c.ngrams);
    EXPECT_STREQ(InitSpelling("Test"), "Xspllinit");
  }
  MakeRoot(langdata, ngrams);
  EXPECT_EQ(InitSpelling("Test"), nullptr);
  EXPECT_STREQ(InitSpelling("Klingon"), "Xspllinit");
}

TEST_F(SpellTest, WrongAlphabetSizeStopsTheEngine) {
  std::string ngrams = Shipped("sylngram.bin");
  ngrams[0] = 26;
  MakeRoot(Shipped("langdata.txt"), ngrams);
  EXPECT_THROW(InitSpelling("Test"), quenz::EngineAbortError);
}

// The language data file in small: one character per symbol type unless given.
std::string SmallLangData(const std::string& lone, const std::string& punc = "", const std::string& known = "ab.") {
  std::string s = "SymbolTypesStart knownsymbols " + known + " wordstart a wordend a wordmiddle a mustbeword a numberstart 1 "
                  "numberend 1 numbermiddle 1 mustbenumber 1 wordseparator / hyphenator - styleindicator * "
                  "widthindicator | couldbegraphic ~ uppercase A lowercase a okbeforeword ( okafterword . "
                  "okbeforenumber ( okafternumber . SymbolTypesEnd ";
  s += punc.empty() ? "PuncStringsStart beforeword ( afterword . beforenumber afternumber PuncStringsEnd " : punc;
  s += "DictionaryCostsStart";
  const char* names[] = {"tgramtowordfreq_len3", "tgramtowordfreq_len4", "tgramtowordfreq_per1", "notindictcost",
                         "wierdtgramcharcost", "ucifornonucicost", "blockcapscost", "twoletterwordcost",
                         "wordtoolongcost", "inuserdictcost", "wierdcost", "wierdperlencost", "nodictwordcost",
                         "nodictwordperlencost", "numbercost", "numberperlencost", "numberperlensqcostx10",
                         "wordseparatorcost", "apostropheesscost", "knownpuncper1cost", "unknownpuncper1cost",
                         "badpuncper1cost"};
  int v = 1;
  for (const char* n : names) s += std::string(" ") + n + " " + std::to_string(v++);
  s += " DictionaryCostsEnd LoneCostsStart " + lone + " LoneCostsEnd UnsafeStringSegStart unsafesegs rn m "
       "unsafeingoodword rn UnsafeStringSegsEnd\n";
  return s;
}

// Hands the text to a reading step as an open file.
bool ReadThrough(bool (*step)(FILE*), const std::string& text) {
  FILE* f = std::tmpfile();
  std::fputs(text.c_str(), f);
  std::rewind(f);
  bool ok = step(f);
  std::fclose(f);
  return ok;
}
bool ReadSmall(const std::string& text) { return ReadThrough(ReadLangData, text); }

TEST_F(SpellTest, LanguageDataSections) {
  ASSERT_TRUE(ReadSmall(SmallLangData("a 300 b 5 . 7")));
  EXPECT_EQ(GetLoneCost('a'), 44);  // the low byte of 300
  EXPECT_EQ(GetSpellingCosts().inuserdictcost, 10);
  EXPECT_EQ(GetSpellingCosts().badpuncper1cost, 22);
  EXPECT_EQ(GetWordFrequencyOffsets()[0], 1 - 4);
  EXPECT_EQ(GetWordFrequencyOffsets()[28], 2 + 27 * 3 - 4);
  // Derived bits: 'a' starts a word and '1' a number; '.' starts neither.
  EXPECT_FALSE(GetSymbolTypes('a') & kSymCannotStart);
  EXPECT_FALSE(GetSymbolTypes('1') & kSymCannotStart);
  EXPECT_TRUE(GetSymbolTypes('.') & kSymCannotStart);
  EXPECT_TRUE(GetSymbolTypes('.') & kSymCannotEnd);
  int32_t count = 0;
  const char* unsafe = GetUnsafeSegments(count);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(unsafe, "m");
  EXPECT_STREQ(unsafe + kUnsafeEntryBytes, "rn");
  GetUnsafeInGoodWordSegments(count);
  EXPECT_EQ(count, 1);

  // A known symbol without a lone cost, or a lone cost for two characters, is a broken file.
  // (Lone costs stay from earlier loads for characters not listed: the test uses one never listed.)
  EXPECT_THROW(ReadSmall(SmallLangData("a 3 b 5 . 1", "", "ab.\x7f")), quenz::EngineAbortError);
  EXPECT_THROW(ReadSmall(SmallLangData("a 3 b 5 . 1 ab 4")), quenz::EngineAbortError);
  EXPECT_FALSE(ReadSmall(SmallLangData("a 3 b x")));
}

TEST_F(SpellTest, PunctuationLists) {
  auto section = [](const std::string& text) { return ReadThrough(ReadPunctuationSection, text); };
  // Ended by the end of the file: the lists read so far stay.
  ASSERT_TRUE(section("PuncStringsStart beforeword (( \" afterword .\"x ..."));
  EXPECT_TRUE(IsKnownPuncBefore("((", true));
  EXPECT_TRUE(IsKnownPuncBefore("\"", true));
  EXPECT_FALSE(IsKnownPuncBefore("(", true));
  EXPECT_TRUE(IsKnownPuncAfter("...", true));
  EXPECT_TRUE(IsKnownPuncAfter(".\"x", true));
  EXPECT_TRUE(IsKnownPuncAfter(".\"", true) == false);
  // Two strings alike in their first three characters are one for the lookups.
  EXPECT_TRUE(IsKnownPuncAfter(".\"xyz", true));
  EXPECT_TRUE(IsKnownPuncAfter("", true));
  EXPECT_TRUE(IsKnownPuncAfter("", false));
  EXPECT_FALSE(IsKnownPuncAfter("...", false));
  EXPECT_THROW(section("PuncStringsStart beforeword (((((( afterword"), quenz::EngineAbortError);
}

TEST(ChordNames, NotesAndChords) {
  struct Case {
    const char* text;
    bool note, chord;
  } cases[] = {
      {"C", true, true},      {"Cb", false, false},    {"E#", false, false},  {"Bb", true, true},
      {"F#", true, true},     {"Ab", true, true},      {"G#", true, true},    {"Db", true, true},
      {"H", false, false},    {"Cm7", false, true},    {"Am7/G", false, true}, {"Cmaj7/B#", false, false},
      {"F#m7b5", false, true}, {"G7sus4", false, true}, {"Bb\x88", false, false}, {"E\x88", true, true},
      {"C\x87m", false, true}, {"Cmajor", false, false}, {"Dm/F#", false, true}, {"Dm/H", false, false},
      {"C6add9", false, true}, {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsNoteName(c.text), c.note);
    EXPECT_EQ(IsChordName(c.text), c.chord);
  }
}

TEST(LengthCosts, Table) {
  const int32_t expected[] = {0, 19, 14, 14, 19, 23, 32, 37, 42, 46, 53, 60};
  for (int32_t n = 0; n < 12; ++n) EXPECT_EQ(LengthCost(n), expected[n]) << n;
}

TEST_F(SpellTest, ShapesAndCostsOfWords) {
  ASSERT_EQ(InitSpelling("English"), nullptr);
  const SpellingCosts& k = GetSpellingCosts();
  struct Shape {
    const char* body;
    int32_t shape;
  } shapes[] = {{"paris", kShapeLower}, {"Paris", kShapeCapitalised}, {"PARIS", kShapeCapitals},
                {"PaRis", kShapeOther}, {"1984", kShapeNumber},       {"19a4", kShapeOther},
                {"pa-ris", kShapeLower}, {"", kShapeOther},            {"I", kShapeCapitals}};
  for (const Shape& s : shapes) EXPECT_EQ(WordShapeClass(s.body, int32_t(std::strlen(s.body))), s.shape) << s.body;

  // Lyrics: the hyphen after a syllable costs nothing.
  EXPECT_EQ(SpellingCost("ing-", kReadLyrics), TrigramCost("ing", 3) * 102);
  EXPECT_EQ(SpellingCost("ing", kReadLyrics), TrigramCost("ing", 3) * 102);
  // Plain: by length alone.
  EXPECT_EQ(SpellingCost("abcde", kReadPlain), (5 * k.nodictwordperlencost + k.nodictwordcost) * 102);
  // Chords.
  EXPECT_EQ(SpellingCost("Am7/G", kReadChords), k.inuserdictcost * 102);
  EXPECT_EQ(SpellingCost("Xq", kReadChords), (2 * k.wierdperlencost + k.wierdcost) * 102);
  // A lone sign that is neither word nor number costs its lone cost.
  EXPECT_EQ(SpellingCost("&", kReadText), GetLoneCost('&') * 102);
  // Known punctuation after a word at the known rate, an unknown one at the unknown rate.
  EXPECT_EQ(PunctuationCost("", ".\""), 2 * k.knownpuncper1cost);
  EXPECT_EQ(PunctuationCost("(", ""), k.knownpuncper1cost);
  EXPECT_EQ(PunctuationCost("", "-.-"), 3 * k.unknownpuncper1cost);
  // The ligatures read as their letters.
  char w[kSpellTextBytes];
  ExpandLigatures("\x9e" "ne\x91s", w);
  EXPECT_STREQ(w, "fine's");
}

TEST_F(SpellTest, DictionaryCaseRules) {
  ASSERT_EQ(InitSpelling("English"), nullptr);
  const int32_t inDict = GetSpellingCosts().inuserdictcost * 102;
  struct Case {
    const char* dictionary;
    const char* text;
    bool found;
  } cases[] = {
      {"paris", "Paris", true},  {"Paris", "paris", false}, {"paris", "PARIS", true},
      {"Paris", "PARIS", true},  {"paris", "paris", true},  {"Paris", "PAris", false},
      {"paris", "Paris.", true}, {"paris", "parish", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dictionary) + " / " + c.text);
    LoadWords(c.dictionary);
    EXPECT_EQ(SpellingCost(c.text, kReadText) == inDict + (c.text[std::strlen(c.text) - 1] == '.'
                                                               ? GetSpellingCosts().knownpuncper1cost * 102
                                                               : 0),
              c.found);
  }
}

TEST_F(SpellTest, DictionaryFileWords) {
  ASSERT_EQ(InitSpelling("English"), nullptr);
  std::string forty(40, 'q');
  // Doubles go only when no other case form lies between them after sorting.
  LoadWords("lento Tempo tempo lento \"dolce\", " + forty + " --- Adagio");
  std::vector<std::string> expected = {"Adagio", "dolce", "lento", std::string(9, 'q'), std::string(31, 'q'),
                                       "Tempo", "tempo"};
  std::vector<std::string> words = Words();
  ASSERT_EQ(words.size(), expected.size());
  // Case forms of one word may stand in either order.
  EXPECT_EQ(std::vector<std::string>(words.begin(), words.begin() + 5),
            std::vector<std::string>(expected.begin(), expected.begin() + 5));
  EXPECT_EQ(std::min(words[5], words[6]), "Tempo");
  EXPECT_EQ(std::max(words[5], words[6]), "tempo");
  EXPECT_GE(FindUserDictWord("TEMPO", false), 5);
  EXPECT_EQ(FindUserDictWord("dolci", false), -1);
  EXPECT_EQ(FindUserDictWord("dolci", true), 1);

  bool added = true;
  EXPECT_EQ(AddUserDictWord("ADAGIO", added), nullptr);
  EXPECT_FALSE(added);
  EXPECT_EQ(AddUserDictWord("(Presto)", added), nullptr);
  EXPECT_TRUE(added);
  EXPECT_TRUE(UserDictContains("presto"));
  EXPECT_EQ(DeleteUserDictWord("ADAGIO"), 0);
  EXPECT_FALSE(UserDictContains("Adagio"));
}

TEST_F(SpellTest, DictionaryRoundTripsThroughSave) {
  ASSERT_EQ(InitSpelling("English"), nullptr);
  // The first load seeds the user's copy from the shipped list.
  ASSERT_TRUE(fs::exists(GetUserDictCopyPath()));
  EXPECT_EQ(ReadBytes(GetUserDictCopyPath()), ReadBytes(quenz::GetUserDictPath()));
  int32_t shipped = GetUserDictCount();
  EXPECT_GT(shipped, 100);
  EXPECT_TRUE(UserDictContains("Allegro"));
  bool added = false;
  ASSERT_EQ(AddUserDictWord("zither", added), nullptr);
  std::vector<std::string> before = Words();
  ASSERT_EQ(SaveUserDict(), nullptr);
  std::string saved = ReadBytes(GetUserDictCopyPath());
  std::string lines;
  for (const std::string& w : before) lines += w + "\n";
  EXPECT_EQ(saved, lines);
  FreeUserDict();
  ASSERT_EQ(LoadUserDict(), nullptr);
  EXPECT_EQ(Words(), before);

  // A save that cannot write its new file keeps the old copy.
  fs::create_directories(std::string(GetUserDictCopyPath()) + ".new");
  ASSERT_EQ(AddUserDictWord("zzz", added), nullptr);
  EXPECT_STREQ(SaveUserDict(), "Xsavudict");
  EXPECT_EQ(ReadBytes(GetUserDictCopyPath()), saved);
}

TEST_F(SpellTest, ADictionaryNeverLoadedIsNotSavedOverTheUsersCopy) {
  ASSERT_EQ(InitSpelling("English"), nullptr);
  std::string before = ReadBytes(GetUserDictCopyPath());
  FreeUserDict();
  EXPECT_STREQ(SaveUserDict(), "Xsavudict");
  EXPECT_EQ(ReadBytes(GetUserDictCopyPath()), before);
  // Another file's words can still be read into an empty dictionary.
  WriteBytes(scratch / "more.txt", "vivace");
  EXPECT_EQ(LoadUserDictFrom((scratch / "more.txt").c_str()), nullptr);
  EXPECT_EQ(GetUserDictCount(), 1);
}

TEST_F(SpellTest, NoDictionaryFileIsAnEmptyDictionary) {
  fs::path root = MakeRoot(Shipped("langdata.txt"), Shipped("sylngram.bin"));
  ASSERT_FALSE(fs::exists(root / "User" / "dict.txt"));
  EXPECT_EQ(InitSpelling("Test"), nullptr);
  EXPECT_EQ(GetUserDictCount(), 0);
  EXPECT_FALSE(IsInUserDict("paris", kShapeLower));
  EXPECT_STREQ(LoadUserDictFrom((scratch / "none.txt").c_str()), "Xudicfile");
}

// A word of the list is known in the case it is written, whichever of its case forms the search
// of the sorted list lands on (the middle one of three, here).
TEST_F(SpellTest, EveryCaseFormOfAListWordIsKnown) {
  ASSERT_EQ(InitSpelling("English"), nullptr);
  struct Case {
    const char* list;
    const char* word;
    int32_t shape;
  };
  const Case cases[] = {
      {"LARGO Largo largo", "largo", kShapeLower},  {"largo LARGO Largo", "Largo", kShapeCapitalised},
      {"Largo largo LARGO", "largo", kShapeLower},  {"LARGO largo Largo", "Largo", kShapeCapitalised},
      {"largo Largo LARGO", "LARGO", kShapeCapitals},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.word);
    LoadWords(c.list);
    ASSERT_EQ(GetUserDictCount(), 3);
    EXPECT_TRUE(IsInUserDict(c.word, c.shape));
  }
  LoadWords("LARGO Largo");
  EXPECT_FALSE(IsInUserDict("largo", kShapeLower));
}

}  // namespace
