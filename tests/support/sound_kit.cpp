/*
 * Builds WAV bytes from sine tones, records a PulseAudio source into memory and measures what was
 * recorded. Once started, a recorder is fed by libpulse's own thread, whose read callback appends
 * samples and arrival times under Impl's mutex. The query methods take the same mutex and see what
 * has arrived by then. Frames are numbered from the first one recorded, and time_of and frame_at
 * tie those numbers to the steady clock.
 */
#include "tests/support/sound_kit.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <thread>

namespace keyharp::sound_kit {
namespace {

// Writes the low bytes of v, lowest first, as WAV wants: 11025 in 4 bytes becomes 11 2B 00 00 in
// hex. A negative sample cast to unsigned keeps its two's complement bytes.
void put(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_id(std::vector<std::uint8_t>& out, const char* id)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(id[i]));
}

}  // namespace

std::vector<std::uint8_t> tone_wav(const std::vector<Tone>& tones, double seconds, const WavLayout& layout)
{
    const int width = layout.bits / 8;
    const auto frames = static_cast<std::size_t>(seconds * layout.rate);
    std::vector<std::uint8_t> data;
    data.reserve(frames * layout.channels * static_cast<std::size_t>(width));
    // Amplitudes are in 16-bit units: 8000 becomes 31.25 at 8 bits and 2,048,000 at 24.
    const double scale = std::ldexp(1.0, layout.bits - 16);
    // The largest positive sample, 32767 at 16 bits. Tones that add up beyond it are flattened by
    // the clamp; without that they would wrap round to the other sign.
    const double top = std::ldexp(1.0, layout.bits - 1) - 1;
    for (std::size_t i = 0; i < frames; ++i) {
        double v = 0;
        for (const Tone& t : tones)
            v += t.amplitude * std::sin(2 * std::numbers::pi * t.hz * static_cast<double>(i) / layout.rate);
        const auto s = static_cast<std::int64_t>(std::lround(std::clamp(v * scale, -top, top)));
        for (int c = 0; c < layout.channels; ++c)
            put(data, static_cast<std::uint64_t>(layout.bits == 8 ? s + 128 : s), width);
    }

    std::vector<std::uint8_t> body;
    put_id(body, "WAVE");
    put_id(body, "fmt ");
    // 18 bytes: the 16 of plain PCM plus a two-byte extension length, written as 0 at the end.
    put(body, 18, 4);
    put(body, 1, 2);
    put(body, layout.channels, 2);
    put(body, layout.rate, 4);
    put(body, std::uint64_t{layout.rate} * layout.channels * static_cast<std::uint64_t>(width), 4);
    put(body, layout.channels * static_cast<std::uint64_t>(width), 2);
    put(body, layout.bits, 2);
    put(body, 0, 2);
    // A LIST chunk of odd size, so its pad byte is in the walk's way.
    const std::string text = "test tone";
    put_id(body, "LIST");
    // Chunk sizes leave out the pad byte. The text has 9 characters and two zero bytes follow it,
    // so ICOP holds 11 and LIST 4 + 8 + 11 = 23.
    put(body, 4 + 8 + text.size() + 2, 4);
    put_id(body, "INFO");
    put_id(body, "ICOP");
    put(body, text.size() + 2, 4);
    body.insert(body.end(), text.begin(), text.end());
    put(body, 0, 2);
    body.push_back(0);  // pad
    put_id(body, "data");
    put(body, data.size(), 4);
    body.insert(body.end(), data.begin(), data.end());
    // Happens only with an odd count of odd-sized frames, such as 8-bit mono; the size written
    // above stays without the pad.
    if (data.size() % 2)
        body.push_back(0);

    std::vector<std::uint8_t> file;
    put_id(file, "RIFF");
    // The body already begins with WAVE, so this is the file's length less the 8 bytes of the RIFF
    // header.
    put(file, body.size(), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open ends up here too, because writing to a failed stream leaves it failed.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::size_t seconds_to_frames(double seconds)
{
    return static_cast<std::size_t>(std::max(0.0, seconds) * MonitorRecorder::rate);
}

struct MonitorRecorder::Impl {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;

    // Guards samples and blocks, which the loop's thread fills while the test's thread reads.
    mutable std::mutex mutex;
    std::vector<std::int16_t> samples;  // interleaved stereo
    struct Block {
        std::size_t end_frame;
        std::chrono::steady_clock::time_point arrived;
    };
    // One entry per block received, end_frame being the total of frames up to its end. Both fields
    // only grow along the vector, which the binary searches in time_of and frame_at depend on.
    std::vector<Block> blocks;

    // Also cleans up after a start that gave up halfway, so each handle may still be null.
    ~Impl()
    {
        if (!loop)
            return;
        // Callbacks run with this lock held, so after the read callback is cleared under it none
        // can reach this object again.
        pa_threaded_mainloop_lock(loop);
        if (stream) {
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        // Stopping waits for the loop's thread to end, and that thread needs the lock to finish:
        // holding it here would deadlock.
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }

    static void on_read(pa_stream* s, std::size_t, void* self_ptr)
    {
        auto* self = static_cast<Impl*>(self_ptr);
        const auto now = std::chrono::steady_clock::now();
        const void* data = nullptr;
        std::size_t bytes = 0;
        // A peek that yields 0 bytes means an empty buffer, which must not be dropped.
        while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
            {
                std::lock_guard lock(self->mutex);
                const std::size_t count = bytes / sizeof(std::int16_t);
                if (data) {
                    const auto* p = static_cast<const std::int16_t*>(data);
                    self->samples.insert(self->samples.end(), p, p + count);
                } else {
                    // Null data with a size is a gap in the recording. Filling it with silence
                    // keeps later frame numbers in step with time.
                    self->samples.resize(self->samples.size() + count, 0);  // a hole
                }
                self->blocks.push_back({self->samples.size() / 2, now});
            }
            // Only after the copy, since the peeked pointer is no longer valid once the block is
            // dropped.
            pa_stream_drop(s);
        }
    }
};

MonitorRecorder::MonitorRecorder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MonitorRecorder::~MonitorRecorder() = default;

std::unique_ptr<MonitorRecorder> MonitorRecorder::start(const std::string& server, const std::string& source)
{
    auto impl = std::make_unique<Impl>();
    impl->loop = pa_threaded_mainloop_new();
    if (!impl->loop)
        return nullptr;
    if (pa_threaded_mainloop_start(impl->loop) < 0)
        return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    {
        pa_threaded_mainloop_lock(impl->loop);
        impl->context = pa_context_new(pa_threaded_mainloop_get_api(impl->loop), "keyharp test recorder");
        // Without the no-autospawn flag libpulse might launch a server of its own when none
        // answers.
        const bool connecting = impl->context &&
            pa_context_connect(impl->context, server.empty() ? nullptr : server.c_str(),
                               PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
        pa_threaded_mainloop_unlock(impl->loop);
        if (!connecting)
            return nullptr;
    }
    // The loop's thread changes the state, so each look at it takes the lock, and the wait below
    // sleeps without it.
    const auto context_state = [&] {
        pa_threaded_mainloop_lock(impl->loop);
        const auto state = pa_context_get_state(impl->context);
        pa_threaded_mainloop_unlock(impl->loop);
        return state;
    };
    while (context_state() != PA_CONTEXT_READY) {
        if (!PA_CONTEXT_IS_GOOD(context_state()) || std::chrono::steady_clock::now() > deadline)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    pa_threaded_mainloop_lock(impl->loop);
    const pa_sample_spec format{PA_SAMPLE_S16LE, 44100, 2};
    impl->stream = pa_stream_new(impl->context, "monitor", &format, nullptr);
    bool ok = impl->stream != nullptr;
    if (ok) {
        // The callback keeps a bare pointer to Impl. Moving the unique_ptr into the recorder
        // leaves the object where it is, so the pointer stays good.
        pa_stream_set_read_callback(impl->stream, &Impl::on_read, impl.get());
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        // 2 ms is 88 whole frames, or 352 bytes. Small blocks keep the arrival times fine enough
        // for time_of and frame_at.
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(2 * PA_USEC_PER_MSEC, &format));
        // This only begins the connection; success here does not mean that data flows yet.
        ok = pa_stream_connect_record(impl->stream, source.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) >= 0;
    }
    pa_threaded_mainloop_unlock(impl->loop);
    if (!ok)
        return nullptr;
    return std::unique_ptr<MonitorRecorder>(new MonitorRecorder(std::move(impl)));
}

bool MonitorRecorder::wait_for_data(std::chrono::milliseconds timeout)
{
    return wait_for_frames(1, timeout);
}

bool MonitorRecorder::wait_for_frames(std::size_t frames_wanted, std::chrono::milliseconds timeout)
{
    return e2e::wait_until([&] { return frames() >= frames_wanted; }, timeout);
}

std::size_t MonitorRecorder::frames() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->samples.size() / 2;
}

std::vector<float> MonitorRecorder::mono(std::size_t from, std::size_t to) const
{
    std::lock_guard lock(impl_->mutex);
    to = std::min(to, impl_->samples.size() / 2);
    std::vector<float> out;
    // Dividing the sum by 65536 both averages the channels and scales to full scale: 16384 in both
    // gives 0.5.
    for (std::size_t i = from; i < to; ++i)
        out.push_back(static_cast<float>(impl_->samples[2 * i] + impl_->samples[2 * i + 1]) / 65536.0f);
    return out;
}

std::optional<std::size_t> MonitorRecorder::first_above(std::size_t from, std::size_t to, int threshold) const
{
    std::lock_guard lock(impl_->mutex);
    to = std::min(to, impl_->samples.size() / 2);
    for (std::size_t i = from; i < to; ++i) {
        if (std::abs(impl_->samples[2 * i]) > threshold || std::abs(impl_->samples[2 * i + 1]) > threshold)
            return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> MonitorRecorder::last_above(std::size_t from, std::size_t to, int threshold) const
{
    std::lock_guard lock(impl_->mutex);
    to = std::min(to, impl_->samples.size() / 2);
    // i stays one past the frame being tested, so the unsigned counter can stop at from even when
    // that is 0.
    for (std::size_t i = to; i > from; --i) {
        if (std::abs(impl_->samples[2 * i - 2]) > threshold || std::abs(impl_->samples[2 * i - 1]) > threshold)
            return i - 1;
    }
    return std::nullopt;
}

int MonitorRecorder::peak(std::size_t from, std::size_t to) const
{
    std::lock_guard lock(impl_->mutex);
    to = std::min(to, impl_->samples.size() / 2);
    int most = 0;
    // Counts single samples, two to a frame. An empty range gives 0, and the widening to int lets
    // -32768 count as 32768.
    for (std::size_t i = 2 * from; i < 2 * to; ++i)
        most = std::max(most, std::abs(static_cast<int>(impl_->samples[i])));
    return most;
}

std::chrono::steady_clock::time_point MonitorRecorder::time_of(std::size_t frame) const
{
    std::lock_guard lock(impl_->mutex);
    const auto& blocks = impl_->blocks;
    // Finds the block holding the frame: with ends at 88 and 176, frame 88 belongs to the second.
    auto it = std::upper_bound(blocks.begin(), blocks.end(), frame,
                               [](std::size_t f, const Impl::Block& b) { return f < b.end_frame; });
    if (it == blocks.end()) {
        if (blocks.empty())
            return std::chrono::steady_clock::now();
        it = std::prev(blocks.end());
    }
    // Frames before the block's end came earlier at the recording rate: 441 frames back is 10 ms.
    // Past the last block this turns negative and the time lies after its arrival.
    const double behind = (static_cast<double>(it->end_frame) - static_cast<double>(frame)) / rate;
    return it->arrived - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(behind));
}

std::size_t MonitorRecorder::frame_at(std::chrono::steady_clock::time_point when) const
{
    std::lock_guard lock(impl_->mutex);
    const auto& blocks = impl_->blocks;
    auto it = std::lower_bound(blocks.begin(), blocks.end(), when,
                               [](const Impl::Block& b, auto t) { return b.arrived < t; });
    if (it == blocks.end()) {
        if (blocks.empty())
            return 0;
        it = std::prev(blocks.end());
    }
    // Negative when the block arrived after the moment asked for. If it ended at frame 44100 and
    // came 10 ms later than when, the answer is 43659.
    const double ahead = std::chrono::duration<double>(when - it->arrived).count();
    const double frame = static_cast<double>(it->end_frame) + ahead * rate;
    // A moment before the recording would give a negative frame, which cannot be converted to an
    // unsigned number.
    return static_cast<std::size_t>(std::max(0.0, frame));
}

// Correlates the samples with a cosine and a sine at hz, so the tone's phase does not matter and
// hz need not fit a whole number of cycles.
double tone_level(const std::vector<float>& samples, double rate, double hz)
{
    if (samples.empty())
        return 0;
    const double w = 2 * std::numbers::pi * hz / rate;
    double re = 0, im = 0, weight = 0;
    const double n = static_cast<double>(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The window fades both ends towards zero, so that strong tones at other frequencies leak
        // less into the result.
        const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / n);
        re += hann * samples[i] * std::cos(w * static_cast<double>(i));
        im -= hann * samples[i] * std::sin(w * static_cast<double>(i));
        weight += hann;
    }
    // A sine of amplitude A adds up to A / 2 times the window's total weight, hence the 2 and the
    // division: 0.25 in gives about 0.25 out.
    return 2 * std::hypot(re, im) / weight;
}

}  // namespace keyharp::sound_kit
