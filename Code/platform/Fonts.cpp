// Fonts over Qt: the face cache, painting and measuring, theme fonts and the resource font files.
#include "platform/Fonts.h"

#include "platform/DrawContext.h"
#include "platform/DrawingServices.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QSet>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

namespace {

// Process-wide font state behind the functions here. The current font carries family, pixel size
// and, for theme fonts, weight; the style bits stay apart and are merged in only when text is
// painted or measured.
struct FontState {
    std::optional<QFont> current;
    // Face name followed by the scaled pixel size, the same text that indexes the cache. Empty
    // while a theme font is current, since those bypass the cache.
    QString currentKey;
    Style style = 0;
    QHash<QString, QFont> cache;
    QSet<QString> reported;
    bool resourcesLoaded = false;
    // Maps a shipped file name to the first family Qt found in it. The value is empty when Qt
    // accepted the file but listed no family.
    std::map<std::string, QString> familyOfFile;
};

// The function-local static is built on first call, so no other static initialiser can reach it
// too early.
FontState& State()
{
    static FontState state;
    return state;
}

// Qt's font database and metrics need a QGuiApplication, so callers test this first and turn into
// no-ops without one.
bool HaveApplication() { return QGuiApplication::instance() != nullptr; }

// Reported once per subject on standard error; a missing font never stops the program.
void ReportOnce(const QString& message)
{
    FontState& s = State();
    if (s.reported.contains(message))
        return;
    s.reported.insert(message);
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
}

// For an executable /opt/x/bin/app this tries /opt/x/Resources, then /opt/x/bin/Resources. A
// candidate counts only if it holds a Fonts folder; otherwise, or when the link cannot be read,
// the install prefix is used.
std::string ResourceFolder()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // The build tree keeps executables in bin/ beside Resources/.
        for (const fs::path& candidate : {exe.parent_path().parent_path() / "Resources", exe.parent_path() / "Resources"})
            if (fs::is_directory(candidate / "Fonts", ec))
                return candidate.string();
    }
    return std::string(VT_INSTALL_PREFIX) + "/share/vantorelle";
}

// The font files the program ships, and the names under which the core asks for them.
struct FontFile {
    const char* asked;
    const char* file;
};
// Loading goes by the second column, while lookups by name go through the first. A file listed
// here under another name must therefore be requested by its first-column name to be translated.
constexpr FontFile FontFiles[] = {
    {"VANTORNM.ttf", "VANTORNM.ttf"},
    {"EBGaramond12-Regular.ttf", "EBGaramond12-Regular.ttf"},
    {"EBGaramond12-Italic.ttf", "EBGaramond12-Italic.ttf"},
    {"EBGaramond12-Italic_DeKerned.ttf", "EBGaramond12-Italic_DeKerned.ttf"},
    // The title font's role is taken by Dancing Script.
    {"Tangerine_Regular.ttf", "DancingScript-Regular.otf"},
    {"Tangerine_Regular_DeKerned.ttf", "TitleScript-DeKerned.ttf"},
    {"DejaVuSans.ttf", "DejaVuSans.ttf"},
    {"DejaVuSans-Bold.ttf", "DejaVuSans-Bold.ttf"},
    {"LiberationSerif-Regular.ttf", "LiberationSerif-Regular.ttf"},
    {"LiberationSerif-Bold.ttf", "LiberationSerif-Bold.ttf"},
    {"LiberationSerif-Italic.ttf", "LiberationSerif-Italic.ttf"},
    {"LiberationSerif-BoldItalic.ttf", "LiberationSerif-BoldItalic.ttf"},
    {"LiberationSans-Regular.ttf", "LiberationSans-Regular.ttf"},
    {"LiberationSans-Bold.ttf", "LiberationSans-Bold.ttf"},
    {"LiberationSans-Italic.ttf", "LiberationSans-Italic.ttf"},
    {"LiberationSans-BoldItalic.ttf", "LiberationSans-BoldItalic.ttf"},
};

// Faces of the old interface and of the title font, and the families that stand in for them.
struct FaceSubstitute {
    const char16_t* face;
    const char16_t* family;
};
constexpr FaceSubstitute FaceSubstitutes[] = {
    {u"Lucida Grande", u"DejaVu Sans"},
    {u"Geneva", u"DejaVu Sans"},
    {u"Times", u"Liberation Serif"},
    {u"Times New Roman", u"Liberation Serif"},
    {u"Helvetica", u"Liberation Sans"},
    {u"Arial", u"Liberation Sans"},
    {u"MS Sans Serif", u"DejaVu Sans"},
    {u"Tangerine", u"Dancing Script"},
    {u"EB Garamond 12", u"EB Garamond"},
};

// One step only: the substitute is not looked up again. Case is ignored, so "ARIAL" gives
// Liberation Sans, and a face without an entry comes back unchanged.
QString ResolveFamily(const QString& face)
{
    for (const auto& s : FaceSubstitutes)
        if (face.compare(QString::fromUtf16(s.face), Qt::CaseInsensitive) == 0)
            return QString::fromUtf16(s.family);
    return face;
}

// Qt silently picks another font for an unknown family, so a missing face has to be detected by
// searching the list.
bool FamilyExists(const QString& family)
{
    for (const QString& f : QFontDatabase::families())
        if (f.compare(family, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QFont SystemFont(int pixelSize, bool bold = false)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Qt rejects pixel sizes of zero or less, hence the floor of 1 here and wherever else a size
    // is set.
    f.setPixelSize(std::max(pixelSize, 1));
    f.setBold(bold);
    return f;
}

// Style bits are 1 bold, 2 italic, 4 underline, so 5 means bold and underlined. They are set on a
// copy, which leaves the cached font plain, and they only add: a bold theme font stays bold with
// style 0. With no font chosen yet, the 12-pixel system font is used.
QFont AttributedFont()
{
    FontState& s = State();
    QFont f = s.current ? *s.current : SystemFont(12);
    if (s.style & 1)
        f.setBold(true);
    if (s.style & 2)
        f.setItalic(true);
    if (s.style & 4)
        f.setUnderline(true);
    return f;
}

QString ToQString(const TCHAR* text, std::size_t length)
{
    return QString::fromUtf16(text, qsizetype(length));
}

// 2147483647 passes and 2147483648 ends the process, in release builds too, as this is not an
// assert.
void CheckLength(std::size_t length)
{
    // The length is a signed 32-bit count in every caller; a larger one means a corrupted text.
    if (length >= (std::size_t(1) << 31))
        std::abort();
}

} // namespace

void Font_InitCache() { State(); }

int Font_LoadResourceFonts()
{
    FontState& s = State();
    // Returning before the flag is set matters: a call made before the application exists does not
    // use up the one load, and a later call still does it.
    if (s.resourcesLoaded || !HaveApplication())
        return 0;
    // Set before the loop, so files that fail are not tried again by later calls.
    s.resourcesLoaded = true;
    const std::string folder = ResourceFolder() + "/Fonts/";
    int loaded = 0;
    for (const FontFile& f : FontFiles) {
        if (s.familyOfFile.count(f.file))
            continue;
        const std::string path = folder + f.file;
        int id = QFontDatabase::addApplicationFont(QString::fromStdString(path));
        if (id < 0) {
            ReportOnce(QStringLiteral("Font file '%1' not found").arg(QString::fromStdString(path)));
            continue;
        }
        QStringList families = QFontDatabase::applicationFontFamilies(id);
        s.familyOfFile[f.file] = families.isEmpty() ? QString() : families.first();
        ++loaded;
    }
    return loaded;
}

std::string Font_ResourceFile(const char* fileName)
{
    // Unknown names pass through unchanged, so the path built from the result need not exist.
    for (const FontFile& f : FontFiles)
        if (std::strcmp(f.asked, fileName) == 0)
            return f.file;
    return fileName;
}

std::string Font_ResourcePath(const char* fileName)
{
    return ResourceFolder() + "/Fonts/" + Font_ResourceFile(fileName);
}

// Loads the fonts on demand. An empty result covers an unknown file, one that failed to load and
// one without a family.
std::u16string Font_FamilyOfFile(const char* fileName)
{
    Font_LoadResourceFonts();
    auto it = State().familyOfFile.find(Font_ResourceFile(fileName));
    return it == State().familyOfFile.end() ? std::u16string() : it->second.toStdU16String();
}

void Font_SetFont(const TCHAR* face, Style style, int size)
{
    FontState& s = State();
    // Stored even without an application. The style is not part of the cache key, so one cached
    // font serves every style of a face and size.
    s.style = style;
    if (!HaveApplication())
        return;
    // Must come before the family check below, because the shipped families are known to Qt only
    // once loaded.
    Font_LoadResourceFonts();
    const QString name = face ? ToQString(face, TCharLength(face)) : QString();
    // At an output scale of 2, size 12 becomes 24. The key uses the scaled value, so screen and
    // enlarged output get separate entries.
    const int scaled = int(DrawingOutputScale() * size);
    const QString key = name + QString::number(scaled);
    auto hit = s.cache.constFind(key);
    if (hit != s.cache.constEnd()) {
        s.current = *hit;
        s.currentKey = key;
        return;
    }
    // A null or empty face means the system font, cached under the size alone, such as "12".
    if (name.isEmpty()) {
        s.current = SystemFont(scaled);
        s.currentKey = key;
        s.cache.insert(key, *s.current);
        return;
    }
    const QString family = ResolveFamily(name);
    if (!FamilyExists(family)) {
        ReportOnce(QStringLiteral("Font '%1' not found").arg(name));
        // Qt's default font stands in and is not cached, so the next request for this face
        // searches the families again, while the message appears just once.
        QFont fallback;
        fallback.setPixelSize(std::max(scaled, 1));
        s.current = fallback;
        s.currentKey = key;
        return;
    }
    QFont f(family);
    f.setPixelSize(std::max(scaled, 1));
    s.current = f;
    s.currentKey = key;
    s.cache.insert(key, f);
}

// Id 1 is the small system font and id 2 the same in bold. Any other id keeps the current font,
// but the style has already been cleared.
void ZVUseThemeFont(std::int16_t id, std::int16_t)
{
    FontState& s = State();
    s.style = 0;
    if (!HaveApplication())
        return;
    const int smallSystemSize = 11;
    if (id == 1 || id == 2) {
        s.current = SystemFont(smallSystemSize, id == 2);
        s.currentKey.clear();
        return;
    }
    ReportOnce(QStringLiteral("Theme font not handled"));
}

void Font_SetColour(ColourTriple colour) { CurrentTextColour = colour; }

PlatformColour MakeNSColor(ColourTriple c)
{
    // The shift keeps the high byte of a 16-bit channel: 0x8000 gives 128, then 128/255, about
    // 0.502. Alpha is always opaque.
    return PlatformColour{float(c.red >> 8) / 255.f, float(c.green >> 8) / 255.f, float(c.blue >> 8) / 255.f, 1.f};
}

// A snapshot of text, font key, style bits and colour; null text becomes an empty string.
AttributedText Font_MakeAttributedText(const TCHAR* text)
{
    FontState& s = State();
    AttributedText a;
    a.text = text ? std::u16string(text, TCharLength(text)) : std::u16string();
    a.fontKey = s.currentKey.toStdU16String();
    a.bold = s.style & 1;
    a.italic = s.style & 2;
    a.underline = s.style & 4;
    a.colour = MakeNSColor(CurrentTextColour);
    return a;
}

int Font_PaintString(int x, int y, const TCHAR* text, MacGdiplus::Graphics*)
{
    QPainter* painter = static_cast<QPainter*>(DrawContext_Painter(CurrentDrawContext));
    if (!painter || !text || !HaveApplication())
        return 0;
    AttributedText a = Font_MakeAttributedText(text);
    // Save and restore keep the font and pen set here from leaking into the caller's later
    // drawing.
    painter->save();
    painter->setFont(AttributedFont());
    painter->setPen(QColor::fromRgbF(a.colour.red, a.colour.green, a.colour.blue, a.colour.alpha));
    // Qt takes y as the baseline, not the top of the text.
    painter->drawText(QPointF(x, y), QString::fromStdU16String(a.text));
    painter->restore();
    return 0;
}

// The length is only checked, not used to cut the text, which must be null-terminated. Drawing
// goes to CurrentDrawContext, not to the context passed in.
void DrawTextAt(DrawContext*, int x, int y, const TCHAR* text, std::size_t length, MacGdiplus::Graphics* gfx)
{
    CheckLength(length);
    Font_PaintString(x, y, text, gfx);
}

void Font_MeasureRect(ShortRect* out, const TCHAR* text)
{
    *out = ShortRect{};
    if (!text || !HaveApplication())
        return;
    QFontMetricsF metrics(AttributedFont());
    // Advance and height lose their fraction: 41.9 becomes 41. The height belongs to the font, so
    // empty text measures zero wide but a full line high.
    out->right = std::int16_t(int(metrics.horizontalAdvance(ToQString(text, TCharLength(text)))));
    out->bottom = std::int16_t(int(metrics.height()));
}

int Font_TextWidth(const TCHAR* text)
{
    if (!text || !text[0])
        return 0;
    ShortRect r;
    Font_MeasureRect(&r, text);
    return r.right - r.left;
}

void Font_MeasureText(DrawContext*, const TCHAR* text, std::size_t length, std::int32_t out[2], int)
{
    CheckLength(length);
    ShortRect r;
    Font_MeasureRect(&r, text);
    out[0] = r.right - r.left;
    out[1] = r.bottom - r.top;
}

// Independent of the current font, style and output scale. Both results are zeroed first, so they
// are defined even when false is returned; size 12.7 is measured at 12 pixels.
bool Font_MeasureInFile(const char* fileName, double size, bool bold, const TCHAR* text, double* width,
                        double* height)
{
    *width = *height = 0;
    std::u16string family = Font_FamilyOfFile(fileName);
    if (family.empty() || !text)
        return false;
    QFont f(QString::fromStdU16String(family));
    f.setPixelSize(std::max(int(size), 1));
    f.setBold(bold);
    QFontMetricsF metrics(f);
    *width = metrics.horizontalAdvance(ToQString(text, TCharLength(text)));
    *height = metrics.height();
    return true;
}

std::u16string Font_CurrentKey() { return State().currentKey.toStdU16String(); }
std::u16string Font_CurrentFamily() { return State().current ? State().current->family().toStdU16String() : u""; }
int Font_CurrentPixelSize() { return State().current ? State().current->pixelSize() : 0; }
// Looks at the stored font, not the style bits: after Font_SetFont with style 1 this is still
// false, and theme font 2 makes it true.
bool Font_CurrentIsBold() { return State().current && State().current->bold(); }
Style Font_CurrentStyle() { return State().style; }
std::size_t Font_CacheCount() { return std::size_t(State().cache.size()); }

// Loaded resource fonts and the set of reported messages survive, so a test after a reset neither
// reloads files nor sees an old message again.
void Font_ResetForTests()
{
    FontState& s = State();
    s.current.reset();
    s.currentKey.clear();
    s.style = 0;
    s.cache.clear();
}
