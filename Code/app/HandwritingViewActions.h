// The handwriting layer as the rest of the program reaches it: the renderer's and the window
// layer's hooks, the view's wheel scrolling the rows, the Handwriting menu's four area items, the
// window's Undo and Redo on its own history, and the interpretation's metronome marks.
#pragma once

void InstallHandwritingViewActions();
void RemoveHandwritingViewActions();
// A ".vlm" handed to the open queue opens as a handwriting score in its window; other projects
// open as before. Installed over the projects' opening.
void InstallHandwritingScoreOpening();
