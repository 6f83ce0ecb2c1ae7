#include "soundbank/player/pulse_library.h"

#include <dlfcn.h>

namespace keyharp::pulse {

const Library* load_library()
{
    static const Library* const loaded = []() -> const Library* {
        // The run-time name, as a linked program would ask for it. Local: its
        // symbols stay out of the way of anything else in the process.
        void* handle = ::dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return nullptr;
        static Library library;
        bool complete = true;
#define KEYHARP_PULSE_FIND(name)                                                  \
    library.name = reinterpret_cast<decltype(library.name)>(::dlsym(handle, #name)); \
    complete = complete && library.name != nullptr;
        KEYHARP_PULSE_FUNCTIONS(KEYHARP_PULSE_FIND)
#undef KEYHARP_PULSE_FIND
        // Left loaded even when incomplete: unloading a library that may have
        // started threads of its own is never safe.
        return complete ? &library : nullptr;
    }();
    return loaded;
}

}  // namespace keyharp::pulse
