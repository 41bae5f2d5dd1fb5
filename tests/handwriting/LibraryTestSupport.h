// A score library of a test's own: XDG_DATA_HOME pointed at a fresh temporary folder, the program's
// folders set up under it and the page list emptied; all of it removed at the end. And the main
// score emptied, for tests that make one from the handwriting score.
#pragma once

#include "pages/PageStore.h"
#include "platform/Folders.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

struct TestLibrary {
    std::string root, library;

    void Make(const char* prefix)
    {
        std::string templ = std::string("/tmp/") + prefix + "-XXXXXX";
        ASSERT_TRUE(mkdtemp(templ.data()));
        root = templ;
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        SetUpFolders();
        TCHAR path[kFolderPathUnits];
        GetLibraryPath(path, u"");
        library = WideToUtf8(path);
        std::filesystem::create_directories(library);
        ResetPageStore();
    }
    void Remove()
    {
        ResetPageStore();
        unsetenv("XDG_DATA_HOME");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    static std::string Text(const std::filesystem::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

inline void ResetMainScoreOfTest()
{
    ResetStreamTable(ReadingStreamTable);
    ResetStreamTable(StaveStreamTable);
    ResetScoreStreamState();
    ResetScorePages();
    ResetFileFormatVersion();
    ScoreModified = false;
}
