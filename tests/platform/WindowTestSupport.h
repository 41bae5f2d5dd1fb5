// The fixture of the window layer's tests: a fake window system installed, every program-wide
// window record reset before and after each test.
#pragma once

#include "FakeWindowSystem.h"
#include "WindowRecords.h"

#include "platform/FloatingWindows.h"
#include "platform/IdleCallbacks.h"
#include "platform/Keys.h"
#include "platform/MouseClicks.h"
#include "platform/ReaderEvents.h"
#include "platform/ScrollZoom.h"
#include "platform/WindowClients.h"
#include "platform/WindowLayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline std::vector<std::string>& ReportedKeys()
{
    static std::vector<std::string> keys;
    return keys;
}

inline void ResetAllWindowState()
{
    ResetWindowRecords();
    ClearWindowInternalError();
    ReportedKeys().clear();
}

class WindowLayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetAllWindowState();
        InstallWindowSystem(&fake);
        SetWindowMessageReporter([](const char* key) { ReportedKeys().push_back(key); });
    }
    void TearDown() override
    {
        InstallWindowSystem(nullptr);
        SetWindowMessageReporter(nullptr);
        ResetAllWindowState();
    }

    FakeWindowSystem fake;
};
