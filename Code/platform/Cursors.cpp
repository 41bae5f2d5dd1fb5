/*
 * Keeps the program's pointer shapes as records and sends requests to show them through a
 * replaceable table of function pointers. SetUpCursors fills ProgramCursors from system shapes and
 * PNG images; each record goes through Keep, whose list owns it, while callers hold plain
 * pointers. The public calls at the end forward to Output(), which starts as the Qt implementation
 * and can be swapped by InstallPointerOutput. That implementation works on the application's stack
 * of override cursors and does nothing without a QGuiApplication.
 */
#include "platform/Cursors.h"

#include "platform/FileLayer.h"
#include "platform/Folders.h"

#include <memory>
#include <vector>

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QString>

struct CursorRecord {
    SystemCursorShape shape;
    QImage image;
    int32_t hotX, hotY;
};

CursorSet ProgramCursors;

namespace {

// Cursors live for the whole process: the set is made once and never released.
std::vector<std::unique_ptr<CursorRecord>>& AllCursors()
{
    static std::vector<std::unique_ptr<CursorRecord>> cursors;
    return cursors;
}

CursorHandle Keep(CursorRecord record)
{
    // The list holds pointers to the records, so a handle stays valid when the vector grows and
    // moves its elements.
    AllCursors().push_back(std::make_unique<CursorRecord>(std::move(record)));
    return AllCursors().back().get();
}

// The hot spot stays 0, 0 because ApplicationSetCursor reads it for image cursors alone.
CursorHandle SystemCursor(SystemCursorShape shape) { return Keep(CursorRecord{shape, QImage(), 0, 0}); }

Qt::CursorShape QtShape(SystemCursorShape shape)
{
    switch (shape) {
    case PointingHandShape: return Qt::PointingHandCursor;
    case IBeamShape: return Qt::IBeamCursor;
    case ResizeLeftRightShape: return Qt::SizeHorCursor;
    case ResizeUpDownShape: return Qt::SizeVerCursor;
    case ResizeDiagonalShape: return Qt::SizeBDiagCursor;
    case BlankShape: return Qt::BlankCursor;
    default: return Qt::ArrowCursor;
    }
}

// The application's override cursor stands for the pointer of the old system: one shape at a time.
void ApplyCursor(const QCursor& cursor)
{
    if (QGuiApplication::overrideCursor())
        QGuiApplication::changeOverrideCursor(cursor);
    else
        QGuiApplication::setOverrideCursor(cursor);
}

void ApplicationSetCursor(CursorHandle c)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    if (c->shape == ImageCursor)
        ApplyCursor(QCursor(QPixmap::fromImage(c->image), c->hotX, c->hotY));
    else
        ApplyCursor(QCursor(QtShape(c->shape)));
}

void ApplicationSetArrow()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    // Hiding can stack a blank cursor on top of a shape, so every level is removed to get back to
    // the plain pointer.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

void ApplicationHide()
{
    // Pushes a new level instead of changing the top one, so the shape beneath is still there for
    // ApplicationShow to uncover. Two hides need two shows.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
}

void ApplicationShow()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    const QCursor* top = QGuiApplication::overrideCursor();
    // If a shape was set while the pointer was hidden, ApplyCursor has already overwritten the
    // blank level, and popping would lose that shape.
    if (top && top->shape() == Qt::BlankCursor)
        QGuiApplication::restoreOverrideCursor();
}

PointerOutput ApplicationOutput()
{
    PointerOutput out;
    out.setCursor = ApplicationSetCursor;
    out.setArrow = ApplicationSetArrow;
    out.hide = ApplicationHide;
    out.show = ApplicationShow;
    return out;
}

PointerOutput& Output()
{
    static PointerOutput output = ApplicationOutput();
    return output;
}

} // namespace

// Passing the returned table back to this call restores the former output. Members may be null, as
// the public calls test each one before use.
PointerOutput InstallPointerOutput(const PointerOutput& output)
{
    PointerOutput previous = Output();
    Output() = output;
    return previous;
}

void ResetPointerOutput() { Output() = ApplicationOutput(); }

CursorHandle CursorFromPNG(const char* name, int32_t hotX, int32_t hotY)
{
    if (!name || !*name)
        return nullptr;
    TCHAR path[kFolderPathUnits];
    GetResourcePath(path, Utf8ToWide(name).c_str());
    QImage image;
    if (!image.load(QString::fromStdString(File_PosixPathString(path)), "PNG") || image.isNull())
        return nullptr;
    // Drawn into an image of the picture's own size, with transparency.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return Keep(CursorRecord{ImageCursor, image, hotX, hotY});
}

bool SetUpCursors()
{
    // An image that fails to load leaves a null handle in its slot and the result is still true;
    // SetCursorShape ignores such a handle.
    CursorSet set;
    set.pointingHand = SystemCursor(PointingHandShape);
    set.iBeam = SystemCursor(IBeamShape);
    const char* adjust[4] = {"ptr_adjust1_osx.png", "ptr_adjust2_osx.png", "ptr_adjust3_osx.png", "ptr_adjust4_osx.png"};
    for (int i = 0; i < 4; ++i)
        set.adjust[i] = CursorFromPNG(adjust[i], 1, 1);
    set.cross = CursorFromPNG("ptr_cross.png", 6, 6);
    set.handwritingDot = CursorFromPNG("ptr_hnpdot.png", 2, 2);
    set.handwritingEraser = CursorFromPNG("ptr_hnperase.png", 2, 2);
    set.resizeLeftRight = SystemCursor(ResizeLeftRightShape);
    set.resizeUpDown = SystemCursor(ResizeUpDownShape);
    set.resizeDiagonal = SystemCursor(ResizeDiagonalShape);
    ProgramCursors = set;
    return true;
}

void SetArrowCursor()
{
    if (Output().setArrow)
        Output().setArrow();
}

void SetCursorShape(CursorHandle cursor)
{
    // This test must come before the I-beam comparison: until SetUpCursors has run,
    // ProgramCursors.iBeam is null too and a null cursor would match it.
    if (!cursor)
        return;
    // The system's I-beam is fetched anew each time, as the system may have changed it.
    if (cursor == ProgramCursors.iBeam) {
        static CursorRecord freshIBeam{IBeamShape, QImage(), 0, 0};
        cursor = &freshIBeam;
    }
    if (Output().setCursor)
        Output().setCursor(cursor);
}

void HidePointer()
{
    if (Output().hide)
        Output().hide();
}

void ShowPointer()
{
    if (Output().show)
        Output().show();
}

bool DescribeCursor(CursorHandle cursor, CursorDescription* d)
{
    if (!cursor || !d)
        return false;
    d->shape = cursor->shape;
    // System shapes carry a null QImage, so their width and height come out as 0.
    d->width = cursor->image.width();
    d->height = cursor->image.height();
    d->hotX = cursor->hotX;
    d->hotY = cursor->hotY;
    return true;
}
