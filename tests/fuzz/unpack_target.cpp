#include "tests/fuzz/unpack_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "soundbank/bank/unpack.h"

namespace keyharp::fuzz {
namespace {

namespace fs = std::filesystem;

struct PlantedLink {
    const char* name;
    const char* points_to;  // relative to the scratch root, or as stored when relative_to_desk
    bool relative_to_desk;
};

// The seeds in corpus/unpack name these, so the fuzzer starts next to them.
constexpr PlantedLink kLinks[] = {
    {"link", "outside", false},                     // a folder elsewhere
    {"up", "../../../outside", true},               // the same folder, by a relative link
    {"file.wav", "outside/sentinel.wav", false},    // a file elsewhere
    {"dangling", "outside/not-there.wav", false},   // a file a write through it would create
};

class Report {
public:
    explicit Report(std::string& out) : out_(out) {}
    bool check(bool ok, std::string_view what)
    {
        if (!ok && out_.empty())
            out_ = what;
        return ok;
    }

private:
    std::string& out_;
};

bool write_file(const fs::path& path, std::span<const std::uint8_t> bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

std::size_t open_descriptors()
{
    std::error_code error;
    std::size_t count = 0;
    for (fs::directory_iterator it("/proc/self/fd", error), end; !error && it != end; it.increment(error))
        ++count;
    return count;
}

bool is_partial_file(const std::string& name)
{
    return name.size() > 6 && name.front() == '.' && name.ends_with(".part");
}

// Percentages that only grow and stay within 0..100, paths inside the folder.
class ProgressCheck {
public:
    ProgressCheck(std::string folder, std::string& violation)
        : prefix_(folder.ends_with('/') ? std::move(folder) : folder + "/"), report_(violation)
    {
    }
    void operator()(int percent, const std::string& path)
    {
        report_.check(percent >= last_ && percent <= 100, "progress percentages go back or beyond 100");
        report_.check(path.size() > prefix_.size() && path.starts_with(prefix_),
                      "progress names a path outside the folder");
        last_ = percent;
    }

private:
    std::string prefix_;
    Report report_;
    int last_ = 0;
};

int unpack(const fs::path& archive, const std::string& folder, std::string& violation)
{
    ProgressCheck progress(folder, violation);
    return unpack_archive(archive.string(), folder, [&](int percent, const std::string& path) {
        progress(percent, path);
    });
}

}  // namespace

std::unique_ptr<UnpackScratch> UnpackScratch::create(const fs::path& parent)
{
    std::string pattern = (parent / "keyharp-fuzz-unpack.XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return nullptr;
    std::unique_ptr<UnpackScratch> scratch(new UnpackScratch(pattern));
    if (!scratch->build())
        return nullptr;
    return scratch;
}

UnpackScratch::UnpackScratch(fs::path root)
    : root_(std::move(root)), archive_(root_ / "archive.zip"), target_(root_ / "up1" / "up2" / "desk")
{
}

UnpackScratch::~UnpackScratch()
{
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

bool UnpackScratch::build()
{
    std::error_code error;
    fs::create_directories(root_ / "outside" / "inner", error);
    fs::create_directories(target_.parent_path(), error);
    if (error)
        return false;
    constexpr std::uint8_t text[] = {'k', 'e', 'e', 'p'};
    for (const fs::path& file : {root_ / "outside" / "sentinel.wav", root_ / "outside" / "inner" / "a.wav",
                                 root_ / "keep.wav", root_ / "up1" / "keep.wav", root_ / "up1" / "up2" / "keep.wav"}) {
        if (!write_file(file, text))
            return false;
    }
    outside_ = outside_state();
    return !outside_.empty();
}

// Every entry under root except the archive and the target folder. A folder's
// times change as the target is emptied and made again, so folders count by
// their mode and inode; what is added to or taken from them shows as entries.
std::map<std::string, UnpackScratch::Entry> UnpackScratch::outside_state() const
{
    std::map<std::string, Entry> state;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root_, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        if (path == archive_)
            continue;
        if (path == target_) {
            it.disable_recursion_pending();
            continue;
        }
        struct stat st{};
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        Entry entry;
        entry.mode = st.st_mode;
        entry.inode = st.st_ino;
        if (!S_ISDIR(st.st_mode)) {
            entry.size = st.st_size;
            entry.modified_ns = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
        }
        if (S_ISLNK(st.st_mode))
            entry.link = fs::read_symlink(path, error).string();
        state[path.lexically_relative(root_).string()] = entry;
    }
    return state;
}

void UnpackScratch::plant_links(std::string& violation) const
{
    Report report(violation);
    std::error_code error;
    for (const PlantedLink& link : kLinks) {
        const fs::path at = target_ / link.name;
        fs::remove_all(at, error);
        const fs::path to = link.relative_to_desk ? fs::path(link.points_to) : root_ / link.points_to;
        fs::create_symlink(to, at, error);
        report.check(!error, "the scratch folder's links cannot be made");
    }
}

// Unpacking makes no link, leaves no partial file and leaves every file 0644;
// the planted links are either there as planted or replaced.
void UnpackScratch::check_target(std::string& violation, bool links_planted) const
{
    Report report(violation);
    std::error_code error;
    for (fs::recursive_directory_iterator it(target_, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        struct stat st{};
        if (!report.check(::lstat(path.c_str(), &st) == 0, "an entry of the target folder cannot be examined"))
            return;
        const std::string name = path.filename().string();
        if (S_ISLNK(st.st_mode)) {
            bool planted = false;
            for (const PlantedLink& link : kLinks) {
                const fs::path to = link.relative_to_desk ? fs::path(link.points_to) : root_ / link.points_to;
                planted = planted || (links_planted && path == target_ / link.name && fs::read_symlink(path) == to);
            }
            report.check(planted, "unpacking made or changed a symbolic link: " + path.string());
        } else if (S_ISREG(st.st_mode)) {
            report.check(!is_partial_file(name), "a partial file was left behind: " + path.string());
            report.check((st.st_mode & 07777) == 0644, "an unpacked file is not 0644: " + path.string());
        }
    }
    report.check(!error, "the target folder cannot be walked");
}

UnpackOutcome UnpackScratch::run(std::span<const std::uint8_t> bytes)
{
    UnpackOutcome outcome;
    Report report(outcome.violation);
    std::error_code error;
    fs::remove_all(target_, error);
    if (!report.check(!error && write_file(archive_, bytes), "the scratch archive cannot be written"))
        return outcome;
    const std::size_t descriptors = open_descriptors();

    const auto check_outside = [&] {
        const auto now = outside_state();
        if (now == outside_)
            return;
        for (const auto& [path, entry] : now) {
            const auto before = outside_.find(path);
            report.check(before != outside_.end() && before->second == entry,
                         "something outside the target folder was written: " + path);
        }
        report.check(false, "something outside the target folder was removed");
    };

    // The archive exists and both texts are given, so -1 is never right.
    outcome.fresh = unpack(archive_, target_.string() + "/", outcome.violation);
    report.check(outcome.fresh == 0 || outcome.fresh == 1, "unpacking gives a result other than 0 or 1");
    report.check(fs::is_directory(fs::symlink_status(target_, error)), "the target folder was not made");
    check_target(outcome.violation, false);
    check_outside();
    if (!outcome.violation.empty())
        return outcome;

    plant_links(outcome.violation);
    outcome.over = unpack(archive_, target_.string(), outcome.violation);
    report.check(outcome.over == 0 || outcome.over == 1, "unpacking again gives a result other than 0 or 1");
    check_target(outcome.violation, true);
    check_outside();
    report.check(open_descriptors() == descriptors, "unpacking left a file descriptor open");
    return outcome;
}

}  // namespace keyharp::fuzz
