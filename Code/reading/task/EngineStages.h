// The engine's part of reading a page: starting and releasing the engine, handing it the page and
// the staves the program found, and running its page recognition, as the reading task's stages.
#pragma once

#include <cstdint>
#include <string>

struct ReadingPageContext;

// The letters of the instrument language's OCR set that lie above the common characters (codes
// 161 to 255), as the engine's text reader takes them: one byte each; empty without a set.
std::string EngineLanguageCharacters(int32_t languageCode);

// Installs the engine's stages into the reading task.
void InstallEngineStages();
