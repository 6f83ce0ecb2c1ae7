#pragma once
// A bound on how long the file steps wait out other programs. A removal held
// up by files another program keeps open (a scanner, a sync client, a player)
// waits some 0.6 s for each; 88 such files would hold a close up for about a
// minute, and at log-off Windows gives a program some five seconds.
#include <windows.h>

namespace keyharp {

// While it lives, the calling thread's file steps wait for other programs
// only until wait_ms from its making, all steps together; after that each
// step is tried once, and from stop_ms on none is tried at all. Limits made
// while another lives replace it until they go.
class FileStepLimit {
public:
    FileStepLimit(DWORD wait_ms, DWORD stop_ms);
    ~FileStepLimit();
    FileStepLimit(const FileStepLimit&) = delete;
    FileStepLimit& operator=(const FileStepLimit&) = delete;

private:
    ULONGLONG saved_waits_end_;
    ULONGLONG saved_steps_end_;
};

}  // namespace keyharp
