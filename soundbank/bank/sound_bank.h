#pragma once
// The sound bank: the samples carried inside the program as one ZIP archive,
// unpacked onto the desktop at start and removed at close.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "soundbank/bank/archive_reader.h"
#include "soundbank/bank/temporary_archive.h"
#include "soundbank/files/file_system.h"

namespace keyharp {

// The largest sample the program reads or unpacks: far above any of the bank's
// samples (under 100 kB each), so a larger file is not one of ours, and
// reading it whole would only eat memory.
inline constexpr std::uint64_t kLargestSample = 64 * 1024 * 1024;
// The sound folder's name on the desktop: every sample is read, written and
// removed through it, held open, never by a path.
inline constexpr std::string_view kSoundFolder = "raw";

// The 88 sample names, a0 .. c8 in order of pitch ("a0m" is A sharp 0). A
// sample's file is name + ".wav" in the sound folder. Constant: any thread.
const std::array<std::string_view, 88>& sample_names();

// What install_sound_bank() takes of each entry of its archive, in the order
// read_archive() hands them: the sound folder's own entry, and samples in it
// under their own names ("raw/c4.wav", not "raw/C4.WAV" or "raw/x/c4.wav").
// Anything else is refused, which ends the walk. Pure: any thread.
struct BankEntry {
    bool accepted = false;
    std::string sample_file;  // "c4.wav" for a sample; empty for the folder's entry
};
BankEntry classify_bank_entry(const ArchiveEntry& entry);

// Looks up the desktop folder once, opens its "raw" (made when missing) and
// claims it for this process (Folder::claim()), holding both open until
// remove_sound_bank(). Taken when another process holds the claim: this one
// must then write and remove nothing there. Unsupported when the file system
// cannot tell (the folder is held, unguarded) or there is no desktop folder.
// Main thread, before install_sound_bank(), which claims it itself when this
// was not called.
FolderClaim claim_sound_folder();

// Installs the samples into the folder claim_sound_folder() holds (nothing
// when another process holds it): every sample is written, read
// and removed through them, wherever the desktop's name points later. Writes
// the embedded archive to program folder + "m.zip" (or, when that cannot be
// written, to a private place: see TemporaryArchive) and unpacks from the
// file it wrote, taking only the folder entry and the 88 samples. A file of
// the user's at a sample's name (in any case, for file systems that ignore
// it) that is not that sample byte for byte is renamed to
// name + ".kept-by-keyharp" (a number added when that is taken) first; the
// ones a killed run left so are taken over. Removes what killed runs left by
// the program's own names (half-written files, temporary archives). Reports
// nothing; does nothing without a desktop folder. Any one thread at a time
// (start-up runs it on a thread of its own while the window is built).
void install_sound_bank();

// What the last install_sound_bank() achieved, for telling the user: the
// sound folder's path as it was found at start (empty when it could not be
// opened) and how many of the 88 samples are in it. Any thread.
struct InstalledReport {
    std::string folder;
    std::size_t samples = 0;
};
InstalledReport installed_sound_bank();

// The sample name + ".wav" read whole through the sound folder held since
// install_sound_bank(); nullopt before it, after remove_sound_bank(), or when
// no regular file of at most max_size bytes is there (a link, a FIFO or a
// device is never opened as one). Any thread.
std::optional<std::vector<std::uint8_t>> read_sample(const std::string& name, std::uint64_t max_size);

// Undoes install_sound_bank() through the folders it holds: removes the
// samples it wrote that are still the very files it wrote, puts the user's
// files it set aside back under their names where those are free, removes
// the killed runs' leftovers, and then "raw" if it made it and nothing else
// is left in it. A "raw" the user had stays. Main thread.
void remove_sound_bank();

}  // namespace keyharp
