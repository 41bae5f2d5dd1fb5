/*
 * Holds the one shared copy of the editor's drawing state and of the playback calls, and resets
 * both together.
 */
#include "EditorDrawState.h"

EditorDrawStateRecord EditorDrawState;
PlaybackDrawClients PlaybackDrawHooks;

void ResetEditorDrawState()
{
    EditorDrawState = EditorDrawStateRecord{};
    PlaybackDrawHooks = PlaybackDrawClients{};
}
