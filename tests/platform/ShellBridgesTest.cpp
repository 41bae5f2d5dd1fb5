#include "platform/ShellBridges.h"

#include "FakeWindowSystem.h"
#include "platform/WindowLayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// ---- OpenURLOrPath --------------------------------------------------------------------------

std::vector<std::string> Opened;
// Answers true, as an opener that succeeded, and starts no browser.
bool RecordingOpener(const std::string& url)
{
    Opened.push_back(url);
    return true;
}

struct UrlCase {
    const char16_t* text;
    const char* opened;  // null: nothing is opened
};

class OpenUrlOrPath : public ::testing::TestWithParam<UrlCase> {
protected:
    void SetUp() override
    {
        Opened.clear();
        SetUrlOpener(RecordingOpener);
    }
    void TearDown() override { ResetShellHooks(); }
};

// Runs once for each case: the text goes through OpenURLOrPath, and the recorder shows the address
// that came out, or that none was opened.
TEST_P(OpenUrlOrPath, EscapesAndRoutes)
{
    OpenURLOrPath(GetParam().text);
    if (!GetParam().opened) {
        EXPECT_TRUE(Opened.empty());
        return;
    }
    ASSERT_EQ(Opened.size(), 1u);
    EXPECT_EQ(Opened[0], GetParam().opened);
}

// Blanks become %20 in addresses and paths alike. A question mark in an address stays, as it
// begins the query, but the # of a path becomes %23, or the rest of the name would be taken for a
// fragment. Other characters are escaped byte by byte in UTF-8, so Ü gives %C3%9C. An empty text
// opens nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenUrlOrPath,
    ::testing::Values(UrlCase{u"http://example.org/the blank in a b.html", "http://example.org/the%20blank%20in%20a%20b.html"},
                      UrlCase{u"https://example.org/help?page=1", "https://example.org/help?page=1"},
                      UrlCase{u"file:///usr/share/doc/a b.html", "file:///usr/share/doc/a%20b.html"},
                      UrlCase{u"/Applications/Help/index.html", "file:///Applications/Help/index.html"},
                      // A path is a path, whatever characters it holds.
                      UrlCase{u"/tmp/a b;$(x)#1.html", "file:///tmp/a%20b;$(x)%231.html"},
                      UrlCase{u"/Musik/Ü.pdf", "file:///Musik/%C3%9C.pdf"},
                      UrlCase{u"", nullptr}));

// Uses the parameterised fixture for its recorder alone; there is no parameter here, so GetParam
// must not be called.
TEST_F(OpenUrlOrPath, OnlyTheThreePrefixesMakeAnAddress)
{
    OpenURLOrPath(u"mailto:someone@example.org");
    ASSERT_EQ(Opened.size(), 1u);
    // The text is taken for a relative path and made absolute. What stands between the prefix and
    // the name depends on the working directory, so the two are checked separately.
    EXPECT_EQ(Opened[0].rfind("file:///", 0), 0u) << Opened[0];
    EXPECT_NE(Opened[0].find("/mailto:someone@example.org"), std::string::npos) << Opened[0];
}

// ---- SaveWindowDocument ---------------------------------------------------------------------

struct SaveRecord {
    // The page count and the paths are what the hooks report to the code under test; calls
    // collects in order what that code asks for in return.
    int pages = 0;
    std::u16string scorePath, imagePath, projectPath;
    std::vector<std::string> calls;
};
SaveRecord Record;

// Cuts each character to one byte, which is enough for the ASCII paths of the cases.
std::string Narrow(const TCHAR* t) { return std::string(t, t + TCharLength(t)); }

// The path hooks hand out pointers into Record, so its strings must not be changed while
// SaveWindowDocument runs.
ShellHooks RecordingHooks()
{
    ShellHooks h;
    h.scorePageCount = [] { return int32_t(Record.pages); };
    h.currentScorePath = [] { return static_cast<const TCHAR*>(Record.scorePath.c_str()); };
    h.currentPageImagePath = [] { return static_cast<const TCHAR*>(Record.imagePath.c_str()); };
    h.currentProjectPath = [] { return static_cast<const TCHAR*>(Record.projectPath.c_str()); };
    h.writeScoreFile = [](const TCHAR* p) { Record.calls.push_back("score " + Narrow(p)); };
    h.saveImageAs = [](const TCHAR* p) { Record.calls.push_back("image " + Narrow(p)); };
    h.saveProjectAs = [](const TCHAR* p) { Record.calls.push_back("project " + Narrow(p)); };
    h.setSaveFilter = [](int32_t k) { Record.calls.push_back("filter " + std::to_string(k)); };
    h.runSavePanel = [](int32_t tag, int32_t track, bool exporting) {
        Record.calls.push_back("panel " + std::to_string(tag) + " " + std::to_string(track) + (exporting ? " export" : ""));
    };
    return h;
}

struct SaveCase {
    const char* name;
    int32_t tag;
    int pages;
    const char16_t* scorePath;
    const char16_t* imagePath;
    const char16_t* projectPath;
    bool result;
    std::vector<std::string> calls;
};
void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class SaveDocument : public ::testing::TestWithParam<SaveCase> {
protected:
    void TearDown() override { ResetShellHooks(); }
};

TEST_P(SaveDocument, DispatchesByWindowTag)
{
    const SaveCase& c = GetParam();
    // Starts from an empty record, so that no call of the previous case remains in the list to be
    // compared.
    Record = SaveRecord();
    Record.pages = c.pages;
    Record.scorePath = c.scorePath;
    Record.imagePath = c.imagePath;
    Record.projectPath = c.projectPath;
    InstallShellHooks(RecordingHooks());
    EXPECT_EQ(SaveWindowDocument(c.tag), c.result);
    EXPECT_EQ(Record.calls, c.calls);
}

// The tag chooses what is saved, and only that document's own path counts: a page image without a
// path goes to the panel even though the score has one. A score without pages is not saved and
// answers false. For an unnamed score the filter is set before the panel opens, and the order of
// the calls is compared. An unknown tag goes to the panel whatever paths exist.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveDocument,
    ::testing::Values(
        SaveCase{"EmptyScore", 23806, 0, u"/s.opt", u"", u"", false, {}},
        SaveCase{"NamedScore", 23806, 2, u"/s.opt", u"", u"", true, {"score /s.opt"}},
        SaveCase{"UnnamedScore", 23806, 2, u"", u"", u"", true, {"filter 1", "panel 23806 -1"}},
        SaveCase{"PageImage", 23906, 0, u"", u"/p.tif", u"", true, {"image /p.tif"}},
        SaveCase{"PageImageWithoutPath", 23906, 3, u"/s.opt", u"", u"", true, {"panel 23906 -1"}},
        SaveCase{"Project", 26206, 0, u"", u"", u"/h.zxh", true, {"project /h.zxh"}},
        SaveCase{"ProjectWithoutPath", 26206, 0, u"", u"", u"", true, {"panel 26206 -1"}},
        SaveCase{"OtherTag", 12345, 5, u"/s.opt", u"/p.tif", u"/h.zxh", true, {"panel 12345 -1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- promptForText --------------------------------------------------------------------------

struct PromptSeen {
    std::u16string title, answer, extra;
    bool extraGiven = false, callbackGiven = false, nestedRefused = false;
    const char16_t* reply = nullptr;  // null: cancel
};
PromptSeen Seen;

// Plays the user: it notes what the prompt was given, then cancels or types the reply. The answer
// buffer works both ways, holding the default on entry and the typed text on return.
bool StandInPrompt(const TCHAR* title, TCHAR* answer, int32_t capacity, const TCHAR* extra, PromptCallback cb)
{
    Seen.title = title;
    Seen.answer = answer;
    Seen.extraGiven = extra != nullptr;
    Seen.callbackGiven = cb != nullptr;
    // Asks for a second prompt while the first is still open. It has to be refused with null; if
    // it were let through, it would come back into this function.
    Seen.nestedRefused = promptForText(u"again", u"", nullptr, nullptr) == nullptr;
    if (!Seen.reply)
        return false;
    std::u16string r = Seen.reply;
    // The capacity includes the terminator, so the longest reply is one shorter.
    r.resize(std::min<size_t>(r.size(), size_t(capacity - 1)));
    std::copy(r.begin(), r.end(), answer);
    answer[r.size()] = 0;
    return true;
}

class PromptForText : public ::testing::Test {
protected:
    void SetUp() override
    {
        Seen = PromptSeen();
        ShellHooks h;
        h.runTextPrompt = StandInPrompt;
        InstallShellHooks(h);
    }
    void TearDown() override { ResetShellHooks(); }
};

void Callback() {}

TEST_F(PromptForText, ConfirmedAnswerAndRefusedSecondPrompt)
{
    Seen.reply = u"Allegro";
    TCHAR* answer = promptForText(u"Tempo", u"Andante", u"More…", Callback);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(std::u16string(answer), u"Allegro");
    EXPECT_EQ(Seen.title, u"Tempo");
    EXPECT_EQ(Seen.answer, u"Andante");  // pre-filled with the default
    EXPECT_TRUE(Seen.extraGiven);
    EXPECT_TRUE(Seen.callbackGiven);
    EXPECT_TRUE(Seen.nestedRefused);
    // The busy flag is cleared again afterwards.
    EXPECT_NE(promptForText(u"Tempo", nullptr, nullptr, nullptr), nullptr);
}

// A button without an action, or an action without a button, is of no use: if one of the two is
// missing, the prompt gets neither. A missing default arrives as an empty answer.
TEST_F(PromptForText, ExtraButtonNeedsBothTextAndCallback)
{
    Seen.reply = u"x";
    promptForText(u"t", nullptr, u"Extra", nullptr);
    EXPECT_FALSE(Seen.extraGiven);
    EXPECT_FALSE(Seen.callbackGiven);
    EXPECT_EQ(Seen.answer, u"");
    promptForText(u"t", nullptr, nullptr, Callback);
    EXPECT_FALSE(Seen.extraGiven);
    EXPECT_FALSE(Seen.callbackGiven);
}

// The title and the default are both cut from 400 to 255 characters before the prompt sees them.
TEST_F(PromptForText, CancelAnswersNullAndLongTextsAreCut)
{
    Seen.reply = nullptr;
    std::u16string longTitle(400, u'a');
    EXPECT_EQ(promptForText(longTitle.c_str(), longTitle.c_str(), nullptr, nullptr), nullptr);
    EXPECT_EQ(Seen.title.size(), 255u);
    EXPECT_EQ(Seen.answer.size(), 255u);
}

TEST(ShellBridges, FunctionBarDefaultIsRegisteredFalse)
{
    ResetShellHooks();
    // Begins as true, so that the false afterwards must have been written by the call.
    bool registered = true;
    FunctionBarDefault(&registered);
    EXPECT_FALSE(registered);
    RegisterFunctionBarDefault();
    // The value is false before and after the registration; the flag alone tells a registered
    // false from a missing one.
    EXPECT_FALSE(FunctionBarDefault(&registered));
    EXPECT_TRUE(registered);
    ResetShellHooks();
}

TEST(ShellBridges, CentreDialogPlacesAcrossTheMiddleAndAThirdDown)
{
    FakeWindowSystem fake;
    InstallWindowSystem(&fake);
    // The box is top, left, bottom, right: a screen 975 high and 1600 wide that begins 25 down.
    // For the dialog of 400 by 200 this gives left = 600 and top = 25 + 769 / 3 = 281, in whole
    // numbers.
    fake.screen = WindowBox{25, 0, 1000, 1600};
    window_handle dialog = fake.Add(DocumentWindowKind::Output, WindowBox{300, 300, 500, 700});
    centreDialog(dialog);
    const WindowBox& box = fake.W(dialog).box;
    EXPECT_EQ(box.left, (1600 - 400) / 2);
    EXPECT_EQ(box.top, 25 + (975 - 200 - 6) / 3);
    EXPECT_EQ(box.Width(), 400);
    EXPECT_EQ(box.Height(), 200);
    EXPECT_FALSE(fake.W(dialog).key);
    // The fake lives on the stack, so it must be taken out before the function ends, or the window
    // layer would keep a pointer to a dead object.
    InstallWindowSystem(nullptr);
}

// ---- the notation program -------------------------------------------------------------------

struct ExecCase {
    const char* exec;
    std::vector<std::string> args;
};
void PrintTo(const ExecCase& c, std::ostream* os) { *os << c.exec; }

class DesktopExec : public ::testing::TestWithParam<ExecCase> {};

// The path holds a blank and a semicolon on purpose: it has to arrive as a single argument,
// without being split or quoted.
TEST_P(DesktopExec, BuildsAnArgumentList)
{
    EXPECT_EQ(DesktopExecArguments(GetParam().exec, "/tmp/my score;rm.xml"), GetParam().args);
}

// %f and %F become the path, %U a file address with the blank escaped, and %% a percent sign; %i,
// %c and %k are dropped. Quotes hold an argument together, and a backslash inside them frees the
// next character. Without a file code the path is added at the end. An unbalanced quote or an
// empty line gives an empty list, so there is nothing to start.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopExec,
    ::testing::Values(
        ExecCase{"sibelius %f", {"sibelius", "/tmp/my score;rm.xml"}},
        ExecCase{"/opt/Sibelius/bin/sib --open %F", {"/opt/Sibelius/bin/sib", "--open", "/tmp/my score;rm.xml"}},
        ExecCase{"sib %U", {"sib", "file:///tmp/my%20score;rm.xml"}},
        ExecCase{"\"/opt/My Apps/sib\" -x \"a \\\"q\\\" \\$HOME\" %f", {"/opt/My Apps/sib", "-x", "a \"q\" $HOME", "/tmp/my score;rm.xml"}},
        ExecCase{"sib %i %c %k 100%%", {"sib", "100%", "/tmp/my score;rm.xml"}},
        ExecCase{"sib", {"sib", "/tmp/my score;rm.xml"}},
        ExecCase{"sib \"unbalanced %f", {}},
        ExecCase{"", {}}));

class TempFolder {
public:
    TempFolder()
    {
        char pattern[] = "/tmp/vt-shell-XXXXXX";
        // mkdtemp replaces the X characters in the array itself and returns a pointer to it; path
        // keeps its own copy.
        path = mkdtemp(pattern);
    }
    ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

class Sibelius : public ::testing::Test {
protected:
    // Points the search at two new, empty folders, so that programs installed on the machine
    // running the tests cannot change the results. An empty optional records that a variable was
    // not set, which is different from being set to nothing.
    void SetUp() override
    {
        for (const char* v : {"XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
            const char* old = std::getenv(v);
            saved.push_back(old ? std::optional<std::string>(old) : std::nullopt);
        }
        setenv("XDG_DATA_HOME", (home.path).c_str(), 1);
        setenv("XDG_DATA_DIRS", (system.path).c_str(), 1);
        mkdir((home.path + "/applications").c_str(), 0700);
        mkdir((system.path + "/applications").c_str(), 0700);
    }
    void TearDown() override
    {
        // Must name the variables in the same order as SetUp, since the saved values are found by
        // their position.
        const char* vars[] = {"XDG_DATA_HOME", "XDG_DATA_DIRS"};
        for (int i = 0; i < 2; ++i) {
            if (saved[size_t(i)])
                setenv(vars[i], saved[size_t(i)]->c_str(), 1);
            else
                unsetenv(vars[i]);
        }
        ResetShellHooks();
    }
    // Writes a desktop entry and returns its path. The German name and the action named Sibelius
    // are decoys: neither is the entry's own name, so neither may lead to a match. The extra lines
    // stand before the action group, as keys after its heading would belong to the action.
    std::string Entry(const TempFolder& root, const std::string& file, const std::string& name,
                      const std::string& exec = "sibelius %f", const std::string& extra = "")
    {
        std::string path = root.path + "/applications/" + file;
        // The stream is a temporary, so the file is closed and complete at the end of this
        // statement, before any search reads it.
        std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=" << name << "\nName[de]=Anders\nExec=" << exec
                            << "\n" << extra << "[Desktop Action New]\nName=Sibelius\n";
        return path;
    }
    TempFolder home, system;
    std::vector<std::optional<std::string>> saved;
};

TEST_F(Sibelius, NoneInstalledAnswersFalse)
{
    // The decoy action in this entry is named Sibelius too, so the test also shows that action
    // names are not searched.
    Entry(system, "other.desktop", "Some Other Program");
    int versionSet = 0;
    static int* seen;
    seen = &versionSet;
    ShellHooks h;
    h.setScoreFileVersion = [](int32_t version, int32_t older) { *seen = version * 10 + older; };
    InstallShellHooks(h);
    EXPECT_FALSE(SibeliusAvailable());
    // The hook packs its two arguments into one number: version 5 and older 0 give 5 × 10 + 0 =
    // 50.
    EXPECT_EQ(versionSet, 50);
    EXPECT_TRUE(SibeliusApplicationPath().empty());
    EXPECT_FALSE(OpenInSibelius(u"/tmp/score.xml"));
}

TEST_F(Sibelius, OnlySibelius6IsFound)
{
    Entry(system, "avid-sibelius6.desktop", "Sibelius 6");
    std::string six = Entry(system, "zz.desktop", "Sibelius 5", "sib5 %f", "Hidden=true\n");
    EXPECT_TRUE(DetectSibelius());
    EXPECT_EQ(SibeliusApplicationPath(), system.path + "/applications/avid-sibelius6.desktop");
}

TEST_F(Sibelius, TheFirstNameWinsAndTheUserFolderHidesTheSystemOne)
{
    Entry(system, "sib7.desktop", "Sibelius 7");
    // Both entries are present, and the plain name is preferred to Sibelius 7. Once the user's
    // hidden entry covers this one, the search falls back to sib7.desktop.
    std::string plain = Entry(system, "sib.desktop", "Sibelius");
    EXPECT_TRUE(DetectSibelius());
    EXPECT_EQ(SibeliusApplicationPath(), plain);
    // The user's own entry of the same id, marked hidden, takes the system one away.
    Entry(home, "sib.desktop", "Sibelius", "sib %f", "Hidden=true\n");
    EXPECT_TRUE(DetectSibelius());
    EXPECT_EQ(SibeliusApplicationPath(), system.path + "/applications/sib7.desktop");
    // An entry whose TryExec program is missing does not count.
    Entry(home, "sib7.desktop", "Sibelius 7", "sib %f", "TryExec=/nonexistent/vt/sibelius\n");
    EXPECT_FALSE(DetectSibelius());
    EXPECT_TRUE(SibeliusApplicationPath().empty());
}

TEST_F(Sibelius, TheFileIsHandedOverAsOneArgumentWithoutAShell)
{
    TempFolder work;
    // Were the name given to a shell, it would make a file "injected" instead.
    std::string target = work.path + "/new score; touch injected $(touch injected).xml";
    // touch takes the place of the notation program: it creates a file with exactly the name it
    // receives, so the argument can be checked on the disc.
    Entry(system, "sib.desktop", "Sibelius", "/usr/bin/touch %f");
    ASSERT_TRUE(DetectSibelius());
    std::u16string wide(target.begin(), target.end());
    ASSERT_TRUE(OpenInSibelius(wide.c_str()));
    struct stat st;
    // The program may still be starting when OpenInSibelius returns, so the file is awaited for up
    // to 200 × 50 ms, ten seconds, and the loop ends as soon as it appears.
    for (int i = 0; i < 200 && stat(target.c_str(), &st) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(stat(target.c_str(), &st), 0);
    // The name is relative because a command run from the file name would have created it in the
    // working directory.
    EXPECT_NE(stat("injected", &st), 0);
}

} // namespace
