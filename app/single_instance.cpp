#include "app/single_instance.h"

namespace keyharp {

std::string second_start_note(bool brought_forward, bool keyboard_given)
{
    std::string note = "keyharp: Keyharp is already running; ";
    note += brought_forward ? "its window was brought to the front.\n"
                            : "its window could not be reached.\n";
    // The running one reads the keyboard the way it was started with; it
    // would have to drop its reader mid-play to take another.
    if (keyboard_given)
        note += "keyharp: --keyboard changes nothing in the Keyharp that is running; close it first to "
                "choose again.\n";
    return note;
}

}  // namespace keyharp
