// The mark shape rule the generator shares with the articulation stage lives beside the component
// trace, which polls the reading for a stop; this tool reads no page and never stops.
#include "pages/SmallHelpers.h"

int PollReadCancel(int) { return 1; }
