// The engine as the reading tests start it: reset, with the build tree as its program root (its
// learned references are there).
#pragma once

#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"

inline const char* BuildTreeRoot() { return VT_RESOURCE_DIR "/../"; }

inline void StartEngineForTests()
{
    quenz::EngineResetAll();
    quenz::EngineHost host;
    host.programRoot = BuildTreeRoot;
    quenz::InstallEngineHost(host);
}

inline void StopEngineForTests()
{
    quenz::EngineResetAll();
    quenz::InstallEngineHost(quenz::EngineHost{});
}
