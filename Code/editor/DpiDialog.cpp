/*
 * Picks the PDF dialog's button for a render resolution, and gives back the resolution for a
 * button.
 */
#include "editor/DpiDialog.h"

#include <cstdlib>

PdfResolutionButton ChoosePdfResolutionButton(std::int32_t& resolution)
{
    if (resolution <= 199) {
        resolution = 200;
        return PdfResolutionButton::Low;
    }
    // The match allows 4 either way: 396 to 404 open High, while 350 falls through to Low
    // unchanged.
    if (std::abs(static_cast<std::int64_t>(resolution) - 400) <= 4)
        return PdfResolutionButton::High;
    if (std::abs(static_cast<std::int64_t>(resolution) - 300) <= 4)
        return PdfResolutionButton::Medium;
    return PdfResolutionButton::Low;
}

std::int32_t PdfResolutionOfButton(PdfResolutionButton button)
{
    switch (button) {
    case PdfResolutionButton::High: return 400;
    case PdfResolutionButton::Medium: return 300;
    case PdfResolutionButton::Low: break;
    }
    return 200;
}
