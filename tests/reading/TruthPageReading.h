// Truth pages read as the program reads them: the engine started with the page-loading hooks the
// program installs, and a loaded page with its staves found and traced as the page being read.
#pragma once

#include "pages/ImageFilePages.h"
#include "pages/PageStore.h"
#include "reading/task/PagePixels.h"
#include "reading/task/PagePreparation.h"
#include "reading/task/ReadingTask.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/StaffLineShapes.h"
#include "reading/task/StaveFinding.h"

#include "EngineForTests.h"
#include "Quenz/Onebpp.h"
#include "PageTruth.h"
#include "TestPages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// The engine reset and the hooks a page loads through, without the colour-page question; no pages
// in the store.
inline void StartTruthPageReading()
{
    StartEngineForTests();
    ImageFilePageHooks().preparePage = PreparePageImage;
    PagePreparationHooks() = PagePreparationServices();
    PagePreparationHooks().showBWWarning = [] { return false; };
    PageStore.PageCount = 0;
    PageStore.CurrentPageIndex = -1;
}

// As StartTruthPageReading, for pages whose staves are traced: the scale reset, a turned page kept
// turned and no traced lines yet.
inline void StartTracedTruthPageReading()
{
    StartTruthPageReading();
    ResetInterpretationScale();
    PagePreparationHooks().autoRotate = [] { return false; };
    std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
}

// The engine's recognition of a loaded page, as a reading run has it before the stages: the engine
// started, the page handed over, its staves found and the page recognised. 0 when it read the
// page; its stave table and result score stay until the engine is reset.
inline int32_t RecogniseTruthPage(const PagePixels& p)
{
    return quenz::GuardEngineEntry(
        [&p] {
            if (quenz::EngineInit() != 0)
                return 3;
            if (quenz::SetPageBitmap(reinterpret_cast<const uint32_t*>(p.data), p.width, p.height, 0))
                return 4;
            if (quenz::FindStaves(nullptr, nullptr) != quenz::kStavesFound)
                return 2;
            return quenz::RecognisePage(nullptr, nullptr, 1.0f);
        },
        -1);
}

// Undoes StartTracedTruthPageReading and what the loaded page left in the reading state.
inline void StopTracedTruthPageReading()
{
    ResetInterpretationScale();
    StopEngineForTests();
    ReleaseTruthPage();
    std::memset(ReadingPageData.shapesValid, 0, sizeof ReadingPageData.shapesValid);
    ReadingPageData.imageWidth = ReadingPageData.imageHeight = 0;
}

// The truth's page loaded (false when it was not made), its staves found by the engine and traced
// from the finder's lines as the page being read, which is the image the interpretation reads.
inline bool LoadTracedTruthPage(const std::string& truths, const std::string& made, const std::string& name,
                                PageTruth& truth, PagePixels& page, BitImageView& view, TStaveRecord* records,
                                int32_t& count)
{
    if (!LoadTruthPage(truths, made, name, truth))
        return false;
    page = PixelsOf(CurrentPageImage.load());
    OutputPageData.imageWidth = page.width;
    OutputPageData.imageHeight = page.height;
    EXPECT_TRUE(FindPageStaves(reinterpret_cast<const uint32_t*>(page.data), int32_t(page.rowBytes / 4) - 1,
                               page.height - 1, records, &count, &OutputPageData));
    ReadingPageData.resolution = truth.resolution;
    ReadingPageData.imageWidth = page.width;
    ReadingPageData.imageHeight = page.height;
    view = BitImageView{page.data, page.rowBytes, page.width, page.height};
    Interpretation().readImage = view;
    // The finder stored the engine's lines as the first estimate; they are traced from there.
    for (int32_t i = 0; i < count; ++i) {
        std::memcpy(ReadingPageData.lineShapes[i], OutputPageData.lineShapes[i], sizeof ReadingPageData.lineShapes[i]);
        TraceStaffLineShapes(records[i], i, &ReadingPageData);
    }
    return true;
}
