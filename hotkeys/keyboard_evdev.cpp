/*
 * Reads the machine's keyboards from their kernel event devices and merges them into one key
 * snapshot. create subscribes to udev and opens the keyboards already present. Each read_all then
 * polls one epoll set, takes plug and unplug notices, drains keyboards that may hold events and
 * asks KeyReadings for the result. Events pass from drain to handle to press or release, which
 * remember what each keyboard holds. A keyboard that leaves is marked gone first and erased later
 * by drop_gone, so pointers to it stay valid during the pass.
 */
#include "hotkeys/keyboard_evdev.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <libudev.h>
#include <linux/input-event-codes.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <array>
#include <bitset>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unique_fd_posix.h"
#include "hotkeys/key_map_evdev.h"
#include "hotkeys/key_readings.h"

namespace keyharp {
namespace {

// These deleters let unique_ptr give back the C libraries' objects on every return path. The udev
// ones drop a reference, since those objects are reference counted.
struct UdevUnref {
    void operator()(udev* u) const { udev_unref(u); }
};
struct MonitorUnref {
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
};
struct EnumerateUnref {
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
};
struct DeviceUnref {
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
// libevdev_free does not close the descriptor, which is why Keyboard owns it separately in fd.
struct EvdevFree {
    void operator()(libevdev* d) const { libevdev_free(d); }
};
using UdevPtr = std::unique_ptr<udev, UdevUnref>;
using MonitorPtr = std::unique_ptr<udev_monitor, MonitorUnref>;
using EnumeratePtr = std::unique_ptr<udev_enumerate, EnumerateUnref>;
using DevicePtr = std::unique_ptr<udev_device, DeviceUnref>;
using EvdevPtr = std::unique_ptr<libevdev, EvdevFree>;

// A flood of events (a stuck device) cannot hold a tick forever.
constexpr int kMaxEventsPerDrain = 4096;

// Lives on the heap and must not move, because epoll keeps its raw address as event data. device
// is declared after fd, so it is freed before the descriptor closes.
struct Keyboard {
    std::string syspath;
    UniqueFd fd;
    EvdevPtr device;
    std::bitset<KEY_CNT> down;
    std::array<VkPair, KEY_CNT> vks{};  // the codes a key counts for while down
    // Kept apart from the LED's state so that num_lock_on can tell an unlit LED from a keyboard
    // that has none.
    bool has_num_lock_led = false;
    bool num_lock_led = false;
    bool unread = true;  // may hold events: reported readable, or a drain stopped short
    bool gone = false;
};

// Demands both the udev keyboard property and an event node, since other input devices can't be
// read through libevdev. The null tests come first because a string_view can't be built from null.
bool is_keyboard(udev_device* device)
{
    const char* keyboard = udev_device_get_property_value(device, "ID_INPUT_KEYBOARD");
    const char* node = udev_device_get_devnode(device);
    return keyboard != nullptr && std::string_view(keyboard) == "1" && node != nullptr &&
           std::string_view(node).starts_with("/dev/input/event");
}

class Reader final : public KeyboardReaderEvdev {
public:
    static std::unique_ptr<Reader> create();

    void read_all(KeySnapshot& out) override;
    int quiet_until_readable() override;
    size_t keyboards() const override { return keyboards_.size(); }

private:
    Reader(UdevPtr u, MonitorPtr monitor, UniqueFd epoll)
        : udev_(std::move(u)), monitor_(std::move(monitor)), epoll_(std::move(epoll))
    {
    }

    void add(udev_device* device);
    void take_udev_events();
    bool drain(Keyboard& keyboard);
    void handle(Keyboard& keyboard, const input_event& event);
    void press(Keyboard& keyboard, unsigned code);
    void release(Keyboard& keyboard, unsigned code);
    void drop_gone();
    bool num_lock_on() const;

    // Members are destroyed in reverse order, so the keyboards go before epoll_, and monitor_
    // before the udev context it came from.
    UdevPtr udev_;
    MonitorPtr monitor_;
    UniqueFd epoll_;  // every keyboard and the udev monitor: readable when any reports
    std::vector<std::unique_ptr<Keyboard>> keyboards_;
    KeyReadings readings_;
    // False until the first read_all, and again whenever a pass stops at its event limit.
    // quiet_until_readable depends on it.
    bool drained_all_ = false;
};

std::unique_ptr<Reader> Reader::create()
{
    UdevPtr u(udev_new());
    if (!u)
        return nullptr;
    // Subscribe before enumerating: a keyboard plugged in between is then
    // reported rather than missed.
    MonitorPtr monitor(udev_monitor_new_from_netlink(u.get(), "udev"));
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "input", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor.get()) < 0)
        return nullptr;
    UniqueFd epoll(epoll_create1(EPOLL_CLOEXEC));
    if (epoll.get() < 0)
        return nullptr;
    epoll_event watch{};
    watch.events = EPOLLIN;
    // A null pointer marks the monitor's events; keyboards store their own address here.
    watch.data.ptr = nullptr;  // the monitor
    if (epoll_ctl(epoll.get(), EPOLL_CTL_ADD, udev_monitor_get_fd(monitor.get()), &watch) < 0)
        return nullptr;

    // The constructor is private, so make_unique can't reach it.
    std::unique_ptr<Reader> reader(new Reader(std::move(u), std::move(monitor), std::move(epoll)));
    EnumeratePtr enumerate(udev_enumerate_new(reader->udev_.get()));
    if (!enumerate)
        return nullptr;
    udev_enumerate_add_match_subsystem(enumerate.get(), "input");
    udev_enumerate_add_match_property(enumerate.get(), "ID_INPUT_KEYBOARD", "1");
    // A failed scan still returns a usable reader, since keyboards plugged in later arrive through
    // the monitor.
    if (udev_enumerate_scan_devices(enumerate.get()) < 0)
        return reader;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get()))
    {
        DevicePtr device(
            udev_device_new_from_syspath(reader->udev_.get(), udev_list_entry_get_name(entry)));
        if (device)
            reader->add(device.get());
    }
    return reader;
}

// Opens a device and starts tracking it, or leaves keyboards_ unchanged if any step fails. It
// serves both the first scan and later udev events.
void Reader::add(udev_device* device)
{
    if (!is_keyboard(device))
        return;
    const std::string syspath = udev_device_get_syspath(device);
    // A repeated notice for a known keyboard is ignored. An entry marked gone doesn't count, so a
    // keyboard that comes back under the same path before drop_gone runs gets a fresh entry.
    for (const auto& keyboard : keyboards_)
        if (keyboard->syspath == syspath && !keyboard->gone)
            return;

    // Read-only: nothing is ever written to a keyboard, and it is never grabbed.
    UniqueFd fd(open(udev_device_get_devnode(device), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return;  // not ours to read
    libevdev* raw = nullptr;
    if (libevdev_new_from_fd(fd.get(), &raw) < 0)
        return;
    auto keyboard = std::make_unique<Keyboard>();
    keyboard->syspath = syspath;
    keyboard->fd = std::move(fd);
    // Takes ownership at once, so the early returns below free the libevdev object.
    keyboard->device.reset(raw);
    if (!libevdev_has_event_type(raw, EV_KEY))
        return;
    epoll_event watch{};
    watch.events = EPOLLIN;
    watch.data.ptr = keyboard.get();
    // Registered before it joins keyboards_, so a failure simply destroys it. The address given to
    // epoll survives the move below, which moves the unique_ptr and not the Keyboard.
    if (epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, keyboard->fd.get(), &watch) < 0)
        return;

    keyboard->has_num_lock_led = libevdev_has_event_code(raw, EV_LED, LED_NUML);
    keyboard->num_lock_led = libevdev_get_event_value(raw, EV_LED, LED_NUML) != 0;
    // The LED state must be set and the keyboard listed before the presses below, because press
    // calls num_lock_on, which looks through keyboards_.
    Keyboard& added = *keyboards_.emplace_back(std::move(keyboard));
    // libevdev took the keys' state (EVIOCGKEY) when it opened the device.
    for (unsigned code = 0; code < KEY_CNT; ++code)
        if (libevdev_get_event_value(raw, EV_KEY, code) != 0)
            press(added, code);
}

void Reader::read_all(KeySnapshot& out)
{
    // Assumed true here; take_udev_events and drain set it back to false if they hit their limit.
    drained_all_ = true;
    std::array<epoll_event, 16> ready{};
    // The zero timeout makes this a poll that doesn't block. On failure count is -1, the loop is
    // skipped and a snapshot is still produced.
    const int count = epoll_wait(epoll_.get(), ready.data(), static_cast<int>(ready.size()), 0);
    for (int i = 0; i < count; ++i) {
        auto* keyboard = static_cast<Keyboard*>(ready[static_cast<size_t>(i)].data.ptr);
        // Adding keyboards here can grow the vector but doesn't invalidate the pointers still
        // waiting in ready, and nothing is erased before drop_gone.
        if (keyboard == nullptr) {
            take_udev_events();
        } else if (ready[static_cast<size_t>(i)].events & (EPOLLHUP | EPOLLERR)) {
            drain(*keyboard);  // whatever it said before it went
            keyboard->gone = true;
        } else {
            // Just flagged here, so the loop below drains new reports, leftovers from a stopped
            // drain and keyboards added in this pass alike.
            keyboard->unread = true;
        }
    }
    // A quiet keyboard costs nothing: only those with something to say are read.
    if (count == static_cast<int>(ready.size()))
        for (const auto& keyboard : keyboards_)
            keyboard->unread = true;  // more may be ready than one wait returns
    for (const auto& keyboard : keyboards_) {
        if (keyboard->gone || !keyboard->unread)
            continue;
        // Cleared before draining because drain sets it again when it stops short.
        keyboard->unread = false;
        if (!drain(*keyboard))
            keyboard->gone = true;
    }
    // Must run before the snapshot is taken, so that keys of a departed keyboard already read as
    // up.
    drop_gone();
    readings_.read(out);
}

void Reader::take_udev_events()
{
    for (int i = 0; i < kMaxEventsPerDrain; ++i) {
        DevicePtr device(udev_monitor_receive_device(monitor_.get()));
        if (!device)
            return;
        const char* action = udev_device_get_action(device.get());
        if (action == nullptr)
            continue;
        const std::string_view what(action);
        // A change notice may concern a device that was not accepted before; add filters out the
        // ones already known.
        if (what == "add" || what == "change") {
            add(device.get());
        } else if (what == "remove") {
            const char* syspath = udev_device_get_syspath(device.get());
            for (const auto& keyboard : keyboards_)
                if (syspath != nullptr && keyboard->syspath == syspath)
                    keyboard->gone = true;
        }
    }
    // Reached when the limit ran out before the queue was seen empty, so more notices may be
    // waiting.
    drained_all_ = false;
}

// Handles queued events until the device has none left or the limit is reached, and returns true
// in both cases. False means the keyboard can't be used any more.
bool Reader::drain(Keyboard& keyboard)
{
    libevdev* device = keyboard.device.get();
    for (int i = 0; i < kMaxEventsPerDrain; ++i) {
        input_event event{};
        int rc = libevdev_next_event(device, LIBEVDEV_READ_FLAG_NORMAL, &event);
        if (rc == LIBEVDEV_READ_STATUS_SYNC) {
            // The kernel dropped events: libevdev replays the difference
            // between what we saw and the device's state now.
            while (rc == LIBEVDEV_READ_STATUS_SYNC && i++ < kMaxEventsPerDrain) {
                rc = libevdev_next_event(device, LIBEVDEV_READ_FLAG_SYNC, &event);
                if (rc == LIBEVDEV_READ_STATUS_SYNC)
                    handle(keyboard, event);
            }
            // Whatever ended the replay, the next normal read decides how to go on. Replayed
            // events use up the same limit through i++.
            continue;
        }
        if (rc == LIBEVDEV_READ_STATUS_SUCCESS) {
            handle(keyboard, event);
            continue;
        }
        if (rc == -EAGAIN)
            return true;
        return false;  // ENODEV: unplugged; anything else: unreadable from now on
    }
    drained_all_ = false;
    // libevdev may already have pulled events into its own queue, where epoll can't see them, so
    // the flag makes the next read_all come back here.
    keyboard.unread = true;
    return true;
}

void Reader::handle(Keyboard& keyboard, const input_event& event)
{
    // The bound on event.code protects down and vks, which have KEY_CNT entries.
    if (event.type == EV_KEY && event.code < KEY_CNT) {
        if (event.value == 1)
            press(keyboard, event.code);
        else if (event.value == 0)
            release(keyboard, event.code);
        // 2 is the key's auto-repeat: it stays down.
    } else if (event.type == EV_LED && event.code == LED_NUML) {
        // Affects later presses; keys already held keep the codes stored for them.
        keyboard.num_lock_led = event.value != 0;
    }
}

void Reader::press(Keyboard& keyboard, unsigned code)
{
    // A second press without a release would raise the counts twice and leave them above zero
    // after the single release.
    if (keyboard.down[code])
        return;
    const KeyCodes codes = evdev_key_codes(code);
    keyboard.down[code] = true;
    // Stored so that release undoes exactly this press. Keypad 5 pressed with Num Lock on stores
    // 101, and its release lowers 101 even if Num Lock is off by then.
    keyboard.vks[code] = num_lock_on() ? codes.num_lock_on : codes.num_lock_off;
    readings_.press(keyboard.vks[code]);
}

void Reader::release(Keyboard& keyboard, unsigned code)
{
    // A release with no recorded press is ignored; it could otherwise lower a count that another
    // keyboard's key is holding.
    if (!keyboard.down[code])
        return;
    keyboard.down[code] = false;
    readings_.release(keyboard.vks[code]);
}

void Reader::drop_gone()
{
    for (auto it = keyboards_.begin(); it != keyboards_.end();) {
        Keyboard& keyboard = **it;
        if (!keyboard.gone) {
            ++it;
            continue;
        }
        // Its keys go up with it: nothing stays down for a keyboard that left.
        for (unsigned code = 0; code < KEY_CNT; ++code)
            release(keyboard, code);
        // Must come before erase, which destroys the Keyboard whose address epoll holds.
        epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, keyboard.fd.get(), nullptr);
        it = keyboards_.erase(it);
    }
}

// One lit LED on any keyboard means on, and LEDs that are all unlit mean off. With no Num Lock LED
// anywhere the answer is on, so keypad keys read as numbers.
bool Reader::num_lock_on() const
{
    bool any_led = false;
    for (const auto& keyboard : keyboards_) {
        if (!keyboard->has_num_lock_led)
            continue;
        if (keyboard->num_lock_led)
            return true;
        any_led = true;
    }
    return !any_led;
}

// Returns a descriptor that becomes readable on the next event, or -1 when unread events may
// remain that it would not signal, in which case waiting on it could miss them.
int Reader::quiet_until_readable()
{
    if (!drained_all_)
        return -1;
    // Events buffered inside libevdev don't make the descriptor readable. An error is nonzero too
    // and also gives -1.
    for (const auto& keyboard : keyboards_)
        if (libevdev_has_event_pending(keyboard->device.get()) != 0)
            return -1;
    // epoll_ keeps ownership of the descriptor, which closes with the reader.
    return epoll_.get();
}

}  // namespace

std::unique_ptr<KeyboardReaderEvdev> KeyboardReaderEvdev::create()
{
    return Reader::create();
}

}  // namespace keyharp
