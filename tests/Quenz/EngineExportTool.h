// tools/engineexport run on a result file for the engine's four formats, and the checks its
// files must pass: both MusicXML files valid, the NIFF file walked by tools/niffdump, the MIDI
// file read by mido. Without a tool its check is skipped visibly, and fails when CI=true.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "MidoRead.h"
#include "XmlValidate.h"

// The result file goes to the output path, the other formats beside it with their extensions.
inline constexpr char kAllEngineFormats[] = "MRO NIFF MXML MXML11 MIDI";
inline constexpr const char* kEngineExtensions[] = {".nif", ".xml", ".v11.xml", ".mid"};

struct ToolRun {
  int status = -1;
  std::string errors;  // what the tool printed on its error stream
};

inline ToolRun RunEngineExport(const std::string& result, const std::string& out, const char* formats) {
  ToolRun run;
  // Not beside the output: its folder may be the unwritable one.
  const std::string log = testing::TempDir() + "/engineexport-" + std::to_string(::getpid()) + ".stderr";
  const std::string cmd = std::string("'") + VT_ENGINEEXPORT + "' '" + result + "' '" + out + "' '" + formats +
                          "' 2> '" + log + "'";
  const int rc = std::system(cmd.c_str());
  run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  run.errors = ReadAll(log);
  std::remove(log.c_str());
  return run;
}

inline bool ToolPresent(const char* path, const char* name) {
  if (std::filesystem::exists(path)) return true;
  if (InCi()) ADD_FAILURE() << name << " is missing";
  else std::fprintf(stderr, "[ SKIPPED ] %s is not built\n", name);
  return false;
}

// The four files beside out: each written, the MusicXML valid, the NIFF walked, the MIDI read.
inline void ExpectEngineFormats(const std::string& out) {
  for (const char* extension : kEngineExtensions)
    EXPECT_GT(std::filesystem::exists(out + extension) ? std::filesystem::file_size(out + extension) : 0u, 0u)
        << out << extension;
  ExpectValidXml(out + ".xml");
  ExpectValidXml(out + ".v11.xml");
  if (ToolPresent(VT_NIFFDUMP, "niffdump")) {
    EXPECT_EQ(std::system(("'" + std::string(VT_NIFFDUMP) + "' '" + out + ".nif' > /dev/null 2>&1").c_str()), 0)
        << out << ".nif";
  }
  if (!MidoInstalled()) {
    if (InCi()) ADD_FAILURE() << kNoMido;
    else std::fprintf(stderr, "[ SKIPPED ] MIDI: %s\n", kNoMido);
    return;
  }
  const MidoFile midi = ReadWithMido(out + ".mid");
  ASSERT_EQ(midi.header.size(), 3u) << out << ".mid";
  EXPECT_EQ(int32_t(midi.tracks.size()), midi.header[1]);
}

inline void RemoveEngineFormats(const std::string& out) {
  std::remove(out.c_str());
  for (const char* extension : kEngineExtensions) {
    std::remove((out + extension).c_str());
    std::remove((out + extension + ".mscore.xml").c_str());
  }
}
