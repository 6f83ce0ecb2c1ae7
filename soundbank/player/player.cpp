/*
 * Turns WAV bytes into voices, hands them to the platform's output and tracks them until they end.
 * A voice is listed under the mutex and then started; when the output ends it, on whatever thread,
 * the end hook takes it off the list and wakes waiters. The mutex is released before calls that
 * start or stop voices, because the output may end voices on the calling thread and the hook takes
 * that same mutex.
 */
#include "soundbank/player/player.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "soundbank/player/audio_output.h"
#include "soundbank/player/player_voice.h"
#include "soundbank/player/wave.h"

namespace keyharp {
namespace {

class Player {
public:
    // Never destroyed: key handler threads may still ask for notes while the
    // process exits. Its output is shut down at exit instead, so that no audio
    // thread runs on while the libraries' own exit clean-up does.
    static Player& instance()
    {
        // Initialisation of a function static runs once even when several threads arrive together,
        // so there is one output and one exit handler.
        static Player* player = [] {
            auto* p = new Player;
            std::atexit([] { instance().output_->shut_down(); });
            return p;
        }();
        return *player;
    }

    bool play(const std::vector<std::uint8_t>& bytes)
    {
        std::shared_ptr<Voice> voice;
        try {
            if (bytes.empty())
                return false;
            const WaveChunks chunks = find_wave_chunks(bytes);
            if (chunks.error != WaveError::none)
                return false;
            const auto format = pcm_format(chunks.fmt);
            // Less than one frame is nothing that can be played.
            if (!format || chunks.data.size() < format->frame_bytes())
                return false;
            // The hook keeps a bare this, which stays valid because the Player is never destroyed.
            voice = Voice::create(*format, chunks.data, [this](Voice& v) { ended(v); });
            // Listed before it is started: an output that is shut down ends the voice inside
            // start, and the hook must find it here. Listed afterwards, such a voice would stay
            // counted as live.
            std::lock_guard lock(mutex_);
            voices_.push_back(voice);
        } catch (const std::bad_alloc&) {
            return false;
        }
        output_->start(std::move(voice));
        return true;
    }

    void stop_all(bool wait)
    {
        std::vector<std::shared_ptr<Voice>> noted;
        {
            std::lock_guard lock(mutex_);
            for (const auto& voice : voices_)
                voice->request_stop();
            // The copy limits the wait to voices present now, so later notes do not prolong it,
            // and keeps them alive for the ended() checks after the hook has unlisted them.
            if (wait)
                noted = voices_;
        }
        output_->stop_requested_voices();
        if (!wait)
            return;
        std::unique_lock lock(mutex_);
        ended_.wait(lock, [&] {
            return std::all_of(noted.begin(), noted.end(), [](const auto& v) { return v->ended(); });
        });
    }

    std::size_t live()
    {
        std::lock_guard lock(mutex_);
        return voices_.size();
    }

private:
    Player() : output_(make_platform_audio_output()) {}

    void ended(Voice& voice)
    {
        {
            // Voice::end sets its flag before calling this. Passing through the mutex afterwards
            // means a waiter either sees the flag or is already waiting when the notification
            // comes, so no wake-up is lost.
            std::lock_guard lock(mutex_);
            std::erase_if(voices_, [&](const auto& v) { return v.get() == &voice; });
        }
        ended_.notify_all();
    }

    std::mutex mutex_;  // guards voices_
    std::condition_variable ended_;
    std::vector<std::shared_ptr<Voice>> voices_;
    const std::unique_ptr<AudioOutput> output_;
};

}  // namespace

bool play_sample_bytes(const std::vector<std::uint8_t>& bytes)
{
    return Player::instance().play(bytes);
}

void stop_all_samples(bool wait)
{
    Player::instance().stop_all(wait);
}

void prepare_player()
{
    Player::instance();
}

std::size_t live_voice_count()
{
    return Player::instance().live();
}

}  // namespace keyharp
