// Window placement at screen coordinates works on X11: under Wayland the program asks Qt for xcb
// (XWayland) unless the user chose a platform.
#pragma once

// Call before the application object is made.
void ChooseWindowPlatform();
