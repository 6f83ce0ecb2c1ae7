#include "app/single_instance.h"

#include "i18n/texts.h"

namespace keyharp {

std::string second_start_note(bool brought_forward, bool keyboard_given)
{
    std::string note(i18n::text(brought_forward ? i18n::Text::instance_brought_forward
                                                : i18n::Text::instance_not_reached));
    note += '\n';
    // The running one reads the keyboard the way it was started with; it
    // would have to drop its reader mid-play to take another.
    if (keyboard_given) {
        note += i18n::text(i18n::Text::instance_keyboard_unchanged);
        note += '\n';
    }
    return note;
}

}  // namespace keyharp
