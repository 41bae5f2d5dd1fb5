/*
 * Delivers an event to a state in two steps: SendTo decides whether the state is concerned, and
 * Apply calls the handler that matches the event's type. The answer says whether the state stays
 * open; read events pass on what the handler returns.
 */
#include "export/ExportEvents.h"

#include "export/ExportError.h"
#include "export/SymbolStates.h"

bool CNiffEventOnSpecificVoice::SendTo(CNiffSymbolState& state) const
{
    // A state that does not take this voice is skipped and stays open.
    return state.AcceptsVoice(voice) ? Apply(state) : true;
}

bool CNiffEventPreReadNewBlock::Apply(CNiffSymbolState& state) const { return state.OnPreReadNewBlock(); }
bool CNiffEventOnEndOfBar::Apply(CNiffSymbolState& state) const { return state.OnEndOfBar(); }
bool CNiffEventOnReadStem::Apply(CNiffSymbolState& state) const { return state.OnReadStem(*this); }
bool CNiffEventOnReadNotehead::Apply(CNiffSymbolState& state) const { return state.OnReadNotehead(*this); }
bool CNiffEventOnReadRest::Apply(CNiffSymbolState& state) const { return state.OnReadRest(*this); }

// Output events never close a state.
bool CNiffEventOnOutputStem::Apply(CNiffSymbolState& state) const
{
    state.OnOutputStem(*this);
    return true;
}

bool CNiffEventOnOutputNotehead::Apply(CNiffSymbolState& state) const
{
    state.OnOutputNotehead(*this);
    return true;
}

bool CNiffEventOnOutputRest::Apply(CNiffSymbolState& state) const
{
    state.OnOutputRest(*this);
    return true;
}

// Throws by default, so a handler whose state may be cancelled must override it.
void CNiffSymbolEventHandler::OnCancel() { CheckOrThrowExportError(false); }
