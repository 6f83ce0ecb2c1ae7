// The floor for key down -> first sound: about the least any player can do.
// A context connected before any key, XInput2 raw key presses read straight
// off the X connection, and for each press of one keycode a new stream that
// writes a tone file's samples at the server's first request.
//   keypress_floor_client KEYCODE WAV READY_FILE [thread]
// READY_FILE is created once the context is ready and the keys are selected.
// With "thread", each press makes its stream on a new detached thread: the
// shape Keyharp keeps (a thread per press), at the least it can cost.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <pulse/pulseaudio.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>
#include <vector>

#include "soundbank/player/wave.h"

namespace {

std::vector<std::uint8_t> g_samples;
pa_sample_spec g_format{};

void on_drained(pa_stream* s, int, void*)
{
    pa_stream_disconnect(s);
    pa_stream_unref(s);
}

void on_write(pa_stream* s, std::size_t, void*)
{
    pa_stream_set_write_callback(s, nullptr, nullptr);
    pa_stream_write(s, g_samples.data(), g_samples.size(), nullptr, 0, PA_SEEK_RELATIVE);
    pa_operation* o = pa_stream_drain(s, on_drained, nullptr);
    if (o)
        pa_operation_unref(o);
}

void on_context(pa_context*, void* mainloop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(mainloop), 0);
}

void start_stream(pa_threaded_mainloop* mainloop, pa_context* context)
{
    pa_threaded_mainloop_lock(mainloop);
    pa_stream* s = pa_stream_new(context, "floor", &g_format, nullptr);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(25 * PA_USEC_PER_MSEC, &g_format));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    pa_stream_set_write_callback(s, on_write, nullptr);
    pa_stream_connect_playback(s, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr);
    pa_threaded_mainloop_unlock(mainloop);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && !(argc == 5 && std::string_view(argv[4]) == "thread"))
        return 2;
    const bool thread_per_press = argc == 5;
    const int keycode = std::atoi(argv[1]);
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<std::uint8_t> wav{std::istreambuf_iterator<char>(in), {}};
    const auto chunks = keyharp::find_wave_chunks(wav);
    const auto format = keyharp::pcm_format(chunks.fmt);
    if (chunks.error != keyharp::WaveError::none || !format || format->bits != 16)
        return 1;
    g_samples.assign(chunks.data.begin(), chunks.data.end());
    g_format = {PA_SAMPLE_S16LE, format->rate, static_cast<std::uint8_t>(format->channels)};

    pa_threaded_mainloop* mainloop = pa_threaded_mainloop_new();
    pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(mainloop), "keyharp floor");
    pa_context_set_state_callback(context, on_context, mainloop);
    pa_threaded_mainloop_lock(mainloop);
    pa_threaded_mainloop_start(mainloop);
    pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    while (pa_context_get_state(context) != PA_CONTEXT_READY) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
            return 1;
        pa_threaded_mainloop_wait(mainloop);
    }
    pa_threaded_mainloop_unlock(mainloop);

    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error))
        return 1;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    std::ofstream(argv[3]) << "ready\n";

    for (;;) {
        XEvent e;
        XNextEvent(display, &e);
        if (e.type != GenericEvent || e.xcookie.extension != opcode || !XGetEventData(display, &e.xcookie))
            continue;
        const auto* raw = static_cast<const XIRawEvent*>(e.xcookie.data);
        const bool ours = e.xcookie.evtype == XI_RawKeyPress && raw->detail == keycode;
        XFreeEventData(display, &e.xcookie);
        if (!ours)
            continue;
        if (thread_per_press)
            std::thread(start_stream, mainloop, context).detach();
        else
            start_stream(mainloop, context);
    }
}
