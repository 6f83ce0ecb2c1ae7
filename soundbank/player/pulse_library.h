#pragma once
// libpulse, loaded when the first note needs it rather than with the program.
// Linked directly, it and the libraries it pulls in (libsndfile and its
// codecs among them) cost every start a few milliseconds before main.
//
// The output calls libpulse only through lib(): the library is never linked,
// so a direct call fails to link.
#include <pulse/pulseaudio.h>

namespace keyharp::pulse {

// Every libpulse function the output calls.
#define KEYHARP_PULSE_FUNCTIONS(X)                                                                      \
    X(pa_channel_map_init_extend)                                                                     \
    X(pa_context_connect) X(pa_context_disconnect) X(pa_context_get_server_info) X(pa_context_get_state) \
    X(pa_context_new_with_proplist) X(pa_context_rttime_new) X(pa_context_rttime_restart)              \
    X(pa_context_set_state_callback) X(pa_context_unref)                                              \
    X(pa_operation_cancel) X(pa_operation_get_state) X(pa_operation_unref)                             \
    X(pa_proplist_free) X(pa_proplist_new) X(pa_proplist_sets)                                         \
    X(pa_rtclock_now) X(pa_sample_spec_valid) X(pa_usec_to_bytes)                                      \
    X(pa_stream_connect_playback) X(pa_stream_disconnect) X(pa_stream_drain) X(pa_stream_get_latency)  \
    X(pa_stream_get_sample_spec) X(pa_stream_get_state) X(pa_stream_new)                               \
    X(pa_stream_set_state_callback) X(pa_stream_set_write_callback) X(pa_stream_unref)                 \
    X(pa_stream_write)                                                                                \
    X(pa_threaded_mainloop_free) X(pa_threaded_mainloop_get_api) X(pa_threaded_mainloop_lock)          \
    X(pa_threaded_mainloop_new) X(pa_threaded_mainloop_set_name) X(pa_threaded_mainloop_start)         \
    X(pa_threaded_mainloop_stop) X(pa_threaded_mainloop_unlock)

struct Library {
#define KEYHARP_PULSE_MEMBER(name) decltype(&::name) name = nullptr;
    KEYHARP_PULSE_FUNCTIONS(KEYHARP_PULSE_MEMBER)
#undef KEYHARP_PULSE_MEMBER
};

// Loads libpulse on the first call and finds every function in it; null when
// the library or any of them is missing. Never unloaded. Any thread.
const Library* load_library();

// The loaded library. Only where load_library() has returned it: every
// object of the output exists only once it has.
inline const Library& lib()
{
    return *load_library();
}

}  // namespace keyharp::pulse
