#pragma once
// One Keyharp per user session. Two would both read the whole keyboard, so
// every note would sound twice, and whichever closed first would remove the
// samples under the other. A start finds out whether another Keyharp runs
// before it touches anything: the first keeps a claim for its whole life; a
// later start asks the first to bring its window to the front and ends,
// having written and removed nothing.
//
// Thread rule: main thread only; at most one instance per process.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace keyharp {

class SingleInstance {
public:
    // Claims the session's one Keyharp, or finds that another holds it.
    // Null when neither can be told (no private place for the claim); the
    // program then runs unguarded.
    static std::unique_ptr<SingleInstance> create();
    // Gives the claim up: the next start is the first again.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this start holds the claim.
    bool first() const;

    // A later start only: asks the running Keyharp to bring its window to
    // the front and waits a moment for its answer that it did. False when
    // it could not be reached or did not answer (it may be closing).
    bool bring_first_forward();

    // What a platform's claim holds; each platform's file derives its own.
    // Made by create() only.
    struct Impl {
        virtual ~Impl() = default;
        bool first = false;  // this start holds the claim
    };
    explicit SingleInstance(std::unique_ptr<Impl> impl);
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// A later start whose first did not answer: that one may be closing, its
// window gone and its samples being removed. Tries the claim again until it
// is free or wait has passed. The new claim (first() true) once it came
// free; else later as it was, or null when no claim can be told any more.
// create makes each new try (SingleInstance::create, or a test's own).
std::unique_ptr<SingleInstance> claim_when_free(
    std::unique_ptr<SingleInstance> later, std::chrono::milliseconds wait,
    const std::function<std::unique_ptr<SingleInstance>()>& create = SingleInstance::create);

// The line a later start leaves on stderr: that another Keyharp runs, whether
// its window was brought forward, and that a --keyboard choice (given) does
// not reach it.
std::string second_start_note(bool brought_forward, bool keyboard_given);

}  // namespace keyharp
