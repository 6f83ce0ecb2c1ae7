/*
 * Opens an X connection in create() and hands it to an object that closes it when destroyed; each
 * query() fetches the server's key bitmap and counts its set bits.
 */
#include "bench/hotkeys/keymap_query.h"

#include <X11/Xlib.h>

#include <array>
#include <bit>

namespace keyharp::bench {
namespace {

class XlibKeymapQuery final : public KeymapQuery {
public:
    explicit XlibKeymapQuery(Display* display) : display_(display) {}
    ~XlibKeymapQuery() override { XCloseDisplay(display_); }
    // A copy would close the same connection a second time.
    XlibKeymapQuery(const XlibKeymapQuery&) = delete;
    XlibKeymapQuery& operator=(const XlibKeymapQuery&) = delete;

    int query() override
    {
        std::array<char, 32> keys{};
        XQueryKeymap(display_, keys.data());
        int down = 0;
        // std::popcount accepts only unsigned types, hence the cast; a byte of 0x05 adds 2.
        for (const char byte : keys)
            down += std::popcount(static_cast<unsigned char>(byte));
        return down;
    }

private:
    Display* display_;
};

}  // namespace

std::unique_ptr<KeymapQuery> KeymapQuery::create()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return nullptr;
    return std::make_unique<XlibKeymapQuery>(display);
}

}  // namespace keyharp::bench
