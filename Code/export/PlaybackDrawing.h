// Hands the playback position and the staves that play to the page drawing, which marks the bar
// being played in performance mode (installed at start-up).
#pragma once

void InstallPlaybackIntoPageDrawing();
