/*
 * Keeps a control's left edge and visibility in a mutex-guarded registry, so any thread can set or
 * read them, and leaves the window itself to the main thread. A setter stores the value first,
 * then sends a message naming just the control and the property. carry_out_control_change takes
 * those two numbers, reads the stored values back and applies them. Before attach_control and
 * after detach_controls there is no window, so changes are only stored.
 */
#include "ui/controls.h"

#include "ui/control_registry_win32.h"

#include <array>
#include <cstddef>
#include <mutex>

namespace keyharp {
namespace {

enum class Property : LPARAM { left = 0, visible = 1 };

// Sizes the registry and bounds the control number accepted from a message.
constexpr std::size_t control_count = 1;

struct Slot {
    int left = 0;
    bool visible = true;
    HWND window = nullptr;
};

struct Registry {
    std::mutex mutex;
    std::array<Slot, control_count> controls;
};

// Never destroyed: a detached thread may still store a value while the
// process runs its exit handlers.
Registry& registry()
{
    static auto* const instance = new Registry;
    return *instance;
}

std::size_t index_of(Control control)
{
    return static_cast<std::size_t>(control);
}

// Scales from 96 dots per inch, rounding to nearest: 8 pixels at 144 become 12. A failed query (0)
// leaves the value unscaled.
int scaled(int pixels, HWND window)
{
    const UINT dpi = GetDpiForWindow(window);
    return MulDiv(pixels, dpi == 0 ? USER_DEFAULT_SCREEN_DPI : static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

// Main thread.
void apply(const Slot& slot, Property property)
{
    if (slot.window == nullptr)
        return;
    switch (property) {
    case Property::left: {
        RECT place{};
        GetWindowRect(slot.window, &place);
        // SetWindowPos places a child relative to its parent, so the screen rectangle is converted
        // first; its top is then passed back unchanged.
        MapWindowPoints(HWND_DESKTOP, GetParent(slot.window), reinterpret_cast<POINT*>(&place), 2);
        SetWindowPos(slot.window, nullptr, scaled(slot.left, slot.window), place.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        InvalidateRect(slot.window, nullptr, TRUE);
        break;
    }
    case Property::visible:
        ShowWindow(slot.window, slot.visible ? SW_SHOWNA : SW_HIDE);
        break;
    }
}

template <typename Store>
void change(Control control, Property property, Store store)
{
    Registry& reg = registry();
    HWND window = nullptr;
    {
        // Released before the message is sent: the main thread takes this mutex to handle it, and
        // holding it here would deadlock both.
        std::lock_guard lock(reg.mutex);
        Slot& slot = reg.controls[index_of(control)];
        store(slot);
        window = slot.window;
    }
    if (window == nullptr)
        return;
    // The window system hands the message to the main thread and returns once
    // it was handled there; for a window destroyed in the meantime it returns
    // at once, and the value stays stored.
    SendMessageW(window, control_change_message, static_cast<WPARAM>(control), static_cast<LPARAM>(property));
}

}  // namespace

void set_control_left(Control control, int left)
{
    change(control, Property::left, [left](Slot& slot) { slot.left = left; });
}

void set_control_visible(Control control, bool visible)
{
    change(control, Property::visible, [visible](Slot& slot) { slot.visible = visible; });
}

void attach_control(Control control, HWND window, int left, bool visible)
{
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    reg.controls[index_of(control)] = Slot{left, visible, window};
}

void detach_controls()
{
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    // Left and visible stay, so the stored values remain readable.
    for (Slot& slot : reg.controls)
        slot.window = nullptr;
}

int stored_control_left(Control control)
{
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    return reg.controls[index_of(control)].left;
}

bool stored_control_visible(Control control)
{
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    return reg.controls[index_of(control)].visible;
}

void carry_out_control_change(WPARAM control, LPARAM property)
{
    if (control >= control_count)
        return;
    Slot slot;
    {
        Registry& reg = registry();
        std::lock_guard lock(reg.mutex);
        // Copied so that no window call runs under the lock. With two quick changes, the first
        // message may already apply the second value.
        slot = reg.controls[control];
    }
    apply(slot, static_cast<Property>(property));
}

}  // namespace keyharp
