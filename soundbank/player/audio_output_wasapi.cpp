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

#include <chrono>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/detached_thread.h"
#include "soundbank/player/audio_output.h"
#include "soundbank/player/silent_output.h"
#include "soundbank/player/wasapi_render.h"

namespace keyharp {
namespace {

using namespace std::chrono_literals;
using wasapi::Shared;

// How long shut_down lets the render thread finish before leaving it behind.
constexpr auto shut_down_patience = 500ms;

class WasapiOutput final : public AudioOutput {
public:
    static std::unique_ptr<WasapiOutput> create()
    {
        auto shared = std::make_shared<Shared>();
        if (!shared->wake)
            return nullptr;
        if (!start_detached_thread([shared] { wasapi::render(shared); }) ||
            !start_detached_thread([shared] { wasapi::watch_render_thread(shared); }))
            return nullptr;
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
