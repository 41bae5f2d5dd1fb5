// The user profile on disk and in memory. A profile file is taken only when it is whole and holds
// the engine's statistics text; anything else starts the adaptation afresh rather than feeding the
// engine a stranger's or a cut block.
#include "input/UserProfile.h"

#include "engine/EngineFacade.h"
#include "engine/ParseStatistics.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/Tasks.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

struct ProfileState
{
    std::unique_ptr<char[]> block;
    uint32_t sampleCount = 0;
    std::unique_ptr<char[]> pending;
    const void* pendingBar = nullptr;
    uint32_t version = 0;
};

ProfileState& Profile()
{
    static ProfileState state;
    return state;
}

constexpr int32_t kProfileFormatNumber = 1;
const TCHAR kProfileFileName[] = u"MainProfile.hnpi";
const TCHAR kProfileExtraFileName[] = u"MainProfile.hnpi.extra";

std::unique_ptr<char[]> ZeroedProfileBlock()
{
    auto block = std::make_unique<char[]>(size_t(kProfileBlockBytes));
    std::memset(block.get(), 0, size_t(kProfileBlockBytes));
    return block;
}

std::u16string ProfilePath(const TCHAR* name)
{
    TCHAR path[kFolderPathUnits];
    GetLibraryFilePath(path, name);
    return path;
}

// The block as the engine wrote it: NUL-ended within the block and opening with its version line.
bool IsStatisticsText(char* block)
{
    block[kProfileBlockBytes - 1] = '\0';
    bool versionRead = false;
    TParseStatistics().ReadText(block, &versionRead);
    return versionRead;
}

// Writes the bytes to "<path>.tmp" and renames that over the file, so that a failed write leaves
// the old file as it was.
bool ReplaceFile(const std::u16string& path, const void* bytes, int32_t count)
{
    const std::u16string temporary = path + u".tmp";
    std::FILE* out = File_Open(temporary.c_str(), kFileOpenWrite, IsMainTask(), 0);
    if (!out) return false;
    const bool written = !File_WriteBytes(out, bytes, count);
    // Closing flushes; a failed flush is a failed write.
    const bool closed = !File_Close(out);
    if (!written || !closed || File_Rename(temporary.c_str(), path.c_str()))
    {
        File_Delete(temporary.c_str());
        return false;
    }
    return true;
}

void ResetLocked()
{
    ProfileState& p = Profile();
    p.block.reset();
    p.sampleCount = 0;
    p.pending.reset();
    p.pendingBar = nullptr;
    for (const TCHAR* name : {kProfileFileName, kProfileExtraFileName})
    {
        const std::u16string path = ProfilePath(name);
        if (File_IsPresent(path.c_str())) File_Delete(path.c_str());
    }
}

}  // namespace

char* userProfileBlock() { return Profile().block.get(); }

char* ensureUserProfileBlock()
{
    ProfileState& p = Profile();
    if (!p.block) p.block = ZeroedProfileBlock();
    return p.block.get();
}

uint32_t profileSampleCount() { return Profile().sampleCount; }
void setProfileSampleCount(uint32_t count) { Profile().sampleCount = count; }

char* pendingStatisticsBlock() { return Profile().pending.get(); }

char* ensurePendingStatisticsBlock()
{
    ProfileState& p = Profile();
    if (!p.pending) p.pending = ZeroedProfileBlock();
    return p.pending.get();
}

const void* pendingStatisticsBar() { return Profile().pendingBar; }
void setPendingStatisticsBar(const void* bar) { Profile().pendingBar = bar; }

uint32_t profileVersion()
{
    // The version is the engine's constant: asking it needs no engine object, and holding one
    // from here would keep the recognition from creating its own.
    ProfileState& p = Profile();
    if (p.version == 0) p.version = uint32_t(HNPStatisticsVersion());
    return p.version;
}

uint32_t adaptationPercent() { return Profile().sampleCount * 100u / kProfileBarsForFullAdaptation; }

int32_t readProfileExtra(const TCHAR* path)
{
    int32_t version = 1, counter = -1;
    bool whole = false;
    {
        MutexGuard lock(ProfileLock);
        if (path && File_Exists(path))
            if (std::FILE* in = File_Open(path, kFileOpenRead, IsMainTask(), 0))
            {
                File_ReadLE16(in);  // the format number, read past
                version = File_ReadLE32(in);
                counter = File_ReadLE32(in);
                whole = !File_ReadRanOut(in);
                File_Close(in);
            }
    }
    if (!whole) return kProfileExtraUnfit;
    const uint32_t engine = profileVersion();
    if (uint32_t(version) == engine) return counter;
    if (counter > 0 && version >= 0 && uint32_t(version) <= engine) return counter;
    return kProfileExtraUnfit;
}

void loadUserProfile(bool forceReset)
{
    const std::u16string path = ProfilePath(kProfileFileName);
    const std::u16string extra = ProfilePath(kProfileExtraFileName);
    MutexGuard lock(ProfileLock);
    const int32_t counter = readProfileExtra(extra.c_str());
    if (counter == kProfileExtraUnfit || forceReset)
    {
        ResetLocked();
        return;
    }
    ProfileState& p = Profile();
    p.sampleCount = uint32_t(counter);
    // Read into a block of its own first: a short or foreign file must not leave half a profile.
    auto block = ZeroedProfileBlock();
    bool read = false;
    if (File_IsPresent(path.c_str()))
        if (std::FILE* in = File_Open(path.c_str(), kFileOpenRead, IsMainTask(), 0))
        {
            read = File_ReadBytes(in, block.get(), kProfileBlockBytes) == 0 && IsStatisticsText(block.get());
            File_Close(in);
        }
    if (!read)
    {
        ResetLocked();
        return;
    }
    p.block = std::move(block);
}

bool saveUserProfile()
{
    MutexGuard lock(ProfileLock);
    ProfileState& p = Profile();
    if (!p.block) return false;
    const bool profile = ReplaceFile(ProfilePath(kProfileFileName), p.block.get(), kProfileBlockBytes);
    unsigned char extra[kProfileExtraBytes];
    const uint32_t fields[] = {profileVersion(), p.sampleCount};
    extra[0] = uint8_t(kProfileFormatNumber), extra[1] = 0;
    for (int f = 0; f < 2; ++f)
        for (int b = 0; b < 4; ++b) extra[2 + f * 4 + b] = uint8_t(fields[f] >> (8 * b));
    const bool side = ReplaceFile(ProfilePath(kProfileExtraFileName), extra, kProfileExtraBytes);
    return profile && side;
}

void resetUserProfile()
{
    MutexGuard lock(ProfileLock);
    ResetLocked();
}

void freeUserProfile()
{
    MutexGuard lock(ProfileLock);
    ProfileState& p = Profile();
    p.block.reset();
    p.pending.reset();
    p.pendingBar = nullptr;
}

namespace {

// The engine's text written into a zeroed scratch block first, so a failed export leaves the
// block it was meant for as it was.
bool ExportInto(char* block, bool defaults)
{
    auto scratch = ZeroedProfileBlock();
    if (!HNPExportStatistics(scratch.get(), defaults ? 1 : 0)) return false;
    scratch[kProfileBlockBytes - 1] = '\0';
    std::memcpy(block, scratch.get(), size_t(kProfileBlockBytes));
    return true;
}

}  // namespace

ProfileExchange loadProfileIntoEngine(const void* bar)
{
    MutexGuard lock(ProfileLock);
    ProfileState& p = Profile();
    if (p.pending && p.pendingBar && p.pendingBar != bar)
        std::memcpy(ensureUserProfileBlock(), p.pending.get(), size_t(kProfileBlockBytes));
    else if (!p.block)
    {
        auto fresh = ZeroedProfileBlock();
        if (!ExportInto(fresh.get(), true)) return kProfileDefaultsRefused;
        p.block = std::move(fresh);
    }
    return HNPImportStatistics(p.block.get()) ? kProfileExchanged : kProfileRefused;
}

ProfileExchange adaptProfileFromEngine(const void* bar, bool adapts)
{
    MutexGuard lock(ProfileLock);
    ProfileState& p = Profile();
    if (!adapts)
    {
        p.pendingBar = nullptr;
        return kProfileExchanged;
    }
    if ((p.sampleCount & 7) == 7)
    {
        p.pendingBar = nullptr;
        return ExportInto(ensureUserProfileBlock(), false) ? kProfileExchanged : kProfileAdaptedRefused;
    }
    p.pendingBar = ExportInto(ensurePendingStatisticsBlock(), false) ? bar : nullptr;
    return kProfileExchanged;
}
