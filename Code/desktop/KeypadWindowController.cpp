/*
 * Shows the core's keypad as a floating Qt window and turns clicks into the core's press tracking.
 * The core drives the window through KeypadWindowHooks: resizing the content takes the buttons off
 * the window, and placing or updating a button puts it back with fresh images and tooltip. Clicks
 * go the other way through pressButton, after which the buttons are read again from the core's
 * records. The hooks capture nothing and find their controller through Current, so they serve one
 * controller at a time.
 */
#include "desktop/KeypadWindowController.h"

#include "desktop/NamedImages.h"

#include "app/Settings.h"
#include "editor/KeypadLayouts.h"
#include "editor/KeypadPresses.h"
#include "platform/FloatingWindows.h"
#include "platform/WindowClients.h"
#include "platform/WindowLayer.h"

#include <QCloseEvent>
#include <QHash>
#include <QPainter>
#include <QString>

#include <cstring>

namespace {

// Set by the newest controller and cleared by that controller's destructor; the hooks do nothing
// while it is null.
KeypadWindowController* Current = nullptr;

// The floating window: remembers where it lies against the output window and only hides when
// closed, with the palette setting turned off.
class KeypadToolWindow : public QWidget
{
public:
    explicit KeypadToolWindow(QWidget* parent) : QWidget(parent, Qt::Tool) {}

protected:
    void moveEvent(QMoveEvent* event) override
    {
        QWidget::moveEvent(event);
        // Moves made while the window is hidden, such as its first placing, leave the remembered
        // anchor alone.
        if (isVisible())
            Wimp_AnchorFloatingWindow(&KeypadWindowRecord);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (isVisible())
            Wimp_AnchorFloatingWindow(&KeypadWindowRecord);
    }
    void closeEvent(QCloseEvent* event) override
    {
        // Ignoring the event keeps Qt from closing the window itself; OrderWindowOut takes it off
        // the screen, and the palette flags are cleared together so that they agree.
        event->ignore();
        ViewPalette = 0;
        FloatingSettings.viewPalette = Global.viewPalette = false;
        OrderWindowOut(KeypadWindowRecord.window);
    }
};

// The index ranges are tested in rising order, so each test relies on the ones before it. Index 2
// with lit codes gives tab_mid_light, but tab_mid_on when alternate, which wins over lit codes.
QString BackgroundName(int index, int w, int h, bool alternate)
{
    if (index < 5) {
        const char* part = index == 0 ? "left" : index == 4 ? "right" : "mid";
        const char* look = alternate ? "on" : KeypadTabHasLitCodes(index) ? "light" : "gray";
        return QStringLiteral("tab_%1_%2").arg(QLatin1String(part), QLatin1String(look));
    }
    // Voice pictures are numbered from 1, so index 5 gives voice_1_on or voice_1_off.
    if (index < KeypadLayoutSwitch)
        return QStringLiteral("voice_%1_%2").arg(index - 4).arg(alternate ? "on" : "off");
    if (index == KeypadLayoutSwitch)
        return QStringLiteral("keypad_toggleextended");
    // The shape comes from the button's box: 60 by 30 gives numpad_hz_gray, 30 by 60 gives
    // numpad_vt_gray and a square gives numpad_gray.
    const QString shape = w > h ? QStringLiteral("hz_") : h > w ? QStringLiteral("vt_") : QString();
    if (!alternate)
        return QStringLiteral("numpad_%1gray").arg(shape);
    // CurrentKeypadVoice counts from 0 but the names from 1, so 2 gives voice3; a negative value
    // falls back to voice1.
    return QStringLiteral("numpad_%1voice%2").arg(shape).arg(CurrentKeypadVoice >= 0 ? CurrentKeypadVoice + 1 : 1);
}

} // namespace

QImage KeypadResourceImage(const QString& name)
{
    static QHash<QString, QImage> cache;
    const auto it = cache.constFind(name);
    if (it != cache.constEnd())
        return *it;
    // A missing picture is cached as a null image too, so its file is not looked for again on
    // every update.
    QImage image(NamedImagePath(name));
    cache.insert(name, image);
    return image;
}

QImage AddKeypadGlyphToImage(const QImage& background, const QString& glyphName)
{
    if (glyphName.isEmpty())
        return background;
    const QImage glyph = KeypadResourceImage(glyphName);
    if (glyph.isNull()) {
        qWarning("Code/desktop/KeypadWindowController: Couldn't find image for keypad glyph %s",
                 qPrintable(glyphName));
        return background;
    }
    // A null background has an empty size, so the glyph then sets the size of the result. The fill
    // is needed because a new QImage starts with undefined pixels.
    QImage result(background.size().isEmpty() ? glyph.size() : background.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter p(&result);
    if (!background.isNull())
        p.drawImage(QRect(QPoint(0, 0), result.size()), background);
    // A 20 by 10 glyph on a 40 by 30 background lands at (10, 10); a glyph larger than the
    // background gets a negative offset and is cropped evenly.
    p.drawImage(QPoint((result.width() - glyph.width()) / 2, (result.height() - glyph.height()) / 2), glyph);
    return result;
}

KeypadPaletteButton::KeypadPaletteButton(int index, QWidget* parent) : QAbstractButton(parent), index_(index)
{
    setCheckable(true);
    // Clicking the keypad must not take the keyboard focus from the widget that has it.
    setFocusPolicy(Qt::NoFocus);
}

void KeypadPaletteButton::setImages(const QImage& image, const QImage& alternate)
{
    image_ = image;
    alternate_ = alternate;
    update();
}

void KeypadPaletteButton::paintEvent(QPaintEvent*)
{
    const QImage& shown = isChecked() ? alternate_ : image_;
    if (shown.isNull())
        return;
    QPainter p(this);
    if (!isEnabled())
        p.setOpacity(0.5);
    // The image is stretched to the button's whole box, whatever its own size.
    p.drawImage(rect(), shown);
}

KeypadWindowController::KeypadWindowController(QWidget* window, QWidget* content)
    : WindowController(DocumentWindowKind::Keypad, window, nullptr), content_(content)
{
    Current = this;
    // The hooks are set before SelectKeypadLayout runs below, so that the calls it makes already
    // reach this controller.
    KeypadWindowHooks.placeButton = [](int32_t i, int32_t l, int32_t t, int32_t w, int32_t h) {
        if (Current)
            Current->placeButton(i, l, t, w, h);
    };
    KeypadWindowHooks.updateButton = [](int32_t i) {
        if (Current)
            Current->updateButton(i);
    };
    KeypadWindowHooks.resizeContent = [](int32_t w, int32_t h) {
        if (Current)
            Current->resizeContent(w, h);
    };
    KeypadWindowHooks.redrawWindow = [] {
        if (Current && Current->window())
            Current->window()->update();
    };
    // Laid out for the family at once: the other family current, then this one selected.
    CurrentKeypadVoice = -1;
    std::memset(KeypadLitFlags, 0, sizeof KeypadLitFlags);
    CurrentKeypadLayout = UseVantorelleKeypad ? 0 : KeypadExtendedLayout;
    SelectKeypadLayout(UseVantorelleKeypad ? KeypadExtendedLayout : 0);
}

KeypadWindowController::~KeypadWindowController()
{
    // An older controller that goes after a newer one was made must leave the newer one's hooks in
    // place.
    if (Current == this) {
        Current = nullptr;
        KeypadWindowHooks = KeypadWindowCalls{};
    }
    // Buttons taken off the window by a relayout have no parent to delete them.
    for (auto& [index, b] : buttons_)
        if (!b->parentWidget())
            delete b;
}

KeypadPaletteButton* KeypadWindowController::button(int index) const
{
    const auto it = buttons_.find(index);
    return it != buttons_.end() ? it->second : nullptr;
}

void KeypadWindowController::placeButton(int index, int left, int top, int width, int height)
{
    // A button is made once for its index and reused by later layouts, so its click is connected
    // only here.
    KeypadPaletteButton* b = button(index);
    if (!b) {
        b = new KeypadPaletteButton(index, content_);
        QObject::connect(b, &QAbstractButton::clicked, [this, b] { pressButton(b); });
        buttons_[index] = b;
    }
    if (!b->parentWidget())
        b->setParent(content_);
    // The button's own x() and y() return this stored origin, which pressButton sends to the core,
    // so it must change together with the geometry. The geometry comes before updateImages, which
    // picks the background by the box; show() is needed because setParent hides a widget.
    b->setOrigin(left, top);
    b->setGeometry(left, top, width, height);
    b->show();
    updateImages(b);
    updateTooltip(b);
}

void KeypadWindowController::updateButton(int index)
{
    KeypadPaletteButton* b = button(index);
    int32_t count = 0;
    const KeypadButton* records = CurrentKeypadButtons(&count);
    // Buttons kept from a larger layout can have an index past the current record count; they stay
    // as they are.
    if (!b || index < 0 || index >= count)
        return;
    const int16_t state = records[index].state;
    // A state other than these three leaves the check mark unchanged.
    if (state == KeypadUp || state == KeypadDisabled)
        b->setChecked(false);
    else if (state == KeypadDown)
        b->setChecked(true);
    if (!b->parentWidget()) {
        b->setParent(content_);
        b->show();
    }
    updateImages(b);
    updateTooltip(b);
}

void KeypadWindowController::updateImages(KeypadPaletteButton* b)
{
    // The button's own box: while a family is laid out the button is placed before its record
    // is counted, and it must show its picture from the start.
    const int index = b->buttonIndex();
    // Both backgrounds get the same glyph, so a check change only swaps images. The layout switch
    // takes no glyph, as its background is the whole picture.
    const QImage up = KeypadResourceImage(BackgroundName(index, b->width(), b->height(), false));
    const QImage down = KeypadResourceImage(BackgroundName(index, b->width(), b->height(), true));
    const QString glyph =
        index == KeypadLayoutSwitch ? QString() : QString::fromLatin1(KeypadGlyphName(CurrentKeypadLayout, index));
    const QImage image = AddKeypadGlyphToImage(up, glyph);
    b->setImages(image, AddKeypadGlyphToImage(down, glyph));
    // A button without a glyph picture is disabled, so it is drawn at half opacity and cannot be
    // clicked.
    const bool drawn = !glyph.isEmpty() && !KeypadResourceImage(glyph).isNull();
    b->setEnabled(index == KeypadLayoutSwitch || drawn);
}

void KeypadWindowController::updateTooltip(KeypadPaletteButton* b)
{
    TCHAR text[KeypadTooltipCapacity] = {};
    KeypadTooltipText(b->buttonIndex(), text, KeypadTooltipCapacity);
    b->setToolTip(QString::fromUtf16(text));
}

void KeypadWindowController::resizeContent(int width, int height)
{
    QWidget* w = window();
    if (!w)
        return;
    // The old place and sizes are read before they change. Growing from 200 to 260 high at y 500
    // moves the window to y 440, so its bottom edge stays.
    const QPoint origin = w->pos();
    const int oldWidth = content_->width();
    const int oldHeight = content_->height();
    w->setFixedSize(width, height);
    content_->setFixedSize(width, height);
    // The keypad keeps its bottom right corner, where it is usually anchored: the taller tabbed
    // layout grows upwards, so a keypad at the foot of the screen keeps its last row on it.
    w->move(origin.x() - (width - oldWidth), origin.y() - (height - oldHeight));
    // The buttons are detached rather than deleted: placeButton and updateButton can put them
    // back, and a button whose click caused the relayout is not destroyed inside its own signal.
    for (auto& [index, b] : buttons_)
        if (b->parentWidget()) {
            b->hide();
            b->setParent(nullptr);
        }
}

void KeypadWindowController::pressButton(KeypadPaletteButton* sender)
{
    if (!sender) {
        qWarning("Code/desktop/KeypadWindowController: Wrong sender");
        return;
    }
    // One pixel in from the origin lies inside the button's box, so the core's hit test gets a
    // point within it rather than on its edge.
    KeypadTrackPress(KeypadWindow, sender->x() + 1, sender->y() + 1, KeypadKindPress);
    KeypadTrackRelease(KeypadWindow, sender->x() + 1, sender->y() + 1);
    // The core's states decide what the buttons show, whatever Qt's own toggle did.
    for (auto& [index, b] : buttons_)
        updateButton(index);
}


KeypadWindowController* KeypadController() { return Current; }

void InstallKeypadWindowController()
{
    // The layout switch writes its family back into the general settings.
    KeypadHooks.writeGeneralSettings = [] {
        General.useVantorelleKeypad = UseVantorelleKeypad;
        WriteGeneralSettings();
    };
    CoreWindowClients().KeypadLayout = [] { return int32_t(General.useVantorelleKeypad ? KeypadExtendedLayout : 0); };
    SetWindowControllerFactory(DocumentWindowKind::Keypad, [](DocumentWindowKind, QWidget* parent) {
        // The window is made after the settings are read: the family and the palette switch come
        // from them.
        if (!StartupFailed) {
            UseVantorelleKeypad = General.useVantorelleKeypad;
            ViewPalette = Global.viewPalette;
        }
        // The resources are known by now: every picture of the keypad and the dialogs is made by
        // the build, and a missing one is told once.
        static const bool imagesChecked = CheckNamedImages();
        (void)imagesChecked;
        auto* window = new KeypadToolWindow(parent);
        window->setObjectName(QStringLiteral("window"));
        auto* content = new QWidget(window);
        content->setObjectName(QStringLiteral("SibeliusPaletteView"));
        int32_t w = 0, h = 0;
        // The family must be read from the settings before the size is asked for, and the content
        // sized before the controller is made, because resizeContent moves the window by the
        // difference from the old size.
        KeypadContentSize(UseVantorelleKeypad, &w, &h);
        window->setFixedSize(w, h);
        content->setFixedSize(w, h);
        return std::make_unique<KeypadWindowController>(window, content);
    });
}
