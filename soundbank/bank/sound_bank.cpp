#include "soundbank/bank/sound_bank.h"

#include <optional>
#include <span>
#include <string>
#include <utility>

#include "soundbank/bank/embedded_archive.h"
#include "soundbank/bank/unpack.h"
#include "soundbank/files/file_system.h"
#include "soundbank/files/paths.h"

namespace keyharp {

std::optional<TemporaryArchive> TemporaryArchive::create(std::span<const unsigned char> bytes,
                                                         const std::string& preferred,
                                                         const std::string& private_base)
{
    if (write_replacing(preferred, bytes))
        return TemporaryArchive(preferred, {});
    std::optional<PrivateFile> written = write_private(private_base, "m.zip", bytes);
    if (!written)
        return std::nullopt;
    return TemporaryArchive(std::move(written->file), std::move(written->folder));
}

TemporaryArchive::TemporaryArchive(TemporaryArchive&& other) noexcept
    : path_(std::exchange(other.path_, {})), folder_(std::exchange(other.folder_, {}))
{
}

TemporaryArchive::~TemporaryArchive()
{
    if (!path_.empty())
        remove_path(path_);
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

void install_sound_bank()
{
    const std::string desktop = desktop_folder();
    if (desktop.empty())
        return;
    // Beside the program folder, not inside it: the folder has no trailing
    // separator. An installed program's folder is the system's, though, so
    // the archive then goes to a private place of the user's.
    const auto archive =
        TemporaryArchive::create(embedded_archive(), program_folder() + "m.zip", private_archive_base());
    if (archive)
        unpack_archive(archive->path(), desktop);
}

void remove_sound_bank()
{
    const std::string desktop = desktop_folder();
    if (desktop.empty())
        return;
    const std::optional<Folder> top = Folder::open(desktop);
    if (!top)
        return;
    {
        // A "raw" that is a link is not ours and is left alone.
        const std::optional<Folder> raw = top->sub_folder("raw", false);
        if (!raw)
            return;
        // By name only: the user's own files in raw are not touched.
        for (const std::string_view name : sample_names())
            raw->remove_file(std::string(name) + ".wav");
    }
    top->remove_empty_sub_folder("raw");  // fails, harmlessly, while anything is left in it
}

}  // namespace keyharp
