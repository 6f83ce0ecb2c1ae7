#pragma once
// An installed Keyharp as an ordinary user meets it: started as that user,
// its window, its samples on the user's desktop, a note at the test sound
// server's null sink, and Esc taking the samples away again.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_user.h"

namespace keyharp::user_session {

// What the user starts: a program and its arguments.
struct Launch {
    std::string program;
    std::vector<std::string> args;
};

// Runs one session of the program as user, checking each step with gtest
// assertions (the caller looks at HasFatalFailure()): the window shows; the
// 88 samples lie in the user's desktop folder raw, owned by the user, each
// the same as its source in samples_dir; no temporary archive is left in the
// user's runtime folder; digit 3 then keypad 5 is heard; Esc ends the program
// with code 0 and the samples are gone. on_window, when given, looks at the
// window (its X id) while the program runs.
void play_session(const e2e::TestUser& user, const Launch& launch, const std::filesystem::path& samples_dir,
                  const std::function<void(unsigned long)>& on_window = {});

}  // namespace keyharp::user_session
