#pragma once
// Input devices that exist only for a test: umockdev's testbed fakes sysfs,
// the udev database, the uevent socket and the device nodes of the process,
// which must run under umockdev-wrapper (its preload library). Each device
// answers the evdev ioctls from a small state of its own (keys down, LEDs),
// and events are written to it as the kernel would send them.
#include <linux/input-event-codes.h>

#include <memory>
#include <string>
#include <vector>

namespace keyharp::e2e {

struct FakeDeviceSetup {
    enum class Kind { keyboard, mouse, not_evdev };
    Kind kind = Kind::keyboard;
    bool num_lock_led = true;  // the keyboard has a Num Lock LED
    bool num_lock_on = false;  // ...and it is lit
    std::vector<unsigned> keys_down;  // down when the device appears
};

class FakeInputDevices {
public:
    // Nullptr outside umockdev's preload (then the test must skip or fail).
    static std::unique_ptr<FakeInputDevices> create();
    ~FakeInputDevices();
    FakeInputDevices(const FakeInputDevices&) = delete;
    FakeInputDevices& operator=(const FakeInputDevices&) = delete;

    // Adds a device; announce = also send the "add" uevent (a hot-plug).
    // Returns its sysfs path, which names it below; empty on failure.
    std::string add(const FakeDeviceSetup& setup, bool announce = false);
    // Sends the "remove" uevent and takes the device away.
    void remove(const std::string& syspath);

    // Writes one event and the SYN_REPORT that closes it.
    bool send(const std::string& syspath, unsigned type, unsigned code, int value);
    bool key(const std::string& syspath, unsigned code, bool down);
    // Changes the state the device reports when asked (EVIOCGKEY) without an
    // event, then sends SYN_DROPPED: as if the kernel had lost the events.
    bool drop_events_with_keys_down(const std::string& syspath, const std::vector<unsigned>& down);
    // Lights or darkens the Num Lock LED and reports it (EV_LED).
    bool set_num_lock_led(const std::string& syspath, bool on);

    // Whether anything tried to grab a device (EVIOCGRAB) or wrote to one.
    bool grabbed() const;
    bool written_to();

    struct State;

private:
    explicit FakeInputDevices(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace keyharp::e2e
