// The system alert sound, for the shell bridges' beep hook.
#pragma once

void DesktopSystemBeep();
// The beeps sounded since the start (what the program's tests hear of them).
int DesktopBeepCount();
