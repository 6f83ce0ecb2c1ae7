#pragma once
// One Keyharp per user session. Two would both read the whole keyboard, so
// every note would sound twice, and whichever closed first would remove the
// samples under the other. A start finds out whether another Keyharp runs
// before it touches anything: the first keeps a claim for its whole life; a
// later start asks the first to bring its window to the front and ends,
// having written and removed nothing.
//
// Thread rule: main thread only; at most one instance per process.
#include <memory>
#include <string>

namespace keyharp {

class SingleInstance {
public:
    // Claims the session's one Keyharp, or finds that another holds it.
    // Null when neither can be told (no private place for the claim); the
    // program then runs unguarded, as it did before there was a claim.
    static std::unique_ptr<SingleInstance> create();
    // Gives the claim up: the next start is the first again.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this start holds the claim.
    bool first() const;

    // A later start only: asks the running Keyharp to bring its window to
    // the front. False when it could not be reached.
    bool bring_first_forward();

    // The platform's binding; made by create() only.
    struct Impl;
    explicit SingleInstance(std::unique_ptr<Impl> impl);
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// The line a later start leaves on stderr: that another Keyharp runs, whether
// its window was brought forward, and that a --keyboard choice (given) does
// not reach it.
std::string second_start_note(bool brought_forward, bool keyboard_given);

}  // namespace keyharp
