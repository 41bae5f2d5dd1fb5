/*
 * Turns picture names into resource paths and gathers the names in use, so that an absent picture
 * shows up as a warning. CheckNamedImages asks MissingNamedImages, which tests each entry of
 * NamedImages for a file at NamedImagePath. Nothing is cached: each call builds the list and looks
 * for the files again.
 */
#include "desktop/NamedImages.h"

#include "editor/DialogChoices.h"
#include "editor/KeypadLayouts.h"
#include "platform/Folders.h"

#include <QFile>

#include <string>

QString NamedImagePath(const QString& name)
{
    TCHAR path[1024] = {};
    // Held in a named string because GetResourcePath is given a pointer into its buffer.
    const std::u16string rel = (QStringLiteral("Images/") + name + QStringLiteral(".png")).toStdU16String();
    GetResourcePath(path, reinterpret_cast<const TCHAR*>(rel.c_str()));
    return QString::fromUtf16(path);
}

QStringList NamedImages()
{
    QStringList names;
    for (const char* part : {"left", "mid", "right"})
        for (const char* look : {"gray", "light", "on"})
            names << QStringLiteral("tab_%1_%2").arg(QLatin1String(part), QLatin1String(look));
    for (int v = 1; v <= 4; ++v)
        names << QStringLiteral("voice_%1_off").arg(v) << QStringLiteral("voice_%1_on").arg(v);
    names << QStringLiteral("keypad_toggleextended");
    // Each shape gives five names: "hz_" makes numpad_hz_gray and numpad_hz_voice1 to
    // numpad_hz_voice4.
    for (const char* shape : {"", "hz_", "vt_"}) {
        names << QStringLiteral("numpad_%1gray").arg(QLatin1String(shape));
        for (int v = 1; v <= 4; ++v)
            names << QStringLiteral("numpad_%1voice%2").arg(QLatin1String(shape)).arg(v);
    }
    for (int layout = 0; layout <= KeypadExtendedLayout; ++layout) {
        const int buttons = layout == KeypadExtendedLayout ? ExtendedKeypadCapacity : CompactKeypadCapacity;
        for (int index = 0; index < buttons; ++index) {
            // A null or empty glyph name is skipped; an empty one would be looked up as
            // "Images/.png" and reported missing.
            const char* glyph = KeypadGlyphName(layout, index);
            if (glyph && *glyph)
                names << QString::fromLatin1(glyph);
        }
    }
    for (const char* name : ClefDialogImages)
        names << QString::fromLatin1(name);
    for (const char* name : SymbolDialogImages)
        names << QString::fromLatin1(name);
    // A name gathered twice would otherwise be checked and reported twice.
    names.removeDuplicates();
    return names;
}

QStringList MissingNamedImages()
{
    QStringList missing;
    for (const QString& name : NamedImages())
        if (!QFile::exists(NamedImagePath(name)))
            missing << name;
    return missing;
}

bool CheckNamedImages()
{
    const QStringList missing = MissingNamedImages();
    for (const QString& name : missing)
        qWarning("The picture \"%s\" is missing from the program's resources (%s)", qPrintable(name),
                 qPrintable(NamedImagePath(name)));
    return missing.isEmpty();
}
