// The handwriting view as the rest of the program reaches it: the renderer's and the window
// layer's hooks, the view's wheel scrolling the rows and the Handwriting menu's four area items.
#pragma once

void InstallHandwritingViewActions();
void RemoveHandwritingViewActions();
