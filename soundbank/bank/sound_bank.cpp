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
#include "soundbank/files/file_system.h"
#include "soundbank/files/fresh_names.h"
#include "soundbank/files/paths.h"

namespace keyharp {
namespace {

// The one place that names the sound folder: every sample is read, written
// and removed through it, held open, never by a path.
constexpr std::string_view kSoundFolder = "raw";
constexpr std::string_view kArchiveFolderEntry = "raw/";
// Marks a file of the user's that sat at a sample's name, set aside while
// the program runs: "C4.WAV" becomes "C4.WAV.kept-by-keyharp".
constexpr std::string_view kKeptMark = ".kept-by-keyharp";
constexpr std::string_view kArchiveName = "m.zip";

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

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The sample file name ("c4.wav") that name spells in any case, or empty.
// A file system that ignores case (FAT, exFAT, SMB, Windows) finds a
// sample's file under each of them.
std::string sample_file_of(std::string_view name)
{
    std::string folded(name);
    std::transform(folded.begin(), folded.end(), folded.begin(), lower);
    for (const std::string_view sample : sample_names())
        if (folded == std::string(sample) + ".wav")
            return folded;
    return {};
}

bool all_digits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The original name of a file set aside as name ("C4.WAV.kept-by-keyharp",
// "C4.WAV.kept-by-keyharp-2"), or empty when name is no such thing.
std::string kept_original(std::string_view name)
{
    const auto mark = name.rfind(kKeptMark);
    if (mark == std::string_view::npos)
        return {};
    const std::string_view rest = name.substr(mark + kKeptMark.size());
    if (!rest.empty() && !(rest.front() == '-' && all_digits(rest.substr(1))))
        return {};
    const std::string original(name.substr(0, mark));
    return sample_file_of(original).empty() ? std::string() : original;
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

// A half-written sample of a killed run: a fresh name made for one of the
// sample files exactly as the program writes them ("c4.wav", never "C4.WAV").
bool is_fresh_sample(std::string_view name)
{
    const std::string_view file = fresh_name_of(name);
    return !file.empty() && sample_file_of(file) == file;
}

// What a killed run leaves in the folder: its half-written fresh files.
void remove_leftover_parts(const Folder& raw)
{
    for (const std::string& name : raw.names())
        if (is_fresh_sample(name) && raw.is_regular_file(name))
            raw.remove_file(name);
}

// What runs killed before they could clean up left of the temporary archive:
// the fresh file beside path, and private folders under base that hold
// nothing but the archive (or nothing at all). Anything else stays.
void remove_leftover_archives(const std::string& path, const std::string& base)
{
    const auto separator = path.rfind(folder_separator());
    if (separator != std::string::npos && separator > 0) {
        const std::string own = path.substr(separator + 1);
        if (const std::optional<Folder> beside = Folder::open(path.substr(0, separator))) {
            for (const std::string& entry : beside->names())
                if (is_fresh_beside(entry, own) && beside->is_regular_file(entry))
                    beside->remove_file(entry);
        }
    }
    const std::optional<Folder> private_base = Folder::open(base);
    if (!private_base)
        return;
    for (const std::string& entry : private_base->names()) {
        if (!is_private_folder_name(entry))
            continue;
        const std::optional<Folder> folder = private_base->sub_folder(entry, false);
        // Only the user's own: in /tmp the others' are not this run's to
        // touch, whoever it runs as.
        if (!folder || !folder->is_own())
            continue;
        const std::vector<std::string> inside = folder->names();
        const bool archive_alone = inside.size() == 1 && inside.front() == kArchiveName &&
                                   folder->is_regular_file(inside.front()) && folder->remove_file(inside.front());
        if (inside.empty() || archive_alone)
            private_base->remove_empty_sub_folder(entry);
    }
}

std::string preferred_archive_path()
{
    // Beside the program folder, not inside it: the folder has no trailing
    // separator. A root has nothing beside it ("E:\" would make the
    // drive-relative "E:m.zip"): the archive then goes to the private place,
    // where the clean-up finds its leftovers too.
    const std::string folder = program_folder();
    if (folder.empty() || folder.back() == folder_separator())
        return {};
    return folder + std::string(kArchiveName);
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
    if (entry.is_folder)
        return {entry.name == kArchiveFolderEntry, {}};
    if (!entry.name.starts_with(kArchiveFolderEntry))
        return {};
    std::string file = entry.name.substr(kArchiveFolderEntry.size());
    // A file entry named as the folder itself names no sample either.
    if (file.empty() || sample_file_of(file) != file)
        return {};
    return {true, std::move(file)};
}

std::optional<TemporaryArchive> TemporaryArchive::create(std::span<const unsigned char> bytes,
                                                         const std::string& preferred,
                                                         const std::string& private_base)
{
    if (std::optional<OpenFile> file = write_if_free(preferred, bytes))
        return TemporaryArchive(std::move(*file), preferred, {});
    std::optional<PrivateFile> written = write_private(private_base, std::string(kArchiveName), bytes);
    if (!written)
        return std::nullopt;
    return TemporaryArchive(std::move(written->open), std::move(written->file), std::move(written->folder));
}

TemporaryArchive::TemporaryArchive(TemporaryArchive&& other) noexcept
    : file_(std::move(other.file_)),
      path_(std::exchange(other.path_, {})),
      folder_(std::exchange(other.folder_, {}))
{
}

TemporaryArchive::~TemporaryArchive()
{
    if (path_.empty() || !file_)
        return;
    // Removed while still held, so that no new file can have taken its
    // identity (Linux); and again once closed, for a system that keeps the
    // name of a file its writer still holds (wine).
    const FileIdentity identity = file_->identity();
    remove_path_if(path_, identity);
    file_.reset();
    remove_path_if(path_, identity);
    if (!folder_.empty())
        remove_empty_folder_path(folder_);
}

const std::array<std::string_view, 88>& sample_names()
{
    static constexpr std::array<std::string_view, 88> names = {
        "a0", "a0m", "b0",
        "c1", "c1m", "d1", "d1m", "e1", "f1", "f1m", "g1", "g1m", "a1", "a1m", "b1",
        "c2", "c2m", "d2", "d2m", "e2", "f2", "f2m", "g2", "g2m", "a2", "a2m", "b2",
        "c3", "c3m", "d3", "d3m", "e3", "f3", "f3m", "g3", "g3m", "a3", "a3m", "b3",
        "c4", "c4m", "d4", "d4m", "e4", "f4", "f4m", "g4", "g4m", "a4", "a4m", "b4",
        "c5", "c5m", "d5", "d5m", "e5", "f5", "f5m", "g5", "g5m", "a5", "a5m", "b5",
        "c6", "c6m", "d6", "d6m", "e6", "f6", "f6m", "g6", "g6m", "a6", "a6m", "b6",
        "c7", "c7m", "d7", "d7m", "e7", "f7", "f7m", "g7", "g7m", "a7", "a7m", "b7",
        "c8",
    };
    return names;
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
