/*
 * Links the core to the desktop: it opens addresses and files, passes saving, panels and the text
 * prompt to installed hooks, places dialogs, and finds and starts the notation program. The hooks,
 * the opener, the prompt texts and the path of the program found share one ShellState; the
 * progress hooks are kept apart. A hook that is not installed is skipped. DetectSibelius, directly
 * or through SibeliusAvailable, has to find a desktop entry before OpenInSibelius can start
 * anything, since the latter works from the stored path.
 */
#include "platform/ShellBridges.h"

#include "platform/WindowLayer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace {

constexpr int32_t kPromptCapacity = 256;

bool DesktopUrlOpener(const std::string& encodedUrl)
{
    // The address arrives percent-encoded, so it is parsed as such; treating it as plain text
    // could encode its percent signs again.
    return QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(encodedUrl)));
}

struct ShellState {
    ShellHooks hooks;
    UrlOpener opener = DesktopUrlOpener;
    bool promptShowing = false;
    // The prompt texts live in the state and not on the stack because promptForText returns a
    // pointer into promptAnswer.
    TCHAR promptTitle[kPromptCapacity] = {};
    TCHAR promptExtra[kPromptCapacity] = {};
    TCHAR promptAnswer[kPromptCapacity] = {};
    bool functionBarRegistered = false;
    bool functionBarDefault = false;
    std::string sibeliusPath;
};

ShellState& State()
{
    // Built at the first call, so it is ready even for a caller that runs during static
    // initialisation.
    static ShellState state;
    return state;
}

// Copies at most capacity - 1 units and terminates; a null source gives an empty text.
void CopyText(TCHAR* destination, const TCHAR* source, int32_t capacity)
{
    int32_t n = 0;
    if (source)
        for (; n < capacity - 1 && source[n]; ++n)
            destination[n] = source[n];
    destination[n] = 0;
}

bool IsEmpty(const TCHAR* text) { return !text || !*text; }

// ---- desktop entries ------------------------------------------------------------------------

struct DesktopEntry {
    std::string path;
    std::map<std::string, std::string> keys;  // of the [Desktop Entry] group, unlocalised
};

// Resolves the escapes of a desktop-entry value in one pass: "a\sb" becomes "a b". An unknown
// escape keeps its backslash, and so does a backslash at the very end.
std::string Unescape(const std::string& value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        char c = value[++i];
        switch (c) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default: out += '\\'; out += c; break;  // left for the Exec quoting rules
        }
    }
    return out;
}

std::string Trim(const std::string& s)
{
    // The carriage return counts as blank, so files with CRLF line ends give the same keys and
    // values.
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return std::string();
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// False means only that the file could not be opened. A file without the main group gives true
// with no keys, and the callers sort it out by its missing Type or Exec.
bool ReadDesktopEntry(const std::string& path, DesktopEntry* entry)
{
    std::ifstream in(path);
    if (!in)
        return false;
    entry->path = path;
    entry->keys.clear();
    std::string line;
    bool inMainGroup = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // Any other group header switches reading off again, so keys of additional actions do
            // not mix with the main ones.
            inMainGroup = Trim(line) == "[Desktop Entry]";
            continue;
        }
        size_t eq = line.find('=');
        if (!inMainGroup || eq == std::string::npos)
            continue;
        std::string key = Trim(line.substr(0, eq));
        // Skips localised keys such as "Name[de]", so that names are compared in their plain form,
        // and keeps the first of any repeated key.
        if (key.find('[') != std::string::npos || entry->keys.count(key))
            continue;
        // Trimmed before unescaping, so a blank written as "\s" at either end survives.
        entry->keys[key] = Unescape(Trim(line.substr(eq + 1)));
    }
    return true;
}

// A missing key and an empty one look the same to callers.
std::string Key(const DesktopEntry& e, const char* key)
{
    auto it = e.keys.find(key);
    return it == e.keys.end() ? std::string() : it->second;
}

bool IsExecutable(const std::string& program)
{
    if (program.empty())
        return false;
    // A name with a slash is tested as a path as it stands; any other is looked for in the PATH
    // folders.
    if (program.find('/') != std::string::npos)
        return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // The last folder sets start to one past the size, which ends the loop even when the list has
    // no closing colon. Empty parts are passed over.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// The application folders in order of precedence.
std::vector<std::string> ApplicationFolders()
{
    std::vector<std::string> folders;
    const char* home = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored and the folder under HOME is used in its place.
    if (home && *home == '/')
        folders.push_back(std::string(home) + "/applications");
    else if (const char* user = std::getenv("HOME"))
        folders.push_back(std::string(user) + "/.local/share/applications");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = (dirs && *dirs) ? dirs : "/usr/local/share/:/usr/share/";
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string dir = list.substr(start, end - start);
        // Relative folders are dropped here too, so the result does not depend on the current
        // directory.
        if (!dir.empty() && dir[0] == '/')
            folders.push_back(dir + "/applications");
        start = end + 1;
    }
    return folders;
}

// Every usable application entry, the first of each desktop file id winning.
std::vector<DesktopEntry> InstalledApplications()
{
    namespace fs = std::filesystem;
    std::vector<DesktopEntry> apps;
    std::map<std::string, bool> seenIds;
    for (const std::string& folder : ApplicationFolders()) {
        std::error_code ec;
        std::vector<fs::path> files;
        // The error code keeps a missing or unreadable folder from throwing; the walk just ends
        // and the next folder follows.
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".desktop")
                files.push_back(it->path());
        // Directory order is unspecified, so sorting makes the choice between equal ids
        // repeatable.
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            // The id is the path below the folder with dashes for slashes: "kde/app.desktop"
            // becomes "kde-app.desktop".
            std::string id = fs::relative(file, folder, ec).string();
            std::replace(id.begin(), id.end(), '/', '-');
            if (seenIds.count(id))
                continue;
            // Marked before the entry is checked, so a hidden or unusable entry in an earlier
            // folder also hides the same id in later ones.
            seenIds[id] = true;
            DesktopEntry entry;
            if (!ReadDesktopEntry(file.string(), &entry))
                continue;
            if (Key(entry, "Type") != "Application" || Key(entry, "Hidden") == "true")
                continue;
            // TryExec names a program that must be present; an entry left behind without its
            // program is passed over.
            std::string tryExec = Key(entry, "TryExec");
            if (!tryExec.empty() && !IsExecutable(tryExec))
                continue;
            apps.push_back(entry);
        }
    }
    return apps;
}

// In order of preference: DetectSibelius takes the first of these names that is installed.
const char* const kSibeliusNames[] = {"Sibelius", "Sibelius 7.5", "Sibelius 7", "Sibelius 6", "Sibelius 5", "Sibelius 4"};

} // namespace

// ---- addresses ------------------------------------------------------------------------------

UrlOpener SetUrlOpener(UrlOpener opener)
{
    // The previous opener is returned so that a caller can put it back. A null argument selects
    // the desktop's own opener.
    UrlOpener previous = State().opener;
    State().opener = opener ? opener : DesktopUrlOpener;
    return previous;
}

void OpenURLOrPath(const TCHAR* text)
{
    if (IsEmpty(text))
        return;
    QString s = QString::fromUtf16(text);
    QUrl url;
    // Only these three prefixes, in lower case, count as addresses; any other text is taken as a
    // file path.
    if (s.startsWith(QLatin1String("https:")) || s.startsWith(QLatin1String("http:")) ||
        s.startsWith(QLatin1String("file:"))) {
        // Spaces are encoded before parsing, so "file:/a b" becomes "file:/a%20b".
        s.replace(QLatin1Char(' '), QLatin1String("%20"));
        url = QUrl(s, QUrl::TolerantMode);
    } else {
        // A relative path is resolved against the current directory first, as a file address needs
        // an absolute one.
        url = QUrl::fromLocalFile(QFileInfo(s).absoluteFilePath());
    }
    if (url.isValid())
        State().opener(url.toEncoded().toStdString());
}

// ---- documents, panels, prompt --------------------------------------------------------------

void InstallShellHooks(const ShellHooks& hooks) { State().hooks = hooks; }
// Replaces the prompt hook alone. A later InstallShellHooks overwrites it with whatever its own
// set holds.
void InstallTextPromptHook(decltype(ShellHooks::runTextPrompt) prompt) { State().hooks.runTextPrompt = prompt; }

// Restores the start values, except for the prompt texts, which the next prompt overwrites, and
// the progress hooks, which are kept elsewhere.
void ResetShellHooks()
{
    ShellState& s = State();
    s.hooks = ShellHooks();
    s.opener = DesktopUrlOpener;
    s.promptShowing = false;
    s.functionBarRegistered = false;
    s.functionBarDefault = false;
    s.sibeliusPath.clear();
}

// A document that already has a path is saved there without asking; otherwise the save panel is
// run. False comes only from an output window without score pages. True does not tell whether a
// file was written.
bool SaveWindowDocument(int32_t tag)
{
    const ShellHooks& h = State().hooks;
    if (tag == ScannedWindowTag) {
        const TCHAR* path = h.currentPageImagePath ? h.currentPageImagePath() : nullptr;
        if (!IsEmpty(path)) {
            if (h.saveImageAs)
                h.saveImageAs(path);
            return true;
        }
    } else if (tag == OutputWindowTag) {
        if (!h.scorePageCount || h.scorePageCount() == 0)
            return false;
        const TCHAR* path = h.currentScorePath ? h.currentScorePath() : nullptr;
        if (!IsEmpty(path)) {
            if (h.writeScoreFile)
                h.writeScoreFile(path);
            return true;
        }
        if (h.setSaveFilter)
            h.setSaveFilter(1);
    } else if (tag == HandwritingWindowTag) {
        const TCHAR* path = h.currentProjectPath ? h.currentProjectPath() : nullptr;
        if (!IsEmpty(path)) {
            if (h.saveProjectAs)
                h.saveProjectAs(path);
            return true;
        }
    }
    // Reached by documents without a path and by tags not handled above.
    RunSavePanel(tag, -1, false);
    return true;
}

void RunSavePanel(int32_t tag, int32_t track, bool exporting)
{
    if (State().hooks.runSavePanel)
        State().hooks.runSavePanel(tag, track, exporting);
}

void RunOpenPanel(int32_t kind, const TCHAR* defaultFolder)
{
    if (State().hooks.runOpenPanel)
        State().hooks.runOpenPanel(kind, defaultFolder);
}

// Only one prompt runs at a time: a call made while the hook is still showing one gets null. The
// returned text lies in the shared state and lasts until the next prompt overwrites it, so callers
// that need it longer must copy it.
TCHAR* promptForText(const TCHAR* title, const TCHAR* defaultText, const TCHAR* extraText,
                     PromptCallback callback)
{
    ShellState& s = State();
    if (s.promptShowing)
        return nullptr;
    s.promptShowing = true;
    CopyText(s.promptTitle, title, kPromptCapacity);
    CopyText(s.promptAnswer, defaultText, kPromptCapacity);
    // The extra button needs both its text and its callback; if either is missing, the hook gets
    // null for both.
    bool withExtra = !IsEmpty(extraText) && callback;
    CopyText(s.promptExtra, withExtra ? extraText : nullptr, kPromptCapacity);
    bool confirmed = s.hooks.runTextPrompt &&
                     s.hooks.runTextPrompt(s.promptTitle, s.promptAnswer, kPromptCapacity,
                                           withExtra ? s.promptExtra : nullptr, withExtra ? callback : nullptr);
    // The hook writes into the buffer directly, so the last unit is set to zero in case it filled
    // all 256.
    s.promptAnswer[kPromptCapacity - 1] = 0;
    s.promptShowing = false;
    return confirmed ? s.promptAnswer : nullptr;
}

namespace {
// Not part of ShellState, so ResetShellHooks leaves these installed.
ProgressHooks progressHooks;
}
void InstallProgressHooks(const ProgressHooks& hooks) { progressHooks = hooks; }
void setProgressText(const TCHAR* text)
{
    if (progressHooks.text) progressHooks.text(text);
}
void setProgressPercent(int32_t percent)
{
    if (progressHooks.percent) progressHooks.percent(percent);
}
void endProgress()
{
    if (progressHooks.end) progressHooks.end();
}

void SystemBeep()
{
    if (State().hooks.systemBeep)
        State().hooks.systemBeep();
}

void CentredDialogPlace(int areaLeft, int areaTop, int areaWidth, int areaHeight, int width, int height, int& left,
                        int& top)
{
    constexpr int kFrame = 6;
    left = areaLeft + (areaWidth - width) / 2;
    // Places the dialog above the middle, with a third of the free height over it. In an area of
    // 1000 by 806 at 0, 0, a dialog of 400 by 200 goes to left 300 and top 200. A dialog larger
    // than the area gets a position before the area's edge.
    top = areaTop + (areaHeight - height - kFrame) / 3;
}

void centreDialog(window_handle window)
{
    // Handles below 10 are left alone before any rectangle is read.
    if (window < 10)
        return;
    constexpr int kKeepSizeOrderAndFocus = 2 | 4 | 8;
    Rect area, dialog;
    GetWindowRect(0, &area, 0);
    GetWindowRect(window, &dialog, 0);
    const int width = dialog.right - dialog.left, height = dialog.bottom - dialog.top;
    int left = 0, top = 0;
    CentredDialogPlace(area.left, area.top, area.right - area.left, area.bottom - area.top, width, height, left, top);
    PlaceWindow(window, 0, left, top, width, height, kKeepSizeOrderAndFocus);
}

void RegisterFunctionBarDefault()
{
    State().functionBarRegistered = true;
    State().functionBarDefault = false;
}

bool FunctionBarDefault(bool* registered)
{
    // The default is false before and after registration, so this optional result is what tells
    // the two apart.
    if (registered)
        *registered = State().functionBarRegistered;
    return State().functionBarDefault;
}

// ---- the notation program -------------------------------------------------------------------

std::vector<std::string> DesktopExecArguments(const std::string& exec, const std::string& file)
{
    // Works in two passes: the line is first split into tokens by the quoting rules, then the
    // field codes in each token are expanded. In this order a file name with blanks stays a single
    // argument: "/opt/my app/run" in quotes followed by %f gives exactly two.
    std::vector<std::string> raw;
    std::string current;
    bool inQuotes = false, haveToken = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (inQuotes) {
            // Inside quotes a backslash escapes only a quote, backtick, dollar sign or backslash;
            // before other characters it is kept.
            if (c == '\\' && i + 1 < exec.size() && std::strchr("\"`$\\", exec[i + 1]))
                current += exec[++i];
            else if (c == '"')
                inQuotes = false;
            else
                current += c;
        } else if (c == ' ' || c == '\t') {
            if (haveToken)
                raw.push_back(current);
            current.clear();
            haveToken = false;
        } else if (c == '"') {
            inQuotes = haveToken = true;
        } else {
            current += c;
            haveToken = true;
        }
    }
    // An unclosed quote makes the whole line unusable, and the empty list makes OpenInSibelius
    // refuse.
    if (inQuotes)
        return {};
    if (haveToken)
        raw.push_back(current);

    const std::string url = QUrl::fromLocalFile(QString::fromStdString(file)).toEncoded().toStdString();
    std::vector<std::string> args;
    bool placed = false;
    for (const std::string& token : raw) {
        std::string out;
        // Tells a token that held nothing but field codes from one with text of its own, so that a
        // lone "%i" leaves no empty argument behind.
        bool onlyCodes = true;
        for (size_t i = 0; i < token.size(); ++i) {
            if (token[i] != '%' || i + 1 == token.size()) {
                out += token[i];
                onlyCodes = false;
                continue;
            }
            // Codes are expanded inside longer tokens too: "--open=%f" becomes "--open=/a/x.mid".
            char code = token[++i];
            if (code == 'f' || code == 'F') {
                out += file;
                placed = true;
            } else if (code == 'u' || code == 'U') {
                out += url;
                placed = true;
            } else if (code == '%') {
                out += '%';
                onlyCodes = false;
            }
            // Every other field code (icon, name, location, deprecated ones) expands to nothing.
        }
        if (!out.empty() || !onlyCodes)
            args.push_back(out);
    }
    if (args.empty())
        return {};
    // A command line without a file or address code still gets the file, as its last argument.
    if (!placed)
        args.push_back(file);
    return args;
}

bool DetectSibelius()
{
    std::vector<DesktopEntry> apps = InstalledApplications();
    std::string found;
    // The outer loop runs over the names, so a preferred name wins even if a lesser one lies in an
    // earlier folder. The Name key must match exactly.
    for (const char* name : kSibeliusNames) {
        auto it = std::find_if(apps.begin(), apps.end(), [name](const DesktopEntry& e) { return Key(e, "Name") == name; });
        if (it != apps.end()) {
            found = it->path;
            break;
        }
    }
    // Stored even when nothing was found, so a program removed since the last search is forgotten.
    State().sibeliusPath = found;
    return !found.empty();
}

const std::string& SibeliusApplicationPath() { return State().sibeliusPath; }

bool SibeliusAvailable()
{
    // The version is handed on before the search and whatever its outcome.
    if (State().hooks.setScoreFileVersion)
        State().hooks.setScoreFileVersion(5, 0);
    return DetectSibelius();
}

bool OpenInSibelius(const TCHAR* path)
{
    if (State().sibeliusPath.empty() || IsEmpty(path))
        return false;
    DesktopEntry entry;
    // The entry is read afresh each time, so changes made after detection count, and a deleted
    // entry gives false.
    if (!ReadDesktopEntry(State().sibeliusPath, &entry))
        return false;
    // An absolute path, so that a file name can never be taken for an option.
    std::string file = QFileInfo(QString::fromUtf16(path)).absoluteFilePath().toStdString();
    std::vector<std::string> args = DesktopExecArguments(Key(entry, "Exec"), file);
    if (args.empty())
        return false;
    QStringList arguments;
    // The first argument is the program itself and goes to startDetached separately.
    for (size_t i = 1; i < args.size(); ++i)
        arguments << QString::fromStdString(args[i]);
    // The program runs on independently of this one, and the result tells only whether it started.
    // The arguments go over as a list without a shell, so blanks and quotes in the file name need
    // no escaping.
    return QProcess::startDetached(QString::fromStdString(args[0]), arguments);
}
