// The bodies of the score-file and page-data fuzz programs, shared with the tests that run them
// over damaged copies of files our writer made.
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzScoreFileReader(const uint8_t* data, std::size_t size);
int FuzzPageDataReader(const uint8_t* data, std::size_t size);
