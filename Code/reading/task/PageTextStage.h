// The reading task's text stage: after the engine's page pass, the pieces of ink outside the
// staves are collected and the page's texts are read into its text items.
#pragma once

#include "reading/task/ReadingTask.h"

// False ends the page (the user cancelled, or the result score's texts said stop).
bool ReadPageTextStage(ReadingPageContext& page);
// Installs the stage and the start of a reading run, which shows each text notice once again.
void InstallPageTextReading();
