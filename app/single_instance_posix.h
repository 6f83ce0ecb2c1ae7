#pragma once
// The claim on Linux: flock on a lock file in the user's runtime folder,
// and beside it a local socket on which the first Keyharp hears later starts.
//
// flock rather than a socket alone (or Qt's local server, which is one): the
// kernel drops a flock the moment its holder dies, however it dies, so a run
// that was killed leaves nothing that blocks or fools the next start. A
// socket file outlives its server; telling a stale one from a live one takes
// a connect that races with a start at the same moment, and two starts could
// both decide they are first. Here the socket is only the doorbell; whoever
// holds the lock owns its name and replaces a stale one safely.
//
// The folder is $XDG_RUNTIME_DIR when it is what the base-directory rules
// promise (this user's, 0700); otherwise a folder of the
// user's own under the shared temporary folder, made 0700, used only when it
// is a real folder (not a link) that this user owns and nobody else can enter.
#include "app/single_instance.h"

#include <functional>
#include <memory>
#include <string>

namespace keyharp {

// create() with the runtime folder (null: none) and the shared temporary
// folder to fall back on given, for tests.
std::unique_ptr<SingleInstance> create_single_instance(const char* runtime_dir, const std::string& shared_temp);

// The first Keyharp: a descriptor that turns readable when a later start
// asks for the window; -1 for a later start.
int show_requests_fd(SingleInstance& instance);

// Takes the requests that have come from this user's own starts (others'
// are dropped unanswered), calls bring_forward once when there are any, and
// then answers each; returns how many were answered.
int take_show_requests(SingleInstance& instance, const std::function<void()>& bring_forward);

// The first, once its window goes: no more requests are heard, and a later
// start finds no doorbell and waits for the claim (claim_when_free()).
void stop_show_requests(SingleInstance& instance);

}  // namespace keyharp
