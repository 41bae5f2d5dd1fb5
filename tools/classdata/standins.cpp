// The bitmap distortions of the feature-grid code size their scratch block through the memory
// layer; this tool never distorts, so it links without that layer.
#include "platform/MemoryBlocks.h"

int32_t Block_Size(void* const&) { return 0; }
