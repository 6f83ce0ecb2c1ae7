/*
 * Writes the bytes to a temporary archive in a private folder, walks it twice through the same
 * open file, and checks both walks and what they leave behind. A walk is first recorded as a list
 * of Seen entries and judged afterwards by check_walk, so the callback does no checking. Report
 * keeps the first failure while later checks still run. Descriptors are counted before the archive
 * is opened and again after its scope has closed it.
 */
#include "tests/fuzz/unpack_target.h"

#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "soundbank/bank/archive_reader.h"
#include "soundbank/bank/sound_bank.h"

namespace keyharp::fuzz {
namespace {

namespace fs = std::filesystem;

class Report {
public:
    explicit Report(std::string& out) : out_(out) {}
    // Returns this check's own result, even when an earlier failure already holds the text, so a
    // caller can stop on it.
    bool check(bool ok, std::string_view what)
    {
        if (!ok && out_.empty())
            out_ = what;
        return ok;
    }

private:
    std::string& out_;
};

// The iterator's own descriptor is counted too. It adds one to both counts that run compares, so
// it cancels out.
std::size_t open_descriptors()
{
    std::error_code error;
    std::size_t count = 0;
    for (fs::directory_iterator it("/proc/self/fd", error), end; !error && it != end; it.increment(error))
        ++count;
    return count;
}

// The suffix is tested first, so size() - 4 cannot wrap on a shorter name. For "x.wav" the name
// looked up is "x".
bool is_sample_file(std::string_view file)
{
    const auto& names = sample_names();
    return file.ends_with(".wav") &&
           std::find(names.begin(), names.end(), file.substr(0, file.size() - 4)) != names.end();
}

// One entry as the filter saw it, and what it made of it.
struct Seen {
    std::string name;
    bool is_folder = false;
    std::vector<char> bytes;
    BankEntry verdict;
    // Lets run compare the two walks' lists as a whole, order included.
    bool operator==(const Seen& other) const
    {
        return name == other.name && is_folder == other.is_folder && bytes == other.bytes &&
               verdict.accepted == other.verdict.accepted && verdict.sample_file == other.verdict.sample_file;
    }
};

struct Walk {
    bool walked = false;
    std::vector<Seen> seen;
};

// read_archive with the program's filter, as the bank's unpacking calls it,
// each entry noted in place of being installed.
Walk walk(const OpenFile& archive)
{
    Walk result;
    // An entry is noted before its verdict is returned, so a refused one is still in the list, and
    // check_walk can require it to be the last.
    result.walked = read_archive(archive, kLargestSample, [&](const ArchiveEntry& entry) {
        const BankEntry taken = classify_bank_entry(entry);
        result.seen.push_back({entry.name, entry.is_folder, {entry.bytes.begin(), entry.bytes.end()}, taken});
        return taken.accepted;
    });
    return result;
}

void check_walk(Report& report, const Walk& walk)
{
    for (std::size_t i = 0; i < walk.seen.size(); ++i) {
        const Seen& entry = walk.seen[i];
        report.check(!entry.is_folder || entry.bytes.empty(), "a folder entry came with bytes");
        report.check(entry.bytes.size() <= kLargestSample, "an entry larger than the limit was read");
        if (!entry.verdict.accepted) {
            // With three entries noted, a refusal at index 1 fails here, since 2 is not 3.
            report.check(i + 1 == walk.seen.size(), "the walk went on past a refused entry");
            report.check(!walk.walked, "a walk with a refused entry counts as whole");
        } else if (entry.verdict.sample_file.empty()) {
            report.check(entry.is_folder && entry.name == "raw/", "an entry other than the sound folder's was taken");
        } else {
            // For the entry "raw/x.wav" the verdict must be "x.wav", and "x" must be a known name.
            report.check(!entry.is_folder && is_sample_file(entry.verdict.sample_file) &&
                             entry.name == "raw/" + entry.verdict.sample_file,
                         "something other than a sample in the sound folder was taken: " + entry.name);
        }
    }
}

}  // namespace

std::unique_ptr<UnpackScratch> UnpackScratch::create(const fs::path& parent)
{
    // mkdtemp replaces the X's in place, so afterwards pattern holds the real path and is what the
    // object must keep.
    std::string pattern = (parent / "keyharp-fuzz-unpack.XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return nullptr;
    // The constructor is private, which rules out make_unique.
    return std::unique_ptr<UnpackScratch>(new UnpackScratch(pattern));
}

UnpackScratch::UnpackScratch(fs::path root) : root_(std::move(root)) {}

UnpackScratch::~UnpackScratch()
{
    // With an error code a failed removal does not throw, which in a destructor would end the
    // process.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

UnpackOutcome UnpackScratch::run(std::span<const std::uint8_t> bytes)
{
    UnpackOutcome outcome;
    Report report(outcome.violation);
    const std::size_t descriptors = open_descriptors();
    const fs::path preferred = root_ / "m.zip";
    {
        // The inner scope destroys the archive before the folder and descriptor checks below,
        // which would otherwise find it still there.
        const std::optional<TemporaryArchive> archive =
            TemporaryArchive::create({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()},
                                     preferred.string(), (root_ / "private").string());
        if (!report.check(archive && archive->path() == preferred.string(),
                          "the temporary archive was not written where it can be"))
            return outcome;
        const Walk first = walk(archive->file());
        check_walk(report, first);
        // Nothing of one walk stays in the reader for the next.
        const Walk second = walk(archive->file());
        report.check(second.walked == first.walked && second.seen == first.seen,
                     "a second walk over the same file sees something else");
        outcome.walked = first.walked;
        outcome.entries = first.seen.size();
        outcome.samples = static_cast<std::size_t>(std::count_if(
            first.seen.begin(), first.seen.end(), [](const Seen& s) { return !s.verdict.sample_file.empty(); }));
    }
    std::error_code error;
    report.check(fs::is_empty(root_, error) && !error, "the temporary archive was left behind");
    report.check(open_descriptors() == descriptors, "the walk left a file descriptor open");
    return outcome;
}

}  // namespace keyharp::fuzz
