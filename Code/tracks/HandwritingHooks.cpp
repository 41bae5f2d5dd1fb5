#include "tracks/HandwritingHooks.h"

#include "tracks/ProjectStreams.h"
#include "tracks/TrackModel.h"

namespace {

HandwritingStandInState StandIns;

// Until the handwriting layer keeps bars, a part's bar list is written as a bar count of 0 and
// only such lists are read.
bool ReadNoBars(ProjectInput& in, int32_t, CTrack&)
{
    // The count is read before failed() is asked, so a stream that ends here is refused as well as
    // a count other than 0.
    return in.le32() == 0 && !in.failed();
}

bool WriteNoBars(ProjectOutput& out, const CTrack&)
{
    out.le32(0);
    return !out.failed();
}

// ReadNoBars builds no list, so there is nothing to free.
void FreeNoBars(CInkBar*) {}
int32_t NoBarStaves(const CInkBar*) { return 0; }
void Nothing() {}

bool CloseScore()
{
    ++StandIns.closes;
    ResetAllTracks(false, false);
    return true;
}

bool Idle(int32_t) { return true; }

bool BeginScore(const TCHAR*, const TCHAR*)
{
    ++StandIns.begins;
    return true;
}

void AfterLoad() { ++StandIns.afterLoads; }

void ClearScore()
{
    ++StandIns.clears;
    ResetAllTracks(false, false);
}

// A null title is stored as empty text, because a string must not be assigned from a null pointer.
void SetTitle(const TCHAR* title) { StandIns.title = title ? title : u""; }
void RememberPath(const TCHAR* path) { StandIns.projectPath = path ? path : u""; }
const TCHAR* NoText() { return u""; }

// The entries are matched by position, so their order must follow the struct's fields; two swapped
// entries of the same signature would still compile.
const HandwritingHooks StandInHooks = {ReadNoBars, WriteNoBars, FreeNoBars, NoBarStaves, Nothing,
                                       CloseScore, Idle,        BeginScore, AfterLoad,   Nothing,
                                       ClearScore, SetTitle,    RememberPath, NoText,    NoText};

HandwritingHooks Installed = StandInHooks;

template <class F> void Take(F& slot, F given, F standIn) { slot = given ? given : standIn; }

} // namespace

HandwritingHooks& TrackHandwritingHooks() { return Installed; }

void InstallHandwritingHooks(const HandwritingHooks& h)
{
    const HandwritingHooks& s = StandInHooks;
    Take(Installed.readBars, h.readBars, s.readBars);
    Take(Installed.writeBars, h.writeBars, s.writeBars);
    Take(Installed.freeBarList, h.freeBarList, s.freeBarList);
    Take(Installed.barStaffCount, h.barStaffCount, s.barStaffCount);
    Take(Installed.markAllBarsDirty, h.markAllBarsDirty, s.markAllBarsDirty);
    Take(Installed.closeScore, h.closeScore, s.closeScore);
    Take(Installed.waitForRecognitionIdle, h.waitForRecognitionIdle, s.waitForRecognitionIdle);
    Take(Installed.beginScore, h.beginScore, s.beginScore);
    Take(Installed.afterLoad, h.afterLoad, s.afterLoad);
    Take(Installed.typesetBarsAsInk, h.typesetBarsAsInk, s.typesetBarsAsInk);
    Take(Installed.clearScore, h.clearScore, s.clearScore);
    Take(Installed.setTitle, h.setTitle, s.setTitle);
    Take(Installed.rememberProjectPath, h.rememberProjectPath, s.rememberProjectPath);
    Take(Installed.defaultComposer, h.defaultComposer, s.defaultComposer);
    Take(Installed.defaultCopyright, h.defaultCopyright, s.defaultCopyright);
}

void ResetHandwritingHooks()
{
    Installed = StandInHooks;
    StandIns = HandwritingStandInState{};
}

HandwritingStandInState& HandwritingStandIns() { return StandIns; }
