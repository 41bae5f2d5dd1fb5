// Checks a MusicXML file against the DTD its PUBLIC identifier names, with xmllint and the
// schemas beside the repository (or in VT_SCHEMA_DIR), and imports MusicXML files into MuseScore
// 3. Without the tools the checks are skipped visibly, and fail when CI=true.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Empty when the texts agree line for line; else the first line that differs.
inline std::string FirstDifference(const std::string& text, const std::string& want) {
  size_t a = 0, b = 0;
  for (int32_t line = 1;; ++line) {
    if (a >= text.size() && b >= want.size()) return std::string();
    const size_t ea = std::min(text.find('\n', a), text.size()), eb = std::min(want.find('\n', b), want.size());
    const std::string la = text.substr(a, ea - a), lb = want.substr(b, eb - b);
    if (la != lb || (a >= text.size()) != (b >= want.size()))
      return "line " + std::to_string(line) + ": \"" + la + "\", wanted \"" + lb + "\"";
    a = ea + 1;
    b = eb + 1;
  }
}

inline bool InCi() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

// Empty when the file is valid against the DTD its PUBLIC identifier names; "skip: ..." when
// xmllint or the schemas are missing.
inline std::string Validate(const std::string& file) {
  // The schemas stand beside the repository; a worktree elsewhere names them in VT_SCHEMA_DIR.
  const char* dir = std::getenv("VT_SCHEMA_DIR");
  const std::string schemas = dir ? std::string(dir) : std::string(VT_FIXTURES_DIR) + "/../../../shared/schemas";
  if (!std::ifstream(schemas + "/catalog.xml")) return "skip: no schema catalog in " + schemas;
  if (std::system("command -v xmllint > /dev/null 2>&1") != 0) return "skip: xmllint is not installed";
  const std::string log = file + ".log";
  const std::string cmd = "XML_CATALOG_FILES=" + schemas + "/catalog.xml xmllint --nonet --noout --valid " + file +
                          " > " + log + " 2>&1";
  const int rc = std::system(cmd.c_str());
  const std::string text = ReadAll(log);
  std::remove(log.c_str());
  return rc == 0 ? std::string() : text;
}

inline void ExpectValidXml(const std::string& path) {
  const std::string v = Validate(path);
  if (v.rfind("skip:", 0) == 0) {
    if (InCi()) ADD_FAILURE() << v;
    else std::fprintf(stderr, "[ SKIPPED ] validation: %s\n", v.c_str());
  } else {
    EXPECT_EQ(v, "") << path;
  }
}

// Imports the MusicXML files into MuseScore 3 (offscreen, one run for all: it takes seconds to
// start) and has it write each back as MusicXML to "<file>.mscore.xml", whose measures and notes
// are MuseScore's reading. Empty when every file converted; "skip: ..." without MuseScore; else
// its log.
inline std::string ImportWithMuseScore(const std::vector<std::string>& files, const std::string& job) {
  const char* program = std::system("command -v mscore3 > /dev/null 2>&1") == 0       ? "mscore3"
                        : std::system("command -v musescore3 > /dev/null 2>&1") == 0 ? "musescore3"
                                                                                    : nullptr;
  if (!program) return "skip: MuseScore 3 is not installed (musescore3)";
  std::string list = "[";
  for (const std::string& f : files)
    list += std::string(list.size() > 1 ? "," : "") + "{\"in\":\"" + f + "\",\"out\":\"" + f + ".mscore.xml\"}";
  { std::ofstream(job) << list << "]"; }
  const std::string log = job + ".log";
  const std::string cmd = std::string("QT_QPA_PLATFORM=offscreen timeout 300 ") + program + " -j '" + job + "' > '" +
                          log + "' 2>&1";
  const int rc = std::system(cmd.c_str());
  std::string text = ReadAll(log);
  std::remove(log.c_str());
  std::remove(job.c_str());
  if (rc != 0) return text.empty() ? std::string("MuseScore failed") : text;
  for (const std::string& f : files)
    if (!std::ifstream(f + ".mscore.xml")) return "MuseScore wrote nothing for " + f + ": " + text;
  return std::string();
}

// True when the checks may go on: a skip is reported (a failure under CI) and answers false.
inline bool ImportedWithMuseScore(const std::vector<std::string>& files, const std::string& job) {
  const std::string v = ImportWithMuseScore(files, job);
  if (v.rfind("skip:", 0) == 0) {
    if (InCi()) ADD_FAILURE() << v;
    else std::fprintf(stderr, "[ SKIPPED ] import: %s\n", v.c_str());
    return false;
  }
  EXPECT_EQ(v, "");
  return v.empty();
}

inline int32_t CountOf(const std::string& text, const std::string& what) {
  int32_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}
