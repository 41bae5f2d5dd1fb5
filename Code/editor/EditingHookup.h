// Puts the output score's editing in place at start-up: the output window's clicks reach the
// click handler, the score editor saves its undo steps into the ring, the score model and the
// output housekeeping clear the ring, and the end of a press clears the drag flags.
#pragma once

void InstallOutputEditing();
