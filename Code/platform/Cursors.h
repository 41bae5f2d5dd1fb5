// The program's pointer shapes: made once at start-up from the system's cursors and from our PNG
// images in the resources (ptr_*.png, with their hot spots), and set on request.
#pragma once

#include <cstdint>

struct CursorRecord;
typedef const CursorRecord* CursorHandle;  // none: a cursor that could not be made

struct CursorSet {
    CursorHandle pointingHand = nullptr;
    CursorHandle iBeam = nullptr;
    CursorHandle adjust[4] = {};
    CursorHandle cross = nullptr;
    CursorHandle handwritingDot = nullptr;
    CursorHandle handwritingEraser = nullptr;
    CursorHandle resizeLeftRight = nullptr;
    CursorHandle resizeUpDown = nullptr;
    CursorHandle resizeDiagonal = nullptr;  // north-east to south-west
};
extern CursorSet ProgramCursors;

// Makes the cursor set; answers true.
bool SetUpCursors();
// A cursor from a PNG image of the resources with its hot spot; none when the image cannot be
// read or decoded.
CursorHandle CursorFromPNG(const char* name, int32_t hotX, int32_t hotY);
void SetArrowCursor();
// Sets a cursor; none leaves the pointer as it was.
void SetCursorShape(CursorHandle cursor);
void HidePointer();
void ShowPointer();

// What a cursor is: one of the system's shapes, or an image of a size with its hot spot.
enum SystemCursorShape : int32_t {
    ImageCursor = -1,
    ArrowShape,
    PointingHandShape,
    IBeamShape,
    ResizeLeftRightShape,
    ResizeUpDownShape,
    ResizeDiagonalShape,
    BlankShape,
};
struct CursorDescription {
    SystemCursorShape shape;
    int32_t width, height, hotX, hotY;
};
bool DescribeCursor(CursorHandle cursor, CursorDescription* description);

// Where pointer shapes go: by default the application's override cursor (nothing while no
// application object exists); tests install a stand-in. Answers the previous output.
struct PointerOutput {
    void (*setCursor)(CursorHandle cursor) = nullptr;
    void (*setArrow)() = nullptr;
    void (*hide)() = nullptr;
    void (*show)() = nullptr;
};
PointerOutput InstallPointerOutput(const PointerOutput& output);
void ResetPointerOutput();
