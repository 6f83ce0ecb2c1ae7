#include "soundbank/bank/temporary_archive.h"

#include "soundbank/files/fresh_names.h"
#include "soundbank/files/paths.h"

#include <utility>
#include <vector>

namespace keyharp {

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
    // A root has nothing beside it ("E:\" would make the drive-relative
    // "E:m.zip"): the archive then goes to the private place, where the
    // clean-up finds its leftovers too.
    const std::string folder = program_folder();
    if (folder.empty() || folder.back() == folder_separator())
        return {};
    return folder + std::string(kArchiveName);
}

}  // namespace keyharp
