/*
 * Acts on the X display through connections separate from that of the program under test, and
 * undoes its changes when the owning object goes. X11Session notes each window, grab and remapped
 * key in its State as it makes them, and its destructor works through those notes. ExtraKeyboard
 * does the same for a master keyboard that it adds to the server. Xlib buffers requests, so
 * methods whose effect another client must see end with XSync. Num Lock is left to the e2e
 * helpers, which use connections of their own.
 */
#include "tests/support/x11_test_support.h"

#include "tests/support/e2e.h"
#include "tests/support/x_keys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

namespace keyharp::testing {

bool display_available()
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return false;
    // A set DISPLAY does not prove that a server answers, so a connection is really opened and
    // closed again.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XCloseDisplay(display);
    return true;
}

bool services_required() { return e2e::services_required(); }

bool xdotool(const std::string& args)
{
    // The text goes through the shell, so args is split and expanded there; callers quote what
    // needs it. Output is dropped and the exit status alone counts.
    const std::string command = "xdotool " + args + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// What the destructor has to undo, beside the connection it works on.
struct X11Session::State {
    Display* display = nullptr;
    bool initial_num_lock = false;
    bool grabbed = false;
    std::vector<Window> windows;
    std::vector<std::pair<int, std::vector<KeySym>>> remapped;  // keycode, its old keysyms
    int keysyms_per_keycode = 0;
};

std::unique_ptr<X11Session> X11Session::open()
{
    auto state = std::make_unique<State>();
    state->display = XOpenDisplay(nullptr);
    if (state->display == nullptr)
        return nullptr;
    // The constructor is private, so make_unique cannot reach it. From here on the session owns
    // the connection, and its destructor closes it.
    std::unique_ptr<X11Session> session(new X11Session(std::move(state)));
    // Read before the caller can change anything, because the destructor sets Num Lock back to
    // this value.
    session->state_->initial_num_lock = session->num_lock_on();
    return session;
}

X11Session::X11Session(std::unique_ptr<State> state) : state_(std::move(state)) {}

X11Session::~X11Session()
{
    Display* dpy = state_->display;
    if (state_->grabbed)
        XUngrabKeyboard(dpy, CurrentTime);
    for (auto& [keycode, syms] : state_->remapped)
        XChangeKeyboardMapping(dpy, keycode, state_->keysyms_per_keycode, syms.data(), 1);
    for (Window window : state_->windows)
        XDestroyWindow(dpy, window);
    // The requests above may still lie in the buffer. Num Lock is pressed through another client,
    // so the server must have handled the release of the grab and the key mapping first.
    XSync(dpy, False);
    set_num_lock(state_->initial_num_lock);
    XCloseDisplay(dpy);
}

// Asks through a new connection, not through state_.
bool X11Session::num_lock_on() { return e2e::num_lock_on(); }

bool X11Session::set_num_lock(bool on) { return e2e::set_num_lock(on); }

unsigned long X11Session::create_focused_window()
{
    Display* dpy = state_->display;
    const Window window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 50, 50, 200, 100, 0,
                                              BlackPixel(dpy, DefaultScreen(dpy)),
                                              WhitePixel(dpy, DefaultScreen(dpy)));
    if (window == 0)
        return 0;
    // Noted before the waits below, so the destructor destroys the window however they turn out.
    state_->windows.push_back(window);
    XStoreName(dpy, window, "keyharp test focus");
    // Must come before the mapping: a MapNotify sent before it was selected would be lost, and the
    // loop below would wait for it without end.
    XSelectInput(dpy, window, StructureNotifyMask);
    XMapWindow(dpy, window);
    for (;;) {
        XEvent event;
        XNextEvent(dpy, &event);
        if (event.type == MapNotify && event.xmap.window == window)
            break;
    }
    // With a window manager, focus goes through it; without one, directly.
    if (!xdotool("windowactivate --sync " + std::to_string(window))) {
        // X refuses the focus to a window that is not viewable, which is why MapNotify is awaited
        // first.
        XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
        XSync(dpy, False);
    }
    // The focus may arrive a little after the request, so it is polled up to 200 times, 10 ms
    // apart, about 2 s.
    for (int i = 0; i < 200 && focused_window() != window; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return window;
}

unsigned long X11Session::focused_window()
{
    Window focus = 0;
    int revert = 0;
    // Besides a window, the server may answer 0 for no focus or 1 for focus following the pointer.
    XGetInputFocus(state_->display, &focus, &revert);
    return focus;
}

void X11Session::move_pointer(unsigned long window, int x, int y)
{
    // With no source window the pointer moves wherever it is now, and x and y count from the top
    // left corner of window.
    XWarpPointer(state_->display, 0, window, 0, 0, 0, 0, x, y);
    XSync(state_->display, False);
}

bool X11Session::grab_keyboard(unsigned long window)
{
    // Asynchronous modes let keyboard and pointer events run on during the grab; synchronous ones
    // would freeze them until this client allowed more.
    const int result = XGrabKeyboard(state_->display, window, False, GrabModeAsync, GrabModeAsync,
                                     CurrentTime);
    state_->grabbed = result == GrabSuccess;
    return state_->grabbed;
}

bool X11Session::remap_key(int keycode, const std::string& keysym_name)
{
    Display* dpy = state_->display;
    // Takes names as Xlib knows them, such as "F5", without the XK_ prefix. An unknown name
    // changes nothing.
    const KeySym sym = XStringToKeysym(keysym_name.c_str());
    if (sym == NoSymbol)
        return false;
    int per = 0;
    KeySym* old = XGetKeyboardMapping(dpy, static_cast<KeyCode>(keycode), 1, &per);
    if (old == nullptr)
        return false;
    state_->keysyms_per_keycode = per;
    // The old keysyms are copied before the change, because the list belongs to Xlib and is freed
    // next.
    state_->remapped.emplace_back(keycode, std::vector<KeySym>(old, old + per));
    XFree(old);
    // The keysym goes into the first column and the others are cleared. With 7 columns that is the
    // keysym and six NoSymbol, so Shift finds no second symbol from the old mapping.
    std::vector<KeySym> fresh(static_cast<size_t>(per), NoSymbol);
    fresh[0] = sym;
    XChangeKeyboardMapping(dpy, keycode, per, fresh.data(), 1);
    XSync(dpy, False);
    return true;
}

void X11Session::sync() { XSync(state_->display, False); }

// master also tells whether the keyboard still exists: press and remove do nothing once it is 0.
struct ExtraKeyboard::State {
    Display* display = nullptr;
    int master = 0;  // the master keyboard; 0 once removed
    int xtest = 0;  // its XTEST keyboard, which takes the fake presses
};

std::unique_ptr<ExtraKeyboard> ExtraKeyboard::add(const std::string& name)
{
    auto state = std::make_unique<State>();
    state->display = XOpenDisplay(nullptr);
    if (state->display == nullptr)
        return nullptr;
    // Owned from here, so that a half-made keyboard is removed too.
    std::unique_ptr<ExtraKeyboard> keyboard(new ExtraKeyboard(std::move(state)));
    Display* dpy = keyboard->state_->display;
    // The Xlib structure wants a char* that is not const, so it gets a copy that lives until the
    // call is done.
    std::string mutable_name = name;
    XIAddMasterInfo add{};
    add.type = XIAddMaster;
    add.name = mutable_name.data();
    add.send_core = True;
    add.enable = True;
    if (XIChangeHierarchy(dpy, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&add), 1) != Success)
        return nullptr;
    XSync(dpy, False);
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(dpy, XIAllDevices, &count);
    // The server makes several devices from the one name. For "extra" the two wanted here are
    // "extra keyboard", the master, and "extra XTEST keyboard", the slave; the use field keeps the
    // kinds apart.
    for (int i = 0; i < count; ++i) {
        const std::string device = devices[i].name;
        if (devices[i].use == XIMasterKeyboard && device == name + " keyboard")
            keyboard->state_->master = devices[i].deviceid;
        else if (devices[i].use == XISlaveKeyboard && device == name + " XTEST keyboard")
            keyboard->state_->xtest = devices[i].deviceid;
    }
    XIFreeDeviceInfo(devices);
    // If the master was found but its XTEST device was not, returning here destroys keyboard, and
    // the destructor removes the master again.
    if (keyboard->state_->master == 0 || keyboard->state_->xtest == 0)
        return nullptr;
    return keyboard;
}

ExtraKeyboard::ExtraKeyboard(std::unique_ptr<State> state) : state_(std::move(state)) {}

ExtraKeyboard::~ExtraKeyboard()
{
    // Removal needs the connection, so it comes before the close. After an earlier remove() it
    // does nothing.
    remove();
    XCloseDisplay(state_->display);
}

bool ExtraKeyboard::press(int keycode)
{
    Display* dpy = state_->display;
    if (state_->master == 0)
        return false;
    XDevice* device = XOpenDevice(dpy, static_cast<XID>(state_->xtest));
    if (device == nullptr)
        return false;
    // Sends the press without a release, so the key stays down on this keyboard until the device
    // is removed.
    const bool sent =
        XTestFakeDeviceKeyEvent(dpy, device, static_cast<unsigned>(keycode), True, nullptr, 0, CurrentTime) != 0;
    XCloseDevice(dpy, device);
    XSync(dpy, False);
    return sent;
}

bool ExtraKeyboard::remove()
{
    if (state_->master == 0)
        return false;
    Display* dpy = state_->display;
    XIRemoveMasterInfo remove{};
    remove.type = XIRemoveMaster;
    remove.deviceid = state_->master;
    // Slave devices attached to this master are left floating rather than moved to another master.
    remove.return_mode = XIFloating;
    const bool done = XIChangeHierarchy(dpy, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&remove), 1) == Success;
    XSync(dpy, False);
    // Cleared whatever the server answered, so removal is tried once and press refuses from now
    // on.
    state_->master = 0;
    return done;
}

}  // namespace keyharp::testing
