// The score font set: sizes, factors and offsets of the score's fonts and its text items.
#include "platform/ScoreFontSet.h"

#include "platform/DrawingServices.h"
#include "platform/Fonts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

ScoreFontSet* TheScoreFontSet = nullptr;

namespace {

constexpr const char* SymbolFontFile = "VANTORNM.ttf";
constexpr const char* TextFontFile = "EBGaramond12-Regular.ttf";
constexpr const char* ItalicFontFile = "EBGaramond12-Italic.ttf";
constexpr const char* TitleFontFile = "Tangerine_Regular.ttf";

bool IsTextKind(std::int64_t id) { return id >= 0 && id <= 39; }

// Each UTF-16 unit outside ASCII turns into one '?', so a surrogate pair gives two.
std::string Narrow(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s)
        out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

// Widens byte by byte, which is right for ASCII names only; Narrow delivers nothing else.
bool SameFileName(const std::string& a, const char* b)
{
    std::u16string wa(a.begin(), a.end()), wb(b, b + std::strlen(b));
    return CompareTextNoCaseAlt(wa.c_str(), wb.c_str()) == 0;
}

} // namespace

// Registers the two fonts whose size depends on the interface scale, not on the score's zoom. Text
// kinds are registered when first used, symbol sizes through RegisterSymbolSize.
ScoreFontSet::ScoreFontSet()
{
    if (TheDrawingServices.buildGlyphTable)
        TheDrawingServices.buildGlyphTable();
    const float ui = DrawingInterfaceScale();
    RegisterFont(-2, TextFontFile, 0, 16.0 * ui);
    RegisterFont(-3, TitleFontFile, 0, 30.0 * ui);
}

ScoreFontSet::~ScoreFontSet()
{
    ForgetFont(-2);
    ForgetFont(-3);
    FlushQueue();
}

void ScoreFontSet::RegisterFont(std::int64_t id, const char* fileName, int sizeIndex, double size)
{
    std::string file = fileName ? fileName : "";
    if (file == "Tangerine_Regular.ttf")
        file = "Tangerine_Regular_DeKerned.ttf";
    else if (file == "EBGaramond12-Italic.ttf")
        file = "EBGaramond12-Italic_DeKerned.ttf";
    // The replaced name is only recorded here; GetKindFont still measures with the file it names
    // itself.
    lastRegisteredFile = file;
    const double base = id == -1 ? symbolBaseSize : textBaseSize;
    // The factor is how far a size exceeds its base, and never falls below 1. With a base of 100,
    // size 150 gives 1.5, while 100.05 and 80 both give 1. Bases changed later through
    // SetBaseSizes count only for fonts registered after that.
    const double factor = size > base + 0.1 ? size / base : 1.0;
    if (id == -1) {
        symbolSizes[sizeIndex] = size;
        symbolFactors[sizeIndex] = factor;
    } else {
        sizes[id] = size;
        factors[id] = factor;
    }
}

void ScoreFontSet::ForgetFont(std::int64_t id)
{
    // Symbol sizes are kept by index and leave through ForgetSymbolSize. For other fonts only the
    // size goes, after which GetFontSize answers 12.
    if (id == -1)
        return;
    sizes.erase(id);
}

void ScoreFontSet::SetBaseSizes(double symbolBase, double textBase)
{
    symbolBaseSize = symbolBase;
    textBaseSize = textBase;
}

void ScoreFontSet::RegisterSymbolSize(int index)
{
    if (index < 0 || index > 2)
        return;   // three symbol sizes only
    const double zoom = DrawingCurrentZoom();
    // Remembered as the zoom the symbols were made for; GetItemScale divides the current zoom by
    // it during a zoom gesture.
    registeredZoom = float(zoom);
    // The size from the drawing layer may carry a minus sign, so its absolute value is used: -24
    // at zoom 2 registers 48.
    RegisterFont(-1, SymbolFontFile, index, zoom * std::abs(DrawingSymbolFontSize(index)));
    symbolFontHandles[index] = 0;
}

bool ScoreFontSet::ForgetSymbolSize(int index) { return symbolSizes.erase(index) != 0; }

void ScoreFontSet::SetSymbolIndex(int index) { currentSymbolIndex = index; }

double ScoreFontSet::GetFontSize(std::int64_t id)
{
    if (id == -1)
        return symbolSizes[currentSymbolIndex];   // an unregistered index gets an entry of 0
    auto it = sizes.find(id);
    return it == sizes.end() ? 12.0 : it->second;
}

std::string ScoreFontSet::KindFaceFile(std::int64_t id, double* size, int* style) const
{
    *size = 12;
    *style = 0;
    if (!IsTextKind(id) || !TheDrawingServices.getTextKindFont)
        return std::string();
    TCHAR face[256] = {0};
    std::int32_t value = 0;
    TheDrawingServices.getTextKindFont(face, 256, &value, size, style, int(id));
    // Closes the buffer whatever the service wrote, since the string is read up to its first zero.
    face[255] = 0;
    return Narrow(std::u16string(face));
}

bool ScoreFontSet::HasPairKerning(std::int64_t id) const
{
    if (id == -3)
        return true;
    if (!IsTextKind(id))
        return false;
    double size;
    int style;
    // Kerning follows the face a kind currently uses, so the service is asked on each call and a
    // changed face takes effect at once.
    return SameFileName(KindFaceFile(id, &size, &style), ItalicFontFile);
}

// Fonts -3 and -2 ignore x and follow the interface scale, and the symbol font takes its
// registered size. Only the other ids are multiplied by x.
ScoreFontSet::KindFont ScoreFontSet::GetKindFont(std::int64_t id, float x)
{
    KindFont k;
    const float ui = DrawingInterfaceScale();
    if (id == -3) {
        k.file = TitleFontFile;
        k.size = 30.0 * ui;
    } else if (id == -2) {
        k.file = TextFontFile;
        k.size = 16.0 * ui;
    } else if (id == -1) {
        k.file = SymbolFontFile;
        k.size = 0.89 * GetFontSize(-1);
    } else {
        int style = 0;
        double size = 12;
        k.file = KindFaceFile(id, &size, &style);
        k.size = size * x;
        // The lowest style bit alone decides bold; the other bits are dropped.
        k.bold = style & 1;
    }
    k.path = Font_ResourcePath(k.file.c_str());
    return k;
}

int ScoreFontSet::RefreshKindFont(std::int64_t id, int flag, float x)
{
    if (id == -3 || id == -2)
        return id == -3 ? titleFontHandle : textFontHandle;
    if (id == -1)
        return symbolFontHandles[std::clamp(currentSymbolIndex, 0, 2)];
    if (flag == 0) {
        // Kinds 37 to 39 hold their reference scale during a zoom gesture, so that GetItemScale
        // can answer the change since it began. A negative value means none is set yet, and then x
        // is taken even during a gesture.
        if (id >= 37 && id <= 39 && (kindScale < 0 || !DrawingZoomGestureActive()))
            kindScale = x;
        KindFont k = GetKindFont(id, x);
        RegisterFont(id, k.file.c_str(), 0, k.size);
    }
    return 0;
}

// Outside a gesture fonts are registered at their true size, so the answer is 1. During one, kinds
// 37 to 39 compare x with the held scale (3 against 2 gives 1.5), and the rest compare zooms.
float ScoreFontSet::GetItemScale(std::int64_t id, float x)
{
    if ((id >= 33 && id <= 36) || id == -3 || id == -2 || !DrawingZoomGestureActive())
        return 1;
    if (id >= 37 && id <= 39)
        return kindScale > 0 ? x / kindScale : 1;
    return registeredZoom > 0 ? float(DrawingCurrentZoom() / registeredZoom) : 1;
}

double ScoreFontSet::GetGlyphOffset(std::int64_t id, TCHAR c)
{
    // The scaled size is cut to a whole number before use: 10.7 counts as 10, so 't' gives 18 * 10
    // * -0.12 = -21.6, a shift to the left.
    const int u = int(GetFontSize(id) * glyphScale);
    double k = 0;
    switch (c) {
    case u'&': case u't': k = -0.12; break;
    case u'o': case u'r': case u's': k = -0.05; break;
    case u'p': case u'w': k = -0.08; break;
    case u'q': k = -0.07; break;
    case u'u': case u'v': k = -0.16; break;
    case u'x': case u'y': k = -0.09; break;
    case u'z': k = -0.06; break;
    default: return 0;
    }
    return 18.0 * u * k;
}

double ScoreFontSet::GetLineOffset(std::int64_t id)
{
    const double a = GetFontSize(id) * glyphScale;
    if (id == -1) {
        const double A = std::floor(a + 0.5);
        // The correction is 0 at 144 and stops at -1 and 1, reached at 72 and 216. For 180 the
        // result is 274.5 + 0.5 = 275.
        return 1.525 * A + std::clamp(2 * (A - 144) / 144, -1.0, 1.0);
    }
    if (id == -3)
        return 0.6 * a;
    // Must stand before the general text test, which would also accept these kinds and give them
    // 1.1.
    if ((id >= 20 && id <= 26) || id == 38)
        return 1.9 * a;
    if (id == -2 || IsTextKind(id))
        return 1.1 * a;
    return 0;
}

double ScoreFontSet::GetPairKerning(std::int64_t id, TCHAR c, TCHAR next)
{
    const double s = GetFontSize(id) * glyphScale;
    if (id == -3) {
        if (c == u'N' && next == u'o')
            return -(0.4 * s + 0.5);
        if (c == u'e' && next == u'M')
            return 0.057 * s + 0.5;
        return 0;
    }
    if (id == 0 || !IsTextKind(id) || !HasPairKerning(id))
        return 0;
    struct Pair {
        char16_t a, b;
        double k;
    };
    // Order within a pair matters. At a scaled size of 20, "ff" gives -(0.65 * 20 + 0.5) = -13.5,
    // which draws the letters together.
    static const Pair pairs[] = {{u'f', u'f', 0.65}, {u'm', u'p', 0.03}, {u's', u'f', 0.25},
                                 {u'f', u'p', 0.48}, {u'p', u'p', 0.15}, {u'm', u'f', 0.20},
                                 {u'r', u'f', 0.35}, {u' ', u'f', 0.40}, {u' ', u'p', 0.35}};
    for (const Pair& p : pairs)
        if (p.a == c && p.b == next)
            return -(p.k * s + 0.5);
    return 0;
}

// A font without a factor answers 1 here because PrepareTextItem multiplies by it; GetFactor and
// GetSymbolFactor answer 0 instead, which tells that none is registered.
double ScoreFontSet::FactorOf(std::int64_t id) const
{
    if (id == -1) {
        auto it = symbolFactors.find(currentSymbolIndex);
        return it == symbolFactors.end() ? 1.0 : it->second;
    }
    auto it = factors.find(id);
    return it == factors.end() ? 1.0 : it->second;
}

double ScoreFontSet::GetFactor(std::int64_t id) const
{
    auto it = factors.find(id);
    return it == factors.end() ? 0 : it->second;
}

double ScoreFontSet::GetSymbolFactor(int index) const
{
    auto it = symbolFactors.find(index);
    return it == symbolFactors.end() ? 0 : it->second;
}

void ScoreFontSet::PrepareTextItem(ScoreTextItem* item, const TCHAR* text, std::int64_t id, bool convert,
                                   bool alignRight, double x, double y, float size)
{
    // Comes first because the lines below read what it sets: the reference scale in GetItemScale
    // and the factor in FactorOf.
    RefreshKindFont(id, 0, size);
    const float scale = GetItemScale(id, size);
    if (convert) {
        const double out = DrawingOutputScale();
        x = DrawingScoreToViewX(x) * out;
        // The vertical axis is turned over for the conversion and back afterwards, so y keeps its
        // sign convention.
        y = -DrawingScoreToViewY(-y) * out;
    }
    if (id == -1 && text && text[0])
        x += scale * GetGlyphOffset(-1, text[0]);
    item->fontId = id;
    item->size = size;
    item->scale = float(scale * FactorOf(id));
    // Pair adjustments are worked out for the kerned fonts but, as always, not applied to the item.
    if (HasPairKerning(id) && text)
        for (const TCHAR* p = text; p[0] && p[1]; ++p)
            (void)GetPairKerning(id, p[0], p[1]);
    KindFont k = GetKindFont(id, size);
    double w = 0, h = 0;
    if (text)
        Font_MeasureInFile(k.file.c_str(), k.size * scale, k.bold, text, &w, &h);
    item->width = w;
    item->height = h;
    // Needs the measured width, so it follows the measuring: x 200 with width 60 becomes 140.
    // Symbols keep their x.
    if (alignRight && id != -1)
        x -= item->width;
    item->x = x;
    item->y = y;
    item->colour = CurrentTextColour;
}

// Builds a throwaway item, so measuring also registers the font of a text kind. Fractions are cut
// off: 41.9 answers 41.
void ScoreFontSet::MeasureText(const TCHAR* text, std::int64_t id, bool convert, std::int32_t out[2], float size)
{
    ScoreTextItem item;
    PrepareTextItem(&item, text, id, convert, false, 0, 0, size);
    out[0] = std::int32_t(item.width);
    out[1] = std::int32_t(item.height);
}

void ScoreFontSet::QueueText(const TCHAR* text, std::int64_t id, bool convert, bool alignRight, std::int32_t* out,
                             double x, double y, float size)
{
    auto item = std::make_unique<ScoreTextItem>();
    // The text is kept only for kerned fonts, and the test for null also guards the string
    // assignment.
    if (HasPairKerning(id) && text) {
        item->text = text;
        item->hasText = true;
    }
    PrepareTextItem(item.get(), text, id, convert, alignRight, x, y, size);
    if (out) {
        out[0] = std::int32_t(item->width);
        out[1] = std::int32_t(item->height);
    }
    queue.push_back(std::move(item));
}

void ScoreFontSet::FlushQueue()
{
    // Registers each item's font again at the item's own size, in queue order, so the last item of
    // a kind decides its size. While drawing is suspended the items are dropped without this.
    if (!DrawingIsSuspended())
        for (const auto& item : queue)
            RefreshKindFont(item->fontId, 0, item->size);
    queue.clear();
}

void InitScoreFontSet()
{
    // Runs on every call and before the font set is made, whose constructor already reads the
    // interface scale.
    SetUpDrawing();
    if (!TheScoreFontSet)
        TheScoreFontSet = new ScoreFontSet();
}

void FreeScoreFontSet()
{
    // The destructor still flushes the queue, so free the set while the drawing services work. The
    // null lets InitScoreFontSet build a new one.
    delete TheScoreFontSet;
    TheScoreFontSet = nullptr;
}
