// Calls an installed hook; a hook left null does nothing.
#pragma once

template <class... A>
void CallHook(void (*hook)(A...), A... arguments)
{
    if (hook)
        hook(arguments...);
}
