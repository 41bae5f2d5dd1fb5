// The system alert sound, for the shell bridges' beep hook.
#pragma once

void DesktopSystemBeep();
