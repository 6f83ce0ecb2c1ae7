/*
 * Sends keys with xdotool and reads the result back over Xlib. A command that merely ran proves
 * little, so focus and Num Lock are polled until the server reports the wanted state or time runs
 * out. Key presses come in three forms: held until an effect shows, held by an object, or played
 * as a list. The timed list is turned into one long xdotool command line, so that starting
 * processes does not disturb its rhythm.
 */
#include "tests/support/x_keys.h"

#include "tests/support/e2e.h"
#include "tests/support/x_display.h"

#include <algorithm>

#include <chrono>
#include <memory>

// Included last: Xlib's macros clash with names in the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace keyharp::e2e {

void DisplayCloser::operator()(Display* display) const { XCloseDisplay(display); }

DisplayPtr open_display() { return DisplayPtr(XOpenDisplay(nullptr)); }

unsigned long focus_own_window(Display* display)
{
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 200, 100, 0, 0, 0xffffff);
    XStoreName(display, window, "elsewhere");
    XMapRaised(display, window);
    // xdotool is another client, so the server must know the window before its id is handed over.
    XSync(display, False);
    const std::string id = std::to_string(window);
    const bool activated = wait_until(
        [&] { return run("xdotool windowactivate --sync " + id + " 2>/dev/null").has_value(); },
        std::chrono::seconds(5));
    // Asks which window is active instead of relying on the activation alone. stoul stops at the
    // line end that follows the number.
    const auto active = run("xdotool getactivewindow");
    if (!activated || !active || std::stoul(*active) != window)
        return 0;
    return window;
}

namespace {

bool num_lock_on(Display* display)
{
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return false;
    // Finds the modifier that Num Lock is bound to on this keyboard. When no key carries it the
    // mask is 0, and Mod2, its usual place, is tested instead.
    const unsigned mask = XkbKeysymToModifiers(display, XK_Num_Lock);
    return (state.locked_mods & (mask != 0 ? mask : Mod2Mask)) != 0;
}

}  // namespace

bool num_lock_on()
{
    const DisplayPtr display = open_display();
    // Without a display the answer is false, the same as for Num Lock off.
    return display && num_lock_on(display.get());
}

bool set_num_lock(bool on)
{
    const DisplayPtr display = open_display();
    if (!display)
        return false;
    // The key toggles, so it is pressed only when the state differs; a needless press would turn
    // it the wrong way.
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
    // Released whether or not the effect was seen, since a key left down would go on repeating
    // into later steps.
    run("xdotool keyup " + key);
    return seen;
}

Held::Held(const std::string& down, std::string up) : up_(std::move(up))
{
    // ok_ remembers whether the down command worked; release() sends the up command only then.
    ok_ = run("xdotool " + down).has_value();
}

void Held::release()
{
    if (ok_)
        run("xdotool " + up_);
    // Makes a second release() do nothing.
    ok_ = false;
}

void press_keys(std::initializer_list<std::string> keys, std::chrono::milliseconds hold)
{
    const std::string seconds = std::to_string(static_cast<double>(hold.count()) / 1000.0);
    // One xdotool process does the press, the pause and the release, so the time to start a
    // process does not lengthen the hold. A hold of 50 ms becomes "sleep 0.050000".
    for (const std::string& key : keys)
        run("xdotool keydown " + key + " sleep " + seconds + " keyup " + key + " sleep 0.02");
}

void press_keys(const std::vector<int>& keycodes, std::chrono::milliseconds period,
                std::chrono::milliseconds hold)
{
    struct Event {
        long at_ms;
        bool down;
        int keycode;
    };
    std::vector<Event> events;
    // Key i goes down at i * period and up hold later. With period and hold both 50, two keys give
    // down 0, up 50, down 50, up 100; the sort keeps the release at 50 ahead of the press.
    for (std::size_t i = 0; i < keycodes.size(); ++i) {
        const long at = static_cast<long>(i) * period.count();
        events.push_back({at, true, keycodes[i]});
        events.push_back({at + hold.count(), false, keycodes[i]});
    }
    // At the same moment releases go first, so a key coming round is free.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.at_ms < b.at_ms || (a.at_ms == b.at_ms && !a.down && b.down);
    });

    // Each xdotool event costs about a millisecond (a round trip to the
    // server); the sleeps give that back so the run keeps its schedule.
    constexpr double event_cost_ms = 1.0;
    std::vector<std::string> args;
    long now = 0;
    int since_sleep = 0;
    for (const Event& e : events) {
        if (e.at_ms > now) {
            // With those events, one has been sent when 50 is due, so the sleep is 49 ms; two more
            // are sent before 100, so the next is 48 ms.
            const double ms = static_cast<double>(e.at_ms - now) - event_cost_ms * since_sleep;
            if (ms > 0) {
                args.push_back("sleep");
                args.push_back(std::to_string(ms / 1000.0));
            }
            // Moves to the planned time even when no sleep was added, so an overrun is not carried
            // into the next gap.
            now = e.at_ms;
            since_sleep = 0;
        }
        args.push_back(e.down ? "keydown" : "keyup");
        args.push_back("--delay");
        args.push_back("0");
        args.push_back(std::to_string(e.keycode));
        ++since_sleep;
    }
    auto child = e2e::Child::start(find_program("xdotool").value_or("xdotool"), args, {});
    // A generous limit against a hang: four times the planned length plus 30 s, so 30.4 s for a
    // plan of 100 ms.
    if (child)
        child->wait(std::chrono::milliseconds(now * 4 + 30'000));
}

}  // namespace keyharp::e2e
