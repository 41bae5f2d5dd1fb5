// What the file-reading fuzz programs share: a scratch score library in a temporary folder (in
// memory where /dev/shm exists), a silent alert box, the message table, and the input written out
// as a file for the readers that take a path.
#pragma once

#include "platform/TChar.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Sets everything up on the first call; later calls only answer the scratch folder.
const std::string& FuzzScratchFolder();
// The bytes as the file <scratch>/<name>; answers its path.
std::u16string WriteFuzzFile(const std::string& name, const uint8_t* data, std::size_t size);
// The library folder of the scratch setup (with its trailing slash).
std::u16string FuzzLibraryFolder();
