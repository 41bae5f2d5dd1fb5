// The handwriting window's pointer shape: the pen, the thick pen of the plain-underline tool, or in
// the typeset view the arrow over what a tap would act on.
#pragma once

void UpdateHandwritingCursor();
