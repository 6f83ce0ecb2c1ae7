#include "soundbank/player/wasapi_render.h"

#include <audioclient.h>
#include <avrt.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "soundbank/player/mix_limiter.h"
#include "soundbank/player/voice_resampler.h"
#include "soundbank/player/wasapi_device_watch.h"
#include "soundbank/player/wasapi_handles.h"

namespace keyharp::wasapi {
namespace {

using namespace std::chrono_literals;

// The buffer asked of the client, in 100 ns units. The engine may give more;
// only about lead_periods of it are kept filled.
constexpr REFERENCE_TIME buffer_request = 40 * 10'000;
constexpr UINT32 lead_periods = 2;
// With nothing sounding for this long the client is stopped, so an idle
// program takes no wake-ups; the next note starts it again.
constexpr auto idle_linger = 2s;
// A started client whose device plays nothing for this long is given up, and
// so is a device call that takes this long.
constexpr auto device_patience = 1s;
// Opening may load and connect the system's audio parts on first use.
constexpr auto open_patience = 3s;
constexpr auto watchdog_period = 250ms;

// The sample kinds of a mix format: float or integer PCM, by format tag or by
// the extensible record's sub-format (whose first field is that tag).
bool sample_kind(const WAVEFORMATEX& format, bool& floating)
{
    WORD tag = format.wFormatTag;
    if (tag == WAVE_FORMAT_EXTENSIBLE && format.cbSize >= 22) {
        const auto& ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format);
        tag = static_cast<WORD>(ext.SubFormat.Data1);
    }
    floating = tag == WAVE_FORMAT_IEEE_FLOAT;
    if (floating)
        return format.wBitsPerSample == 32;
    return tag == WAVE_FORMAT_PCM &&
           (format.wBitsPerSample == 8 || format.wBitsPerSample == 16 || format.wBitsPerSample == 24 ||
            format.wBitsPerSample == 32);
}

// 32-bit float at rate with the mix format's channels and speaker layout.
WAVEFORMATEXTENSIBLE float_format(const WAVEFORMATEX& mix, std::uint32_t rate)
{
    WAVEFORMATEXTENSIBLE f{};
    f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    f.Format.nChannels = mix.nChannels;
    f.Format.nSamplesPerSec = rate;
    f.Format.wBitsPerSample = 32;
    f.Format.nBlockAlign = static_cast<WORD>(mix.nChannels * 4);
    f.Format.nAvgBytesPerSec = rate * f.Format.nBlockAlign;
    f.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    f.Samples.wValidBitsPerSample = 32;
    f.dwChannelMask = mix.wFormatTag == WAVE_FORMAT_EXTENSIBLE && mix.cbSize >= 22
                          ? reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(mix).dwChannelMask
                          : (mix.nChannels == 2 ? SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT : 0u);
    // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, spelled out: its symbol lives in a
    // library of its own that nothing else here needs.
    f.SubFormat = GUID{WAVE_FORMAT_IEEE_FLOAT, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
    return f;
}

// The render thread's side: the device, its client and the voices being mixed.
class Renderer {
public:
    explicit Renderer(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    void run()
    {
        {
            ComApartment com;
            DWORD task_index = 0;
            HANDLE task = AvSetMmThreadCharacteristicsW(L"Pro Audio", &task_index);
            if (com.ok())
                watch_devices();
            loop(com.ok());
            close_device();
            if (watch_) {
                enumerator_->UnregisterEndpointNotificationCallback(watch_);
                watch_->Release();
            }
            enumerator_.reset();
            if (task)
                AvRevertMmThreadCharacteristics(task);
        }
        std::lock_guard lock(shared_->mutex);
        shared_->exited = true;
        shared_->exited_changed.notify_all();
    }

private:
    void watch_devices()
    {
        if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                    __uuidof(IMMDeviceEnumerator), enumerator_.put_void())))
            return;
        watch_ = new DeviceWatch(shared_);
        if (FAILED(enumerator_->RegisterEndpointNotificationCallback(watch_))) {
            watch_->Release();
            watch_ = nullptr;
        }
    }

    void loop(bool com_ok)
    {
        for (;;) {
            HANDLE events[2] = {shared_->wake.get(), audio_event_.get()};
            const DWORD count = client_ && started_ ? 2 : 1;
            // Idle, only a note or shut_down wakes it.
            WaitForMultipleObjects(count, events, FALSE, client_ && started_ ? 100 : INFINITE);
            std::vector<std::shared_ptr<Voice>> incoming;
            {
                std::lock_guard lock(shared_->mutex);
                if (shared_->quit)
                    return;
                incoming.swap(shared_->incoming);
            }
            for (auto& voice : incoming)
                if (!com_ok || voice->stop_requested())
                    shared_->finish(voice);
                else
                    playing_.emplace_back(std::move(voice), layout_);
            // Stopped voices are silent from now on; stop_requested_voices ends them.
            std::erase_if(playing_, [](const ResampledVoice& v) {
                return v.voice().ended() || v.voice().stop_requested();
            });
            shared_->set_call_deadline(device_patience);
            if (shared_->device_changed.exchange(false))
                close_device();
            service();
            // Back from a call that hung: the watchdog has ended its voices.
            if (shared_->call_overdue())
                close_device();
            shared_->call_deadline.store(0);
        }
    }

    void service()
    {
        const bool busy = !playing_.empty() || !tails_.empty();
        if (!client_) {
            if (!busy)
                return;
            if (!open_device()) {
                end_everything();
                return;
            }
        }
        if (!started_) {
            if (!busy)
                return;
            // Stopped, nothing queued: a note of another rate reopens the
            // client at its rate, so the system converts it rather than we.
            if (tails_.empty() && !playing_.empty() && playing_.front().voice().format().rate != layout_.rate &&
                system_converts_) {
                close_device();
                if (!open_device()) {
                    end_everything();
                    return;
                }
            }
            // A stopped client is filled whole: the notes start at its front
            // all the same, and the start-up's hunger for data finds enough.
            if (!fill(buffer_frames_) || FAILED(client_->Start())) {
                reopen();
                return;
            }
            started_ = true;
            progress_at_ = Clock::now();
            return;
        }
        if (!fill(lead_frames_) || Clock::now() - progress_at_ > device_patience) {
            reopen();
            return;
        }
        if (busy) {
            idle_since_ = Clock::now();
        } else if (Clock::now() - idle_since_ > idle_linger) {
            client_->Stop();
            client_->Reset();
            started_ = false;
            written_ = 0;
            played_ = 0;
        }
    }

    // The device was lost: carry the voices over to the default device, or
    // end them when there is none.
    void reopen()
    {
        close_device();
        if (playing_.empty())
            return;
        if (open_device())
            SetEvent(shared_->wake.get());  // resume on the next round, not at the next wake-up
        else
            end_everything();
    }

    void end_everything()
    {
        for (auto& v : std::exchange(playing_, {}))
            shared_->finish(v.shared());
        for (auto& tail : std::exchange(tails_, {}))
            shared_->finish(tail.voice);
    }

    bool open_device()
    {
        if (!enumerator_)
            return false;
        shared_->set_call_deadline(open_patience);
        ComPtr<IMMDevice> device;
        if (FAILED(enumerator_->GetDefaultAudioEndpoint(eRender, eConsole, device.put())))
            return false;
        ComPtr<IAudioClient> client;
        if (FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void())))
            return false;
        CoTaskMem<WAVEFORMATEX> mix;
        if (FAILED(client->GetMixFormat(mix.put())) || !mix.get())
            return false;
        if (mix->nChannels == 0 || mix->nSamplesPerSec == 0)
            return false;
        // The notes' own rate (the bank's samples are 11,025 Hz), converted
        // to the device's by the system's band-limited converter. Linear
        // interpolation in-process, which the fallback uses, leaves audible
        // images of the notes above 5.5 kHz.
        const std::uint32_t rate = playing_.empty() ? layout_.rate : playing_.front().voice().format().rate;
        WAVEFORMATEXTENSIBLE own = float_format(*mix.get(), rate);
        const DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST;
        const WAVEFORMATEX* format = &own.Format;
        bool floating = true;
        system_converts_ = SUCCEEDED(client->Initialize(
            AUDCLNT_SHAREMODE_SHARED,
            flags | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY, buffer_request, 0,
            format, nullptr));
        if (!system_converts_) {
            // A client that failed to initialise cannot be tried again.
            client.reset();
            if (FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void())))
                return false;
            format = mix.get();
            if (!sample_kind(*format, floating) || format->nChannels == 0 || format->nSamplesPerSec == 0 ||
                FAILED(client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, buffer_request, 0, format, nullptr)))
                return false;
        }
        UniqueHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        UINT32 buffer_frames = 0;
        REFERENCE_TIME period = 0;
        ComPtr<IAudioRenderClient> render;
        if (!event || FAILED(client->SetEventHandle(event.get())) ||
            FAILED(client->GetBufferSize(&buffer_frames)) || FAILED(client->GetDevicePeriod(&period, nullptr)) ||
            FAILED(client->GetService(__uuidof(IAudioRenderClient), render.put_void())))
            return false;

        const FloatLayout layout{static_cast<std::uint32_t>(format->nSamplesPerSec), format->nChannels};
        const auto period_frames = static_cast<UINT32>(period * layout.rate / 10'000'000);
        client_ = std::move(client);
        render_ = std::move(render);
        audio_event_ = std::move(event);
        container_bits_ = format->wBitsPerSample;
        floating_ = floating;
        buffer_frames_ = buffer_frames;
        lead_frames_ = std::clamp<UINT32>(lead_periods * std::max<UINT32>(period_frames, 1), 1, buffer_frames);
        written_ = 0;
        played_ = 0;
        started_ = false;
        idle_since_ = Clock::now();
        limiter_ = MixLimiter(layout.rate);
        if (layout != layout_) {
            // A device with another layout: the voices start over from where
            // they are, converted anew.
            layout_ = layout;
            std::vector<ResampledVoice> converted;
            for (auto& v : playing_)
                converted.emplace_back(v.shared(), layout_);
            playing_.swap(converted);
        }
        return true;
    }

    // What the old device still held is lost with it: those voices end.
    void close_device()
    {
        if (client_ && started_)
            client_->Stop();
        render_.reset();
        client_.reset();
        audio_event_ = UniqueHandle();
        started_ = false;
        for (auto& tail : std::exchange(tails_, {}))
            shared_->finish(tail.voice);
    }

    // Tops the client up to target frames with the mix of the playing voices
    // and ends the voices whose last frame the device has played. False when
    // the device failed.
    bool fill(UINT32 target)
    {
        UINT32 padding = 0;
        if (FAILED(client_->GetCurrentPadding(&padding)) || padding > buffer_frames_)
            return false;
        const std::uint64_t played = written_ - padding;
        if (played > played_)
            progress_at_ = Clock::now();
        played_ = played;
        std::erase_if(tails_, [&](const Tail& tail) {
            if (tail.end_at > played)
                return false;
            shared_->finish(tail.voice);
            return true;
        });
        if (padding >= target)
            return true;
        const UINT32 frames = target - padding;
        BYTE* data = nullptr;
        if (FAILED(render_->GetBuffer(frames, &data)))
            return false;
        mix_.assign(std::size_t{frames} * layout_.channels, 0.0f);
        std::erase_if(playing_, [&](ResampledVoice& v) {
            const std::size_t added = v.add_to(mix_);
            if (added == frames)
                return false;
            tails_.push_back({v.shared(), written_ + added});
            return true;
        });
        limiter_.process(mix_, layout_.channels);
        encode_floats(mix_, container_bits_, floating_,
                      std::span<std::uint8_t>(data, mix_.size() * (container_bits_ / 8)));
        if (FAILED(render_->ReleaseBuffer(frames, 0)))
            return false;
        written_ += frames;
        return true;
    }

    struct Tail {
        std::shared_ptr<Voice> voice;
        std::uint64_t end_at;  // the frame count after its last frame
    };

    std::shared_ptr<Shared> shared_;
    ComPtr<IMMDeviceEnumerator> enumerator_;
    DeviceWatch* watch_ = nullptr;
    ComPtr<IAudioClient> client_;
    ComPtr<IAudioRenderClient> render_;
    UniqueHandle audio_event_;
    FloatLayout layout_{48000, 2};
    std::uint16_t container_bits_ = 32;
    bool floating_ = true;
    UINT32 buffer_frames_ = 0;
    UINT32 lead_frames_ = 0;
    bool started_ = false;
    std::uint64_t written_ = 0;  // frames handed to the client since it was started
    std::uint64_t played_ = 0;
    Clock::time_point progress_at_;
    Clock::time_point idle_since_;
    std::vector<ResampledVoice> playing_;
    std::vector<Tail> tails_;  // fed in full, their last frames still queued
    std::vector<float> mix_;
    MixLimiter limiter_{48000};
    bool system_converts_ = false;  // the client takes the notes' rate
};

}  // namespace

void render(const std::shared_ptr<Shared>& shared)
{
    Renderer(shared).run();
}

// Ends every live voice once a round of device calls has run for longer than
// the device is given. Wakes only while voices are live.
void watch_render_thread(const std::shared_ptr<Shared>& shared)
{
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->watchdog.wait(lock, [&] { return shared->quit || !shared->live.empty(); });
        if (shared->quit)
            return;
        shared->watchdog.wait_for(lock, watchdog_period, [&] { return shared->quit; });
        if (shared->quit || !shared->call_overdue())
            continue;
        std::vector<std::shared_ptr<Voice>> stuck;
        stuck.swap(shared->live);
        shared->incoming.clear();
        lock.unlock();
        for (auto& voice : stuck)
            voice->end();
        lock.lock();
    }
}

}  // namespace keyharp::wasapi
