#include "tests/support/x_keys.h"

#include "tests/support/e2e.h"

#include <chrono>
#include <memory>

// Last: Xlib's macros clash with names in the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace keyharp::e2e {
namespace {

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

bool num_lock_on(Display* display)
{
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return false;
    const unsigned mask = XkbKeysymToModifiers(display, XK_Num_Lock);
    return (state.locked_mods & mask) != 0;
}

}  // namespace

bool num_lock_on()
{
    DisplayPtr display(XOpenDisplay(nullptr));
    return display && num_lock_on(display.get());
}

bool set_num_lock(bool on)
{
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display)
        return false;
    if (num_lock_on(display.get()) != on)
        run("xdotool key Num_Lock");
    return wait_until([&] { return num_lock_on(display.get()) == on; },
                      std::chrono::seconds(2));
}

bool hold_until(const std::string& key, const std::function<bool()>& effect,
                std::chrono::milliseconds limit)
{
    if (!run("xdotool keydown " + key))
        return false;
    const bool seen = wait_until(effect, limit);
    run("xdotool keyup " + key);
    return seen;
}

HeldKey::HeldKey(std::string key) : key_(std::move(key))
{
    ok_ = run("xdotool keydown " + key_).has_value();
}

HeldKey::~HeldKey() { run("xdotool keyup " + key_); }

void press_keys(std::initializer_list<std::string> keys, std::chrono::milliseconds hold)
{
    const std::string seconds = std::to_string(static_cast<double>(hold.count()) / 1000.0);
    for (const std::string& key : keys)
        run("xdotool keydown " + key + " sleep " + seconds + " keyup " + key + " sleep 0.02");
}

}  // namespace keyharp::e2e
