#include "ui/banner.h"

#include "ui/controls.h"
#include "ui/window_layout.h"

#include <chrono>
#include <thread>

namespace keyharp {
namespace {

long long milliseconds_now()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void show_banner()
{
    set_control_left(Control::AS, layout::banner_shown_left);

    // Only this thread waits; the window's own thread goes on drawing.
    const long long until = milliseconds_now() + banner_milliseconds;
    for (long long now = milliseconds_now(); now <= until; now = milliseconds_now())
        std::this_thread::sleep_for(std::chrono::milliseconds(until - now + 1));

    set_control_visible(Control::AS, false);
}

}  // namespace keyharp
