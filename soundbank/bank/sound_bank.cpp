#include "soundbank/bank/sound_bank.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "soundbank/bank/embedded_archive.h"
#include "soundbank/bank/sample_files.h"
#include "soundbank/bank/temporary_archive.h"
#include "soundbank/files/file_system.h"
#include "soundbank/files/paths.h"

namespace keyharp {
namespace {


struct WrittenSample {
    std::string name;
    FileIdentity identity;
};

// A file of the user's moved from original to aside.
struct KeptFile {
    std::string original;
    std::string aside;
};

// The desktop and its sound folder, held and claimed before anything is
// written: install_sound_bank() works through them.
struct ClaimedFolder {
    Folder desktop;
    Folder raw;
    bool existed = false;  // whether raw was there before this run
    std::string path;      // for messages only
};

struct InstalledBank {
    Folder desktop;
    std::shared_ptr<const Folder> raw;
    // Whether the folder is the program's to remove when it is empty at
    // close: made by this run, or left by a killed one with nothing of the
    // user's in it.
    bool raw_is_ours = false;
    std::vector<WrittenSample> written;
    std::vector<KeptFile> kept;
    std::string path;  // for messages only: every step goes through raw
};

// Never destroyed: removal may run from an exit handler, after the
// destructors of other statics.
struct BankState {
    std::mutex lock;
    std::optional<ClaimedFolder> claimed;
    std::optional<InstalledBank> bank;
};

BankState& state()
{
    static BankState* const instance = new BankState;
    return *instance;
}

// Sets the user's file original aside under a name no file has; false when
// it cannot be moved.
bool set_aside(InstalledBank& bank, const std::string& original)
{
    for (int n = 1; n <= 100; ++n) {
        const std::string aside = original + std::string(kKeptMark) + (n == 1 ? "" : "-" + std::to_string(n));
        if (bank.raw->identity(aside))
            continue;
        if (bank.raw->rename_if_free(original, aside)) {
            bank.kept.push_back({original, aside});
            return true;
        }
    }
    return false;
}

// The name under which the folder holds file: file itself, or, when no
// entry is spelt so yet the name finds one, another spelling of it that a
// file system ignoring case listed. Inode numbers do not tell (FUSE ones may
// differ between two spellings of the same file); the listing does.
std::optional<std::string> occupant_of(const Folder& raw, const std::string& file)
{
    if (!raw.identity(file))
        return std::nullopt;
    const std::vector<std::string> listed = raw.names();
    if (std::find(listed.begin(), listed.end(), file) != listed.end())
        return file;
    for (const std::string& name : listed)
        if (sample_file_of(name) == file)
            return name;
    return file;
}

// Puts one sample at file. Whatever sits there and is not this very
// sample, byte for byte, is the user's and set aside first; a file that is
// (a killed run's, or a copy) is replaced. The sample stays missing rather
// than anything of the user's being overwritten.
void install_sample(InstalledBank& bank, const std::string& file, std::span<const char> bytes)
{
    bool replace = false;
    if (const std::optional<std::string> occupant = occupant_of(*bank.raw, file)) {
        const auto existing = bank.raw->read_file(*occupant, bytes.size());
        replace = existing && std::equal(existing->begin(), existing->end(), bytes.begin(), bytes.end(),
                                         [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
        if (!replace && !set_aside(bank, *occupant))
            return;
    }
    std::optional<NewFile> out = bank.raw->new_file(file);
    if (!out || !out->write(bytes))
        return;
    if (const std::optional<FileIdentity> written = out->commit(replace))
        bank.written.push_back({file, *written});
}

// What a killed run leaves in the folder: its half-written fresh files.
void remove_leftover_parts(const Folder& raw)
{
    for (const std::string& name : raw.names())
        if (is_fresh_sample(name) && raw.is_regular_file(name))
            raw.remove_file(name);
}

// Unpacks the embedded archive into bank.raw, accepting from it the sound
// folder and the samples' names and nothing else.
void unpack_samples(InstalledBank& bank)
{
    remove_leftover_archives(preferred_archive_path(), private_archive_base());
    // An installed program's folder is the system's: the archive then goes
    // to a private place of the user's.
    const auto archive =
        TemporaryArchive::create(embedded_archive(), preferred_archive_path(), private_archive_base());
    if (!archive)
        return;
    read_archive(archive->file(), kLargestSample, [&](const ArchiveEntry& entry) {
        const BankEntry taken = classify_bank_entry(entry);
        if (taken.accepted && !taken.sample_file.empty())
            install_sample(bank, taken.sample_file, entry.bytes);
        return taken.accepted;
    });
}

}  // namespace

BankEntry classify_bank_entry(const ArchiveEntry& entry)
{
    // The archive holds the sound folder as it lies on the desktop.
    const std::string folder_entry = std::string(kSoundFolder) + '/';
    if (entry.is_folder)
        return {entry.name == folder_entry, {}};
    if (!entry.name.starts_with(folder_entry))
        return {};
    std::string file = entry.name.substr(folder_entry.size());
    // A file entry named as the folder itself names no sample either.
    if (file.empty() || sample_file_of(file) != file)
        return {};
    return {true, std::move(file)};
}

FolderClaim claim_sound_folder()
{
    std::lock_guard guard(state().lock);
    if (state().claimed)
        return FolderClaim::held;
    // Installed before in this process: let that go unremoved and start
    // afresh, as after a run that was killed.
    state().bank.reset();
    // The desktop is looked up once: every later step goes through the
    // folders held open here, wherever the desktop's name points later.
    const std::string desktop_path = desktop_folder();
    if (desktop_path.empty())
        return FolderClaim::unsupported;
    if (!path_exists(desktop_path) && !make_folder_with_parents(desktop_path))
        return FolderClaim::unsupported;
    std::optional<Folder> desktop = Folder::open(desktop_path);
    if (!desktop)
        return FolderClaim::unsupported;
    const std::string folder_name(kSoundFolder);
    const bool existed = desktop->identity(folder_name).has_value();
    std::optional<Folder> raw = desktop->sub_folder(folder_name, true);
    if (!raw)
        return FolderClaim::unsupported;
    // Whoever holds the folder plays from it: a second Keyharp on the same
    // desktop (started from another session, user or machine sharing the
    // home) must neither adopt its samples nor remove them at its close.
    const FolderClaim claim = raw->claim();
    if (claim == FolderClaim::taken)
        return claim;
    state().claimed = ClaimedFolder{std::move(*desktop), std::move(*raw), existed, desktop_path + folder_name};
    return claim;
}

void install_sound_bank()
{
    if (claim_sound_folder() == FolderClaim::taken)
        return;
    std::optional<ClaimedFolder> claimed;
    {
        std::lock_guard guard(state().lock);
        claimed = std::exchange(state().claimed, std::nullopt);
    }
    if (!claimed)
        return;

    InstalledBank bank{std::move(claimed->desktop), std::make_shared<const Folder>(std::move(claimed->raw)), false,
                       {}, {}, std::move(claimed->path)};
    const std::vector<std::string> before = bank.raw->names();
    remove_leftover_parts(*bank.raw);
    // Files set aside by a run that was killed are the user's still: they go
    // back at this run's close.
    for (const std::string& name : before)
        if (const std::string original = kept_original(name); !original.empty())
            bank.kept.push_back({original, name});
    unpack_samples(bank);

    // A folder that was there before is the user's, unless all it held was
    // what a killed run left: half-written files, and samples byte for byte
    // (now replaced by this run's).
    const auto left_by_a_killed_run = [&](const std::string& name) {
        if (is_fresh_sample(name))
            return true;
        const std::string file = sample_file_of(name);
        return !file.empty() && std::any_of(bank.written.begin(), bank.written.end(), [&](const auto& sample) {
                   return sample.name == file && bank.raw->identity(name) == sample.identity;
               });
    };
    bank.raw_is_ours =
        !claimed->existed || (!before.empty() && std::all_of(before.begin(), before.end(), left_by_a_killed_run));

    std::lock_guard guard(state().lock);
    state().bank = std::move(bank);
}

InstalledReport installed_sound_bank()
{
    std::lock_guard guard(state().lock);
    if (!state().bank)
        return {};
    return {state().bank->path, state().bank->written.size()};
}

std::optional<std::vector<std::uint8_t>> read_sample(const std::string& name, std::uint64_t max_size)
{
    std::shared_ptr<const Folder> raw;
    {
        std::lock_guard guard(state().lock);
        if (state().bank)
            raw = state().bank->raw;
    }
    if (!raw)
        return std::nullopt;
    try {
        return raw->read_file(name + ".wav", max_size);
    } catch (const std::bad_alloc&) {
        return std::nullopt;  // a key handler's thread must not end the program
    }
}

void remove_sound_bank()
{
    std::optional<InstalledBank> bank;
    {
        std::lock_guard guard(state().lock);
        bank = std::exchange(state().bank, std::nullopt);
        state().claimed.reset();  // claimed, never installed: let go
    }
    if (!bank)
        return;
    const Folder& raw = *bank->raw;  // valid until the reset below
    // Only the very files written at start, unchanged since: whatever the
    // user put at a sample's name, or wrote over it, stays.
    const auto remove_samples_at = [&](const std::string& file) {
        for (WrittenSample& sample : bank->written)
            if (!sample.name.empty() && (file.empty() || sample.name == file)) {
                raw.remove_file_if(sample.name, sample.identity);
                sample.name.clear();
            }
    };
    // The user's files first, should the time run out (the session ending
    // on Windows): the sample at a kept file's name in any case goes just
    // before it comes back.
    for (auto kept = bank->kept.rbegin(); kept != bank->kept.rend(); ++kept) {
        if (const std::string file = sample_file_of(kept->original); !file.empty())
            remove_samples_at(file);
        raw.rename_if_free(kept->aside, kept->original);
    }
    remove_samples_at({});
    remove_leftover_parts(raw);
    remove_leftover_archives(preferred_archive_path(), private_archive_base());
    const std::string folder_name(kSoundFolder);
    const bool still_there = bank->desktop.identity(folder_name) == raw.identity();
    // Let go first: Windows removes no folder that is held open. A note being
    // read just now holds it a moment longer, which the removal waits out.
    bank->raw.reset();
    // Fails, harmlessly, while anything is left in it.
    if (bank->raw_is_ours && still_there)
        bank->desktop.remove_empty_sub_folder(folder_name);
}

}  // namespace keyharp
