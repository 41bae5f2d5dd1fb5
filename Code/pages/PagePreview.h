// The page manager's preview picture: a stored page's scan, read beside the current page and
// scaled down to the preview's size.
#pragma once

#include <cstdint>

// Fills the preview fields of PageManager with the stored scan of the entry as red, green, blue
// pixels no larger than the pane's width and the preview height (a smaller scan keeps its size),
// with the staves of the page's data file (their tops, and where each system starts).
// The working image, the current page and its data stay as they are. False, with the picture
// fields and the staves empty, when the scan cannot be read.
bool LoadPagePreview(int32_t entry);
// Whether the preview fields were made from the entry's page as its stored scan is now.
bool PagePreviewShows(int32_t entry);
