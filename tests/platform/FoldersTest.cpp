/*
 * These tests drive the folder layer against real folders on disk, all below one scratch root, so
 * the user's own library is not touched. Before each fixture test SetUp points the data variable
 * and the program and resource roots at scratch folders, and TearDown puts the environment back.
 * Most fixture tests call Start first, because the library folder does not exist until then.
 * One-byte index files act as tags: the byte found in the library afterwards tells which source it
 * was built from. The tests without the fixture cover path splitting and the system's standard
 * folders.
 */
#include "platform/Folders.h"

#include "ServicesTestSupport.h"
#include "platform/FileLayer.h"
#include "platform/MemoryBlocks.h"
#include "platform/Messages.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

namespace fs = std::filesystem;

namespace {

std::string Narrow(const TCHAR* t)
{
    // The std::string makes EXPECT_EQ compare text rather than pointers.
    return std::string(WideToNarrow(t));
}

// A program folder, a resource folder and an empty XDG data folder, all temporary.
class FoldersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("XDG_DATA_HOME");
        // Unset and set-but-empty are different states for TearDown to restore, so the flag is
        // kept apart from the text.
        hadData = old != nullptr;
        // The text is copied because the pointer from getenv may become invalid once setenv
        // changes the variable.
        oldData = old ? old : "";
        program = root / "prog";
        resources = root / "res";
        data = root / "data";
        fs::create_directories(program);
        fs::create_directories(resources + "/Default ZozerEruro/TDir0000");
        WriteFileBytes(resources + "/Default ZozerEruro/!Index", {'d'});
        WriteFileBytes(resources + "/Default ZozerEruro/TDir0000/Data0000", {'p'});
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        // The variable and both roots must be in place before SetUpFolders, since the paths that
        // the tests expect are built from them.
        SetProgramFoldersForTests(program.c_str(), resources.c_str());
        SetUpFolders();
        // This only names the place; the folder itself appears when Start runs.
        library = data + "/Tolvereth/ZozerEruro_v5";
    }
    void TearDown() override
    {
        if (hadData)
            setenv("XDG_DATA_HOME", oldData.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        // The variable is restored first, so that this second SetUpFolders no longer works from
        // the scratch folders and later tests do not inherit them.
        SetProgramFoldersForTests(nullptr, nullptr);
        SetUpFolders();
    }

    // Stands for one program start. The marker is written second because it lies inside the
    // library folder, which the first call creates.
    void Start()
    {
        SetUpZozerEruroFolder(false);
        CreateCrashMarker();
    }

    ScratchFolder root;
    std::string program, resources, data, library, oldData;
    bool hadData = false;
};

bool IsFolder(const std::string& p)
{
    // is_directory gives false for a missing path instead of throwing, and it follows links.
    return fs::is_directory(p);
}

} // namespace

TEST_F(FoldersTest, FirstStartBuildsTheLibraryAndASecondCopiesNothing)
{
    Start();
    for (const char* sub : {"", "/Saved", "/PDF", "/Transfers", "/Working Documents"})
        EXPECT_TRUE(IsFolder(library + sub)) << sub;
    // The byte d comes from the default library that SetUp wrote into the resources, which proves
    // where the copy came from.
    EXPECT_EQ(FileBytes(library + "/!Index"), (std::vector<unsigned char>{'d'}));
    EXPECT_TRUE(fs::exists(library + "/TDir0000/Data0000"));
    EXPECT_TRUE(fs::is_regular_file(library + "/crash_check.log"));
    EXPECT_TRUE(fs::is_directory(resources + "/Default ZozerEruro"));   // the default stays

    TCHAR path[kFolderPathUnits];
    GetBackupFilePath(path);
    EXPECT_EQ(Narrow(path), library + "/_BackupFile_");
    GetBackupScorePath(path);
    EXPECT_EQ(Narrow(path), library + "/BackupScore.zxh");
    stateFolderPath(path);
    EXPECT_EQ(Narrow(path), library + "/QuiverelState");

    // A second start finds the index in place and copies nothing.
    WriteFileBytes(library + "/!Index", {'u', 's', 'e', 'r'});
    // Deleting a copied page makes a second copy visible: if the default were copied again,
    // Data0000 would come back and the index would read d.
    fs::remove(library + "/TDir0000/Data0000");
    Start();
    EXPECT_EQ(FileBytes(library + "/!Index"), (std::vector<unsigned char>{'u', 's', 'e', 'r'}));
    EXPECT_FALSE(fs::exists(library + "/TDir0000/Data0000"));

    // With removeFirst the library is built anew.
    SetUpZozerEruroFolder(true);
    EXPECT_EQ(FileBytes(library + "/!Index"), (std::vector<unsigned char>{'d'}));
    // The marker goes with the old folder, and nothing writes a new one here because
    // SetUpZozerEruroFolder is called without CreateCrashMarker.
    EXPECT_FALSE(fs::exists(library + "/crash_check.log"));
}

TEST_F(FoldersTest, ALibraryBesideTheProgramIsMovedAndOneInTheRootStays)
{
    fs::create_directories(program + "/ZozerEruro");
    WriteFileBytes(program + "/ZozerEruro/!Index", {'b'});
    Start();
    EXPECT_EQ(FileBytes(library + "/!Index"), (std::vector<unsigned char>{'b'}));
    EXPECT_FALSE(fs::exists(program + "/ZozerEruro"));

    // Without a library the next start has to look for a source again. The one beside the program
    // is already gone, so the folder under the data root is the one found, and its r shows up in
    // the new index.
    fs::remove_all(library);
    fs::create_directories(data + "/Tolvereth/ZozerEruro");
    WriteFileBytes(data + "/Tolvereth/ZozerEruro/!Index", {'r'});
    Start();
    EXPECT_EQ(FileBytes(library + "/!Index"), (std::vector<unsigned char>{'r'}));
    // Unlike the folder beside the program, this source is copied and left where it is.
    EXPECT_TRUE(fs::exists(data + "/Tolvereth/ZozerEruro/!Index"));
}

TEST_F(FoldersTest, ALibraryWhoseCopyFailedIsKept)
{
    fs::create_directories(program + "/ZozerEruro");
    WriteFileBytes(program + "/ZozerEruro/!Index", {'b'});
    WriteFileBytes(program + "/ZozerEruro/page", {'p'});
    // ASSERT is used because without the pipe the copy would succeed and the checks below would
    // mean nothing.
    ASSERT_EQ(::mkfifo((program + "/ZozerEruro/pipe").c_str(), 0600), 0);   // cannot be copied
    EXPECT_FALSE(SetUpZozerEruroFolder(false));
    EXPECT_TRUE(fs::exists(program + "/ZozerEruro/!Index"));
    // Nothing of the half copy reaches the library: no index that would make it count as whole,
    // and no copy left beside it.
    EXPECT_FALSE(fs::exists(library + "/!Index"));
    EXPECT_FALSE(fs::exists(library + "/page"));
    EXPECT_FALSE(fs::exists(library + ".copy"));

    // Once the copy can be made, the next start makes it.
    fs::remove(program + "/ZozerEruro/pipe");
    EXPECT_TRUE(SetUpZozerEruroFolder(false));
    EXPECT_EQ(FileBytes(library + "/!Index"), (std::vector<unsigned char>{'b'}));
    EXPECT_EQ(FileBytes(library + "/page"), (std::vector<unsigned char>{'p'}));
    EXPECT_TRUE(IsFolder(library + "/Working Documents"));
    // The source is given up only after a complete copy; after the failed attempt above it was
    // still there.
    EXPECT_FALSE(fs::exists(program + "/ZozerEruro"));
}

TEST_F(FoldersTest, APathTooLongForItsBufferComesBackEmpty)
{
    // The name alone fills the whole buffer, so with its terminator it cannot fit, whatever folder
    // is put before it.
    const std::u16string name(kFolderPathUnits, u'n');
    TCHAR path[kFolderPathUnits] = {u'x'};
    struct Case { const char* builder; std::function<void()> build; } cases[] = {
        {"library", [&] { GetLibraryPath(path, name.c_str()); }},
        {"library file", [&] { GetLibraryFilePath(path, name.c_str()); }},
        {"program", [&] { GetProgramPath(path, name.c_str()); }},
        {"resource", [&] { GetResourcePath(path, name.c_str()); }},
        {"project", [&] { GetProjectFilePath(path, name.substr(0, kFolderPathUnits - 10).c_str(), 1); }},
    };
    for (const Case& c : cases) {
        // The mark is set again for each case, so that an empty result must come from this builder
        // and not from the one before.
        path[0] = u'x';
        c.build();
        EXPECT_EQ(path[0], 0) << c.builder;
    }
}

TEST_F(FoldersTest, PathBuilders)
{
    TCHAR path[kFolderPathUnits];
    // A null name gives the folder without a trailing slash; a name that is not null is joined
    // behind one.
    GetLibraryPath(path, nullptr);
    EXPECT_EQ(Narrow(path), library);
    GetLibraryPath(path, u"");
    EXPECT_EQ(Narrow(path), library + "/");
    GetProjectFilePath(path, u"Song", 0);
    EXPECT_EQ(Narrow(path), library + "/Song.vlm");
    // The low byte of 0x101 is 1, which selects the project extension, while 0 above gave the
    // other one.
    GetProjectFilePath(path, u"Song", 0x101);   // only the low byte counts
    EXPECT_EQ(Narrow(path), library + "/Song.zxh");
    TrackDocumentHead record{};
    // Ten bytes are the four letters and the terminator at two bytes each.
    std::memcpy(record.name, u"Tune", 10);
    record.flags = kTrackDocumentIsProject;
    GetProjectFilePathFor(path, &record);
    EXPECT_EQ(Narrow(path), library + "/Tune.zxh");
    GetProgramPath(path, u"x");
    EXPECT_EQ(Narrow(path), program + "/x");
    GetResourcePath(path, u"Sprites");
    EXPECT_EQ(Narrow(path), resources + "/Sprites");
    // This root is kept with its trailing slash, so a name can be appended directly.
    EXPECT_EQ(std::string(ProgramRoot8), program + "/");
}

TEST_F(FoldersTest, PdfPageImagePathCutsTheDocumentName)
{
    TCHAR word[32];
    // The word comes from the message table and its length is not fixed here, so the expected cut
    // is worked out from it.
    lookupMessage(MessageTableReference, "MGS_pg", word, 32);
    std::u16string name(300, u'n');
    TCHAR path[kFolderPathUnits];
    GetPdfPageImagePath(path, name.c_str(), 12);
    // Name and word share 248 units, and the name gives way. With a word of 5 units, 243 of the
    // 300 letters would remain; the page number and extensions follow uncut.
    std::u16string expected = u"PDF/" + name.substr(0, 248 - TCharLength(word)) + word + u"12.pdf.tif";
    TCHAR full[kFolderPathUnits];
    GetLibraryPath(full, expected.c_str());
    EXPECT_EQ(std::u16string(path), std::u16string(full));
}

TEST_F(FoldersTest, RemovalStaysInsideTheProgramsFolders)
{
    Start();
    std::string outside = root / "outside-folder";
    fs::create_directories(outside + "/inner");
    // This file is the witness: it must survive each call aimed outside the library.
    WriteFileBytes(outside + "/inner/keep", {1});

    RemoveFolder(U16(outside).c_str());
    EXPECT_TRUE(fs::exists(outside + "/inner/keep"));
    DeleteFolderContents(U16(outside).c_str());
    EXPECT_TRUE(fs::exists(outside + "/inner/keep"));
    // A way out through ".." is judged where it leads.
    RemoveFolder(U16(library + "/../../../outside-folder").c_str());
    EXPECT_TRUE(fs::exists(outside + "/inner/keep"));

    // A link inside the library is removed itself; what it points at stays.
    fs::create_directory_symlink(outside, library + "/Transfers/link");
    DeleteFolderContents(U16(library + "/Transfers/link").c_str());
    EXPECT_TRUE(fs::exists(outside + "/inner/keep"));
    RemoveFolder(U16(library + "/Transfers/link").c_str());
    // exists follows links, and the target is still there, so false here means that the link
    // itself is gone.
    EXPECT_FALSE(fs::exists(library + "/Transfers/link"));
    EXPECT_TRUE(fs::exists(outside + "/inner/keep"));

    // Short paths are refused whatever they are.
    RemoveFolder(u"/tmp/abcdef");
    DeleteFolderContents(u"/tmp/abcdefghijklmn");

    fs::create_directories(library + "/Transfers/sub/deeper");
    WriteFileBytes(library + "/Transfers/.hidden", {1});
    WriteFileBytes(library + "/Transfers/file", {1});
    DeleteFolderContents(U16(library + "/Transfers").c_str());
    EXPECT_TRUE(IsFolder(library + "/Transfers"));
    // Emptying a folder passes over names that begin with a dot, whereas RemoveFolder below takes
    // the hidden file along with the folder.
    EXPECT_TRUE(fs::exists(library + "/Transfers/.hidden"));
    EXPECT_FALSE(fs::exists(library + "/Transfers/file"));
    EXPECT_FALSE(fs::exists(library + "/Transfers/sub"));
    RemoveFolder(U16(library + "/Transfers").c_str());
    EXPECT_FALSE(fs::exists(library + "/Transfers"));
}

TEST_F(FoldersTest, DeletePageFoldersRemovesThePagesOfEachFolder)
{
    Start();
    fs::create_directories(library + "/TDir0001");
    // The first and last page of a folder are used. The ids show 32 pages to a folder: 0x00 to
    // 0x1f in TDir0000, 0x20 to 0x3f in TDir0001, and 0x40 opens TDir0002.
    for (int page : {0x00, 0x1f})
        WriteFileBytes(library + "/TDir0000/Data00" + (page ? std::string("1f") : std::string("00")), {1});
    for (const char* page : {"Data0020", "Data003f"})
        WriteFileBytes(library + "/TDir0001/" + page, {1});
    fs::create_directories(library + "/TDir0002");
    WriteFileBytes(library + "/TDir0002/Data0040", {1});
    WriteFileBytes(library + "/TDir0002/Other", {1});
    // Names that are no page folder id stay: upper-case digits, five digits, the id 0xffff.
    for (const char* other : {"/TDir00AB", "/TDir00001", "/TDirffff"}) {
        fs::create_directories(library + other);
        WriteFileBytes(library + other + "/Data0000", {1});
    }
    // The argument is not a folder but the beginning of the page folder names, to which the four
    // digits are added.
    DeletePageFolders(U16(library + "/TDir").c_str());
    for (const char* other : {"/TDir00AB", "/TDir00001", "/TDirffff"})
        EXPECT_TRUE(fs::exists(library + other + "/Data0000")) << other;
    EXPECT_FALSE(fs::exists(library + "/TDir0000"));
    EXPECT_FALSE(fs::exists(library + "/TDir0001"));
    EXPECT_FALSE(fs::exists(library + "/TDir0002/Data0040"));
    EXPECT_TRUE(fs::exists(library + "/TDir0002/Other"));   // the folder stays with its other file
}

TEST(Folders, SplitPath)
{
    // Only a dot behind the last slash starts an extension, and the last such dot counts. The
    // folder keeps its closing slash and the extension its dot.
    struct {
        const char16_t *path, *folder, *name, *extension;
    } cases[] = {
        {u"/a/b/song.old.opt", u"/a/b/", u"song.old", u".opt"},
        {u"/a.b/song", u"/a.b/", u"song", u""},
        {u"song.opt", u"", u"song", u".opt"},
        {u"/a/", u"/a/", u"", u""},
    };
    for (auto& c : cases) {
        // The x shows that drive is really written as empty and not just left alone.
        TCHAR drive[256] = {u'x'}, folder[256], name[256], extension[256];
        SplitPath(c.path, drive, folder, name, extension);
        EXPECT_EQ(drive[0], 0);
        EXPECT_EQ(std::u16string(folder), c.folder);
        EXPECT_EQ(std::u16string(name), c.name);
        EXPECT_EQ(std::u16string(extension), c.extension);
    }
    std::u16string longName(400, u'z');
    TCHAR name[256];
    // Parts passed as null are skipped. The 400 letters are cut to 255, which leaves room for the
    // terminator in 256 units.
    SplitPath(longName.c_str(), nullptr, nullptr, name, nullptr);
    EXPECT_EQ(TCharLength(name), 255u);
}

TEST_F(FoldersTest, FolderOperations)
{
    std::string made = root / "made";
    EXPECT_EQ(CreateFolder(U16(made).c_str()), 0);
    EXPECT_EQ(CreateFolder(U16(made).c_str()), -1);
    // Missing parents are not created on the way; the call fails instead.
    EXPECT_EQ(File_MakeDir(U16(root / "no/such/parent").c_str()), -1);
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::others_write, fs::perms::none);

    fs::create_directories(made + "/sub");
    WriteFileBytes(made + "/file", {1});
    WriteFileBytes(made + "/.dot", {1});
    void* handle = nullptr;
    TCHAR name[kFolderPathUnits];
    bool isFolder = false;
    // A map sorts the names, so the order in which the file system lists them does not matter.
    std::map<std::string, bool> seen;
    // The handle carries the listing from call to call. It must start as null, and it is null
    // again after the last entry, so it can serve the next listing.
    while (File_ListDirectory(U16(made).c_str(), &handle, name, &isFolder))
        seen[Narrow(name)] = isFolder;
    EXPECT_EQ(handle, nullptr);
    // The entry .dot is missing because the listing leaves hidden names out.
    EXPECT_EQ(seen, (std::map<std::string, bool>{{"file", false}, {"sub", true}}));
    EXPECT_FALSE(File_ListDirectory(U16(root / "absent").c_str(), &handle, name, &isFolder));

    EXPECT_TRUE(CopyFolder(U16(made).c_str(), U16(root / "copy").c_str()));
    EXPECT_TRUE(fs::exists(root / "copy/file"));
    EXPECT_TRUE(IsFolder(root / "copy/sub"));
    EXPECT_FALSE(CopyFolder(U16(root / "absent").c_str(), U16(root / "copy").c_str()));

    EXPECT_GT(GetFreeDiskSpace(U16(root.path()).c_str()), 0);
    EXPECT_EQ(GetFreeDiskSpace(U16(root / "absent/deeper").c_str()), -1);   // reported, not plenty

    int64_t stamp = GetFileModificationStamp(U16(made + "/file").c_str());
    // The division drops the last ten decimal digits. A stamp such as 20300102030405 leaves 2030,
    // while plain seconds since 1970 would leave 0.
    EXPECT_GT(stamp / 10000000000LL, 2000);
    EXPECT_EQ(GetFileModificationStamp(U16(root / "absent").c_str()), 0);
}

TEST_F(FoldersTest, SpriteFileIsLoadedBehindItsLength)
{
    EXPECT_FALSE(LoadSpriteFile());
    WriteFileBytes(resources + "/Sprites", {9, 8, 7});
    ASSERT_TRUE(LoadSpriteFile());
    auto* bytes = static_cast<unsigned char*>(SpriteBlock);
    EXPECT_EQ(Block_Size(SpriteBlock), 7);
    // The block starts with the file's length as four bytes, lowest first, so three bytes of
    // content make a block of 7.
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 7), (std::vector<unsigned char>{3, 0, 0, 0, 9, 8, 7}));
    // The loaded block stays allocated until somebody frees it, which falls to the test here.
    Block_Free(SpriteBlock);
}

TEST(Folders, StandardFolders)
{
    TCHAR out[kFolderPathUnits];
    GetExecutableFolder(kFolderPathUnits, out);
    EXPECT_TRUE(fs::exists(Narrow(out) + "/test_platform"));
    // A short buffer gets a cut path, three units and the terminator, unlike the library path
    // builders, which give back an empty one.
    GetExecutableFolder(4, out);
    EXPECT_EQ(TCharLength(out), 3u);
    EXPECT_TRUE(GetTempFolder(out));
    EXPECT_EQ(out[0], u'/');
    EXPECT_TRUE(GetApplicationSupportFolder(out));
    EXPECT_EQ(out[0], u'/');
}
