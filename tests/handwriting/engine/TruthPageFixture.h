// A test that reads the made test pages through the engine: a fresh engine, the page reading
// started, and on the way out the stage hooks, the facade's engine and the page given back.
#pragma once
#include "EngineFixture.h"

#include "engine/EngineFacade.h"
#include "engine/ParsePasses.h"

#include "../../reading/TruthPageReading.h"

class TruthPageEngineTest : public HandwritingEngineTest
{
protected:
    void SetUp() override
    {
        HandwritingEngineTest::SetUp();
        StartTruthPageReading();
    }
    void TearDown() override
    {
        ParseStageHooks() = TParseStageHooks();
        HNPFree();
        StopEngineForTests();
        ReleaseTruthPage();
        HandwritingEngineTest::TearDown();
    }
};
