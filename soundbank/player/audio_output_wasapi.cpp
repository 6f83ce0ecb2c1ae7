// The platform's output on Windows: WASAPI in shared mode on the default
// render device, or silence without it.
//
// One audio client serves every note. The device takes a single format (its
// mix format, float32 at the device rate on current systems), so every voice
// is converted to that layout and mixed here, on a render thread of our own
// woken by the client's buffer event; there is no limit on how many sound at
// once. The client is kept only a few periods ahead of the device, so a new
// note is heard after about that long.
//
// Callers never wait on the device: start, stop_requested_voices and
// shut_down only touch lists under a short lock and wake the render thread,
// which alone makes every audio call. A device that goes away (an error from
// any call, or a new default device) is dropped and the client built anew on
// the default device, with the voices that were sounding carried over; when no
// device can be had, the voices end silently and the next note tries again. A
// device that stops taking data for a second counts as gone. A device call
// that does not return at all holds only the render thread: a watchdog thread
// ends the voices after a second, and the render thread drops that device
// once the call comes back.
//
// Threads: the callers (any thread, several at once); the render thread (every
// audio call, the mixing, the ends of voices that played out); the watchdog
// (ends voices, wakes only while some are live); and the system's notification
// thread (raises a flag). Voices may end on any of them but the last.
#include <windows.h>
#include <audioclient.h>
#include <avrt.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "soundbank/player/audio_output.h"
#include "soundbank/player/silent_output.h"
#include "soundbank/player/voice_resampler.h"
#include "soundbank/player/wasapi_handles.h"

namespace keyharp {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using wasapi::ComApartment;
using wasapi::ComPtr;
using wasapi::CoTaskMem;
using wasapi::Handle;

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
// How long shut_down lets the render thread finish before leaving it behind.
constexpr auto shut_down_patience = 500ms;

// What the callers and the render thread share; the render thread holds a
// reference of its own, so it may outlive the output if a device hangs it.
struct Shared {
    std::mutex mutex;  // guards everything below but wake, device_changed and call_deadline
    std::condition_variable exited_changed;
    std::condition_variable watchdog;  // voices became live, or quit
    bool quit = false;
    bool exited = false;
    std::vector<std::shared_ptr<Voice>> live;      // started and not yet ended by us
    std::vector<std::shared_ptr<Voice>> incoming;  // not yet taken by the render thread
    Handle wake{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    std::atomic<bool> device_changed{false};
    // By when the render thread's current round of device calls must be back
    // (steady clock ticks), or 0 between rounds.
    std::atomic<Clock::rep> call_deadline{0};

    void set_call_deadline(Clock::duration allowed)
    {
        call_deadline.store((Clock::now() + allowed).time_since_epoch().count());
    }
    bool call_overdue() const
    {
        const Clock::rep deadline = call_deadline.load();
        return deadline != 0 && Clock::now().time_since_epoch().count() > deadline;
    }

    // Takes the voice out of the live list and ends it, outside the lock:
    // the end hook may take locks of its own.
    void finish(const std::shared_ptr<Voice>& voice)
    {
        {
            std::lock_guard lock(mutex);
            std::erase(live, voice);
        }
        voice->end();
    }
};

// Told by the system when the default render device changes; runs on a
// thread of the system's, so it only raises a flag and wakes the render thread.
// COM objects are freed through Release, never deleted through the interface,
// which has no virtual destructor by design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class DeviceWatch final : public IMMNotificationClient {
public:
    explicit DeviceWatch(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IMMNotificationClient)) {
            AddRef();
            *out = static_cast<IMMNotificationClient*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override
    {
        if (flow == eRender && role == eConsole) {
            shared_->device_changed.store(true);
            SetEvent(shared_->wake.get());
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

private:
    ~DeviceWatch() = default;

    std::atomic<ULONG> refs_{1};
    std::shared_ptr<Shared> shared_;
};
#pragma GCC diagnostic pop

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
        bool floating = false;
        if (!sample_kind(*mix.get(), floating) || mix->nChannels == 0 || mix->nSamplesPerSec == 0)
            return false;
        if (FAILED(client->Initialize(AUDCLNT_SHAREMODE_SHARED,
                                      AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST,
                                      buffer_request, 0, mix.get(), nullptr)))
            return false;
        Handle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        UINT32 buffer_frames = 0;
        REFERENCE_TIME period = 0;
        ComPtr<IAudioRenderClient> render;
        if (!event || FAILED(client->SetEventHandle(event.get())) ||
            FAILED(client->GetBufferSize(&buffer_frames)) || FAILED(client->GetDevicePeriod(&period, nullptr)) ||
            FAILED(client->GetService(__uuidof(IAudioRenderClient), render.put_void())))
            return false;

        const FloatLayout layout{static_cast<std::uint32_t>(mix->nSamplesPerSec), mix->nChannels};
        const auto period_frames = static_cast<UINT32>(period * layout.rate / 10'000'000);
        client_ = std::move(client);
        render_ = std::move(render);
        audio_event_ = std::move(event);
        container_bits_ = mix->wBitsPerSample;
        floating_ = floating;
        buffer_frames_ = buffer_frames;
        lead_frames_ = std::clamp<UINT32>(lead_periods * std::max<UINT32>(period_frames, 1), 1, buffer_frames);
        written_ = 0;
        played_ = 0;
        started_ = false;
        idle_since_ = Clock::now();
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
        audio_event_ = Handle();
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
    Handle audio_event_;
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
};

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

class WasapiOutput final : public AudioOutput {
public:
    static std::unique_ptr<WasapiOutput> create()
    {
        auto shared = std::make_shared<Shared>();
        if (!shared->wake)
            return nullptr;
        try {
            std::thread([shared] { Renderer(shared).run(); }).detach();
            std::thread([shared] { watch_render_thread(shared); }).detach();
        } catch (const std::system_error&) {
            return nullptr;
        }
        return std::unique_ptr<WasapiOutput>(new WasapiOutput(std::move(shared)));
    }
    ~WasapiOutput() override { shut_down(); }

    void start(std::shared_ptr<Voice> voice) override
    {
        {
            std::lock_guard lock(shared_->mutex);
            if (!shared_->quit) {
                if (shared_->live.empty())
                    shared_->watchdog.notify_all();
                shared_->live.push_back(voice);
                shared_->incoming.push_back(std::move(voice));
            }
        }
        if (voice)  // refused: the output is shut down
            voice->end();
        else
            SetEvent(shared_->wake.get());
    }

    void stop_requested_voices() override
    {
        std::vector<std::shared_ptr<Voice>> stopped;
        {
            std::lock_guard lock(shared_->mutex);
            const auto requested = [](const std::shared_ptr<Voice>& v) { return v->stop_requested(); };
            std::erase_if(shared_->incoming, requested);
            for (auto& v : shared_->live)
                if (requested(v))
                    stopped.push_back(v);
            std::erase_if(shared_->live, requested);
        }
        // The render thread drops them from its mix at once.
        SetEvent(shared_->wake.get());
        for (auto& v : stopped)
            v->end();
    }

    void shut_down() override
    {
        std::vector<std::shared_ptr<Voice>> ending;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->quit = true;
            ending.swap(shared_->live);
            shared_->incoming.clear();
            shared_->watchdog.notify_all();
        }
        SetEvent(shared_->wake.get());
        for (auto& v : ending)
            v->end();
        // The thread ends at its next wake unless a device call holds it;
        // then it is left to finish on its own, holding its own reference.
        std::unique_lock lock(shared_->mutex);
        shared_->exited_changed.wait_for(lock, shut_down_patience, [&] { return shared_->exited; });
    }

private:
    explicit WasapiOutput(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    std::shared_ptr<Shared> shared_;
};

}  // namespace

std::unique_ptr<AudioOutput> make_platform_audio_output()
{
    if (auto output = WasapiOutput::create())
        return output;
    return std::make_unique<SilentOutput>();
}

}  // namespace keyharp
