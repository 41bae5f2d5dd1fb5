// The set-up the writer tests share: a score library, the built-in templates, an empty main score
// and the score services answering with the test page's drawn items.
#pragma once

#include "input/InkTestSupport.h"
#include "input/PresetTestSupport.h"
#include "LibraryTestSupport.h"

#include "handwriting/MainScoreWriter.h"
#include "handwriting/QuiverelState.h"
#include "score/ScoreServices.h"

#include <vector>

// The drawn items of the test page.
inline std::vector<DrawnItemEntry>& WriterDrawnItems()
{
    static std::vector<DrawnItemEntry> items;
    return items;
}

class MainScoreWriterFixture : public InkTest
{
protected:
    explicit MainScoreWriterFixture(const char* libraryName) : libraryName_(libraryName) {}
    TestLibrary library;
    std::vector<std::vector<uint8_t>> streams;
    uint8_t* data[68] = {};
    int32_t lengths[68] = {};

    void SetUp() override
    {
        InkTest::SetUp();
        library.Make(libraryName_);
        UseBuiltInTemplateList(kPresetTemplateCount);
        ResetMainScoreOfTest();
        WriterDrawnItems().clear();
        ScoreServices services;
        services.drawnItems = [](int32_t* count) {
            *count = static_cast<int32_t>(WriterDrawnItems().size());
            return WriterDrawnItems().data();
        };
        InstallScoreServices(services);
        HandSettings() = HandwritingSettings();
        WriterServices() = {};
        HandwritingHeaderTexts() = {};
        for (int32_t& n : StaffLineCount)
            n = 5;
    }
    void TearDown() override
    {
        freePredefinedSymbols();
        InstallScoreServices(ScoreServices{});
        WriterServices() = {};
        WriterDrawnItems().clear();
        ResetMainScoreOfTest();
        library.Remove();
        InkTest::TearDown();
    }

private:
    const char* libraryName_;
};
