/*
 * Fakes evdev keyboards and mice on a umockdev testbed. add() describes a device to the testbed
 * and hooks on_ioctl to its node. From then on state queries are answered from the bit sets in
 * Device, while send() writes input events to the node for the program under test to read. The two
 * channels are separate, so key() and set_num_lock_led() change the bits first and send the event
 * second. Lookups and changes of the device map take State's mutex, which is not recursive: a
 * method lets go of it before calling send().
 */
#include "tests/support/fake_evdev.h"

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <gtest/gtest.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace keyharp::e2e {
namespace {

// Bits are packed lowest first, the layout of evdev's bitmap answers on a little-endian machine,
// so bytes can be copied out as it stands. The size rounds up to whole bytes: 9 bits take 2.
template <size_t Bits>
struct BitSet {
    std::array<unsigned char, (Bits + 7) / 8> bytes{};
    void set(unsigned bit, bool on = true)
    {
        // A code out of range is dropped silently, which keeps the writes below inside the array.
        if (bit >= Bits)
            return;
        // KEY_A is 30: byte 30 / 8 = 3, mask 1 << (30 % 8) = 0x40.
        if (on)
            bytes[bit / 8] = static_cast<unsigned char>(bytes[bit / 8] | (1u << (bit % 8)));
        else
            bytes[bit / 8] = static_cast<unsigned char>(bytes[bit / 8] & ~(1u << (bit % 8)));
    }
};

// What one device reports. The types, keys, leds and rels are capabilities that add() fixes; down
// and lit are the current state and change later through key(), drop_events_with_keys_down() and
// set_num_lock_led().
struct Device {
    FakeDeviceSetup setup;
    std::string syspath;
    std::string devnode;
    BitSet<EV_CNT> types;
    BitSet<KEY_CNT> keys;  // which keys it has
    BitSet<KEY_CNT> down;
    BitSet<LED_CNT> leds;  // which LEDs it has
    BitSet<LED_CNT> lit;
    BitSet<REL_CNT> rels;
    // A GObject reference owned by this entry, given up by hand after detaching. It stays null for
    // not_evdev.
    UMockdevIoctlBase* handler = nullptr;
};

}  // namespace

// on_ioctl gets this object as a raw pointer, so it must keep its address and outlive the attached
// handlers.
struct FakeInputDevices::State {
    UMockdevTestbed* testbed = nullptr;
    std::mutex mutex;  // the ioctls are answered on umockdev's worker thread
    std::map<std::string, std::unique_ptr<Device>> devices;  // by devnode
    // Atomic because on_ioctl sets it on the worker thread while grabbed() reads it without the
    // mutex.
    std::atomic<bool> grabbed{false};
    // Only counts up, so a device added after a remove() gets a fresh node name.
    int next_number = 20;
};

namespace {

// Copies an answer into the caller's buffer; the kernel returns how many
// bytes it copied.
void answer(UMockdevIoctlClient* client, const void* data, size_t size, size_t asked, long result)
{
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    GError* error = nullptr;
    // Follows the ioctl argument to the caller's buffer of asked bytes. Failing that, the caller
    // gets EFAULT, as from the kernel for a bad pointer.
    UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(arg, 0, asked, &error);
    if (buffer == nullptr) {
        g_clear_error(&error);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
    }
    const size_t n = std::min(size, asked);
    // Zeroes the whole buffer first, so a caller that asked for more than there is reads zeros in
    // the tail. One that asks for less gets a prefix: of the 96 key bytes, a 32-byte request
    // receives the first 32.
    std::memset(buffer->data, 0, asked);
    std::memcpy(buffer->data, data, n);
    // A negative result stands for "the number of bytes copied"; zero or more is returned as
    // given.
    umockdev_ioctl_client_complete(client, result < 0 ? static_cast<long>(n) : result, 0);
    g_object_unref(buffer);
}

// Each path completes the client and returns TRUE, which tells umockdev the request was handled.
// The lock is held until the answer is copied, so remove() cannot free the Device meanwhile.
gboolean on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user_data)
{
    auto* state = static_cast<FakeInputDevices::State*>(user_data);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    const std::string devnode = umockdev_ioctl_client_get_devnode(client);
    std::lock_guard lock(state->mutex);
    const auto it = state->devices.find(devnode);
    if (it == state->devices.end() || _IOC_TYPE(request) != 'E') {
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return TRUE;
    }
    const Device& d = *it->second;
    // Sized requests carry the buffer length in the request number, so EVIOCGKEY(32) and
    // EVIOCGKEY(96) differ as a whole. Comparing only this part matches them at any length.
    const unsigned nr = _IOC_NR(request);
    const size_t size = _IOC_SIZE(request);
    if (request == EVIOCGRAB) {
        state->grabbed = true;
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    if (request == EVIOCGVERSION) {
        const int version = EV_VERSION;
        // EVIOCGVERSION and EVIOCGID return 0 on success rather than a byte count, hence the
        // explicit 0.
        answer(client, &version, sizeof version, size, 0);
    } else if (request == EVIOCGID) {
        const input_id id{BUS_USB, 0x1234, 0x5678, 0x0111};
        answer(client, &id, sizeof id, size, 0);
    } else if (nr == _IOC_NR(EVIOCGNAME(0))) {
        const std::string name = "Fake keyboard";
        // The terminating NUL is sent and counted: 13 characters give a result of 14 when the
        // buffer has room.
        answer(client, name.c_str(), name.size() + 1, size, -1);
    } else if (nr == _IOC_NR(EVIOCGPHYS(0)) || nr == _IOC_NR(EVIOCGUNIQ(0))) {
        const std::string text = "fake/input0";
        answer(client, text.c_str(), text.size() + 1, size, -1);
    } else if (nr == _IOC_NR(EVIOCGKEY(0))) {
        answer(client, d.down.bytes.data(), d.down.bytes.size(), size, -1);
    } else if (nr == _IOC_NR(EVIOCGLED(0))) {
        answer(client, d.lit.bytes.data(), d.lit.bytes.size(), size, -1);
    } else if (nr == _IOC_NR(EVIOCGPROP(0)) || nr == _IOC_NR(EVIOCGSW(0)) ||
               nr == _IOC_NR(EVIOCGSND(0))) {
        const std::array<unsigned char, 8> none{};
        answer(client, none.data(), none.size(), size, -1);
    } else if (nr >= _IOC_NR(EVIOCGBIT(0, 0)) && nr < _IOC_NR(EVIOCGBIT(EV_MAX, 0)) + 1) {
        // EVIOCGBIT adds the event type to its base number, so subtracting the base gives the type
        // back: one above the base is EV_KEY.
        const unsigned type = nr - _IOC_NR(EVIOCGBIT(0, 0));
        const std::array<unsigned char, 8> none{};
        // Type 0 asks which event types the device has, not for the codes of one type.
        if (type == 0)
            answer(client, d.types.bytes.data(), d.types.bytes.size(), size, -1);
        else if (type == EV_KEY)
            answer(client, d.keys.bytes.data(), d.keys.bytes.size(), size, -1);
        else if (type == EV_LED)
            answer(client, d.leds.bytes.data(), d.leds.bytes.size(), size, -1);
        else if (type == EV_REL)
            answer(client, d.rels.bytes.data(), d.rels.bytes.size(), size, -1);
        else
            answer(client, none.data(), none.size(), size, -1);
    } else {
        umockdev_ioctl_client_complete(client, -1, EINVAL);
    }
    return TRUE;
}

}  // namespace

FakeInputDevices::FakeInputDevices(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<FakeInputDevices> FakeInputDevices::create()
{
    // umockdev_in_mock_environment() says no even under the wrapper here.
    const char* preload = std::getenv("LD_PRELOAD");
    // Checked before the testbed is made, so outside the wrapper the caller gets null and no fake
    // is set up.
    if (preload == nullptr || std::strstr(preload, "libumockdev-preload") == nullptr)
        return nullptr;
    auto state = std::make_unique<State>();
    state->testbed = umockdev_testbed_new();
    if (state->testbed == nullptr)
        return nullptr;
    return std::unique_ptr<FakeInputDevices>(new FakeInputDevices(std::move(state)));
}

FakeInputDevices::~FakeInputDevices()
{
    // Handlers are detached while State still exists, since each holds a raw pointer to it. The
    // testbed goes last because detaching needs it.
    for (auto& [devnode, device] : state_->devices) {
        if (device->handler != nullptr) {
            umockdev_testbed_detach_ioctl(state_->testbed, devnode.c_str(), nullptr);
            g_object_unref(device->handler);
        }
    }
    g_object_unref(state_->testbed);
}

// The order matters: describe the device, attach the handler, enter it in the map, and only then
// announce it. A listener that opens the node on the "add" uevent thus finds its ioctls answered.
std::string FakeInputDevices::add(const FakeDeviceSetup& setup, bool announce)
{
    auto device = std::make_unique<Device>();
    device->setup = setup;
    const int number = state_->next_number++;
    const std::string input = "/devices/virtual/input/input" + std::to_string(number);
    device->syspath = "/sys" + input + "/event" + std::to_string(number);
    device->devnode = "/dev/input/event" + std::to_string(number);
    // Input devices have major 13 and event nodes start at minor 64, so event20 is 13:84.
    const std::string dev = "13:" + std::to_string(64 + number);

    // umockdev's description format: P is the sysfs path, N the node, E a udev property and A a
    // sysfs attribute.
    std::string description = "P: " + input + "/event" + std::to_string(number) + "\n" +
                              "N: input/event" + std::to_string(number) + "\n" +
                              "E: DEVNAME=" + device->devnode + "\n" +
                              "E: SUBSYSTEM=input\nE: ID_INPUT=1\n" + "E: MAJOR=13\nE: MINOR=" +
                              std::to_string(64 + number) + "\n" + "A: dev=" + dev + "\n";
    if (setup.kind == FakeDeviceSetup::Kind::mouse)
        description += "E: ID_INPUT_MOUSE=1\n";
    else
        description += "E: ID_INPUT_KEY=1\nE: ID_INPUT_KEYBOARD=1\n";
    // The blank line closes the event node's block; the second block describes its parent input
    // device.
    description += "\nP: " + input + "\nE: SUBSYSTEM=input\nE: NAME=\"Fake\"\n";

    // Mice get EV_KEY as well, since evdev reports buttons as keys.
    device->types.set(EV_SYN);
    device->types.set(EV_KEY);
    if (setup.kind == FakeDeviceSetup::Kind::mouse) {
        device->types.set(EV_REL);
        device->rels.set(REL_X);
        device->rels.set(REL_Y);
        for (unsigned button : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE})
            device->keys.set(button);
    } else {
        for (unsigned key = KEY_ESC; key <= KEY_MICMUTE; ++key)
            device->keys.set(key);
        // Without num_lock_led the keyboard has no EV_LED type at all, so Caps Lock and Scroll
        // Lock lose their LEDs too.
        if (setup.num_lock_led) {
            device->types.set(EV_LED);
            device->leds.set(LED_NUML);
            device->leds.set(LED_CAPSL);
            device->leds.set(LED_SCROLLL);
            device->lit.set(LED_NUML, setup.num_lock_on);
        }
        for (unsigned key : setup.keys_down)
            device->down.set(key);
    }

    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(state_->testbed, description.c_str(), &error)) {
        ADD_FAILURE() << "umockdev: " << error->message;
        g_clear_error(&error);
        return {};
    }
    // Copied because device is moved into the map before the uevent and the return need them.
    const std::string devnode = device->devnode;
    const std::string syspath = device->syspath;
    if (setup.kind != FakeDeviceSetup::Kind::not_evdev) {
        device->handler = umockdev_ioctl_base_new();
        g_signal_connect(device->handler, "handle-ioctl", G_CALLBACK(on_ioctl), state_.get());
        if (!umockdev_testbed_attach_ioctl(state_->testbed, devnode.c_str(), device->handler,
                                           &error)) {
            ADD_FAILURE() << "umockdev: " << error->message;
            g_clear_error(&error);
        }
    }
    {
        // The device belonged to this call alone until here, so only the insertion needs the lock.
        std::lock_guard lock(state_->mutex);
        state_->devices[devnode] = std::move(device);
    }
    if (announce)
        umockdev_testbed_uevent(state_->testbed, syspath.c_str(), "add");
    return syspath;
}

void FakeInputDevices::remove(const std::string& syspath)
{
    umockdev_testbed_uevent(state_->testbed, syspath.c_str(), "remove");
    // The entry is taken out under the lock but detached after it is released, because on_ioctl
    // takes the same mutex on the worker thread. Its Device lives until this function returns.
    std::unique_ptr<Device> gone;
    {
        std::lock_guard lock(state_->mutex);
        for (auto it = state_->devices.begin(); it != state_->devices.end(); ++it)
            if (it->second->syspath == syspath) {
                gone = std::move(it->second);
                state_->devices.erase(it);
                break;
            }
    }
    if (gone && gone->handler != nullptr) {
        umockdev_testbed_detach_ioctl(state_->testbed, gone->devnode.c_str(), nullptr);
        g_object_unref(gone->handler);
    }
    umockdev_testbed_remove_device(state_->testbed, syspath.c_str());
}

bool FakeInputDevices::send(const std::string& syspath, unsigned type, unsigned code, int value)
{
    std::string devnode;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& [node, device] : state_->devices)
            if (device->syspath == syspath)
                devnode = node;
    }
    if (devnode.empty())
        return false;
    // The testbed's end of the fake node: what is written here is read by whoever opened the node.
    const int fd = umockdev_testbed_get_dev_fd(state_->testbed, devnode.c_str());
    if (fd < 0)
        return false;
    std::array<input_event, 2> events{};
    gettimeofday(&events[0].time, nullptr);
    events[0].type = static_cast<uint16_t>(type);
    events[0].code = static_cast<uint16_t>(code);
    events[0].value = value;
    // Both events carry one time stamp, as they form a single report.
    events[1].time = events[0].time;
    events[1].type = EV_SYN;
    events[1].code = SYN_REPORT;
    // A caller's own EV_SYN event, such as SYN_DROPPED, goes out alone; anything else is followed
    // by SYN_REPORT. A partial write counts as failure.
    const size_t count = type == EV_SYN ? 1 : 2;
    const ssize_t n = write(fd, events.data(), count * sizeof(input_event));
    return n == static_cast<ssize_t>(count * sizeof(input_event));
}

// The bit changes before the event leaves, so a reader that answers the event with EVIOCGKEY
// already sees the new state. With an unknown path nothing changes and send() returns false.
bool FakeInputDevices::key(const std::string& syspath, unsigned code, bool down)
{
    {
        std::lock_guard lock(state_->mutex);
        for (auto& [node, device] : state_->devices)
            if (device->syspath == syspath)
                device->down.set(code, down);
    }
    return send(syspath, EV_KEY, code, down ? 1 : 0);
}

bool FakeInputDevices::drop_events_with_keys_down(const std::string& syspath,
                                                  const std::vector<unsigned>& down)
{
    {
        std::lock_guard lock(state_->mutex);
        for (auto& [node, device] : state_->devices)
            if (device->syspath == syspath) {
                // Replaces the whole set: with key 30 held and down = {42}, only 42 remains.
                device->down = {};
                for (unsigned key : down)
                    device->down.set(key);
            }
    }
    // SYN_DROPPED tells an evdev client that events were lost and that it must ask for the key
    // state again.
    return send(syspath, EV_SYN, SYN_DROPPED, 0);
}

bool FakeInputDevices::set_num_lock_led(const std::string& syspath, bool on)
{
    {
        std::lock_guard lock(state_->mutex);
        for (auto& [node, device] : state_->devices)
            if (device->syspath == syspath)
                device->lit.set(LED_NUML, on);
    }
    return send(syspath, EV_LED, LED_NUML, on ? 1 : 0);
}

bool FakeInputDevices::grabbed() const { return state_->grabbed; }

// Looks for bytes waiting on the testbed's side of each node. The zero timeout keeps poll() from
// blocking, and the bytes are left unread.
bool FakeInputDevices::written_to()
{
    std::lock_guard lock(state_->mutex);
    for (const auto& [node, device] : state_->devices) {
        const int fd = umockdev_testbed_get_dev_fd(state_->testbed, node.c_str());
        if (fd < 0)
            continue;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & POLLIN))
            return true;
    }
    return false;
}

}  // namespace keyharp::e2e
