#pragma once
// The PDF resolution dialog's rules: which of its three buttons a resolution opens on, and the
// resolution each button stands for.

#include <cstdint>

enum class PdfResolutionButton { Low, Medium, High };

// Chooses the button for the render resolution; a resolution below 200 is raised to 200 at once.
PdfResolutionButton ChoosePdfResolutionButton(std::int32_t& resolution);
// 200, 300 or 400 dots per inch.
std::int32_t PdfResolutionOfButton(PdfResolutionButton button);
