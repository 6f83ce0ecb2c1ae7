/*
 * Holds the part of the claim that needs no platform calls: a wrapper whose lifetime is the
 * claim's, a timed retry for a later start, and the message that start leaves.
 */
#include "app/single_instance.h"

#include "i18n/texts.h"

#include <thread>
#include <utility>

namespace keyharp {

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Destroys impl_ through Impl's virtual destructor, which is where a platform's claim is given up.
SingleInstance::~SingleInstance() = default;

bool SingleInstance::first() const
{
    return impl_->first;
}

std::unique_ptr<SingleInstance> claim_when_free(std::unique_ptr<SingleInstance> later,
                                                std::chrono::milliseconds wait,
                                                const std::function<std::unique_ptr<SingleInstance>()>& create)
{
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
        // Sleeping comes before each try, so a wait of 200 ms gives about four tries and a wait of
        // zero gives none. A try that is again a later start is dropped.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::unique_ptr<SingleInstance> again = create();
        if (!again || again->first())
            return again;
    }
    return later;
}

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
