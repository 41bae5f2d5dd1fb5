// Checks a MusicXML file against the DTD its PUBLIC identifier names, with xmllint and the
// schemas beside the repository (or in VT_SCHEMA_DIR). Without either the check is skipped
// visibly, and fails when CI=true.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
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
