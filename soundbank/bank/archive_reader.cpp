// read_archive: a ZIP file's entries, walked with minizip's unzip interface
// over a file already open.
#include <minizip/unzip.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "soundbank/files/file_system.h"
#include "soundbank/bank/archive_reader.h"

namespace keyharp {
namespace {

constexpr unsigned long kMsDosFolder = 0x10;
constexpr unsigned long kUnixFolder = 0x40000000;  // S_IFDIR in the high half
constexpr unsigned long kEncrypted = 0x1;          // general purpose flag bit 0

// minizip reads the archive through these, from a file already open: the
// archive is never looked up by its name again, so nothing renamed over it
// in between is read instead.
struct Cursor {
    const OpenFile* file;
    ZPOS64_T at = 0;
    bool failed = false;
    // minizip asks for the headers a few bytes at a time: one read of the
    // archive serves many of those asks.
    std::vector<char> window = std::vector<char>(64 * 1024);
    ZPOS64_T window_at = 0;
    std::size_t window_size = 0;
};

voidpf open_cursor(voidpf opaque, const void*, int)
{
    return opaque;
}

// Up to size bytes at the cursor: straight into buffer when that is as large
// as the window, else through the window, refilled from the cursor when the
// ask reaches past it.
std::size_t read_through_window(Cursor& cursor, char* buffer, std::size_t size)
{
    if (size >= cursor.window.size())
        return cursor.file->read_at(cursor.at, std::span<char>(buffer, size));
    const bool inside = cursor.at >= cursor.window_at && cursor.at + size <= cursor.window_at + cursor.window_size;
    if (!inside) {
        cursor.window_at = cursor.at;
        cursor.window_size = cursor.file->read_at(cursor.at, cursor.window);
    }
    const std::size_t from = static_cast<std::size_t>(cursor.at - cursor.window_at);
    const std::size_t got = std::min(size, cursor.window_size - from);
    std::memcpy(buffer, cursor.window.data() + from, got);
    return got;
}

uLong read_cursor(voidpf, voidpf stream, void* buffer, uLong size)
{
    auto* cursor = static_cast<Cursor*>(stream);
    const std::size_t got = read_through_window(*cursor, static_cast<char*>(buffer), size);
    if (got < size && cursor->at + got < cursor->file->size())
        cursor->failed = true;
    cursor->at += got;
    return static_cast<uLong>(got);
}

uLong write_cursor(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T tell_cursor(voidpf, voidpf stream)
{
    return static_cast<Cursor*>(stream)->at;
}

long seek_cursor(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* cursor = static_cast<Cursor*>(stream);
    const ZPOS64_T base = origin == ZLIB_FILEFUNC_SEEK_CUR   ? cursor->at
                          : origin == ZLIB_FILEFUNC_SEEK_END ? cursor->file->size()
                                                             : 0;
    cursor->at = base + offset;
    return 0;
}

int close_cursor(voidpf, voidpf)
{
    return 0;  // the file is its owner's to close
}

int error_cursor(voidpf, voidpf stream)
{
    return static_cast<Cursor*>(stream)->failed ? 1 : 0;
}

// Move-only owner of an open unzFile reading an OpenFile, which must outlive it.
class UnzipFile {
public:
    static std::optional<UnzipFile> create(const OpenFile& archive)
    {
        auto cursor = std::make_unique<Cursor>(Cursor{&archive});
        zlib_filefunc64_def functions{};
        functions.zopen64_file = open_cursor;
        functions.zread_file = read_cursor;
        functions.zwrite_file = write_cursor;
        functions.ztell64_file = tell_cursor;
        functions.zseek64_file = seek_cursor;
        functions.zclose_file = close_cursor;
        functions.zerror_file = error_cursor;
        functions.opaque = cursor.get();
        unzFile file = unzOpen2_64("", &functions);
        if (!file)
            return std::nullopt;
        return UnzipFile(file, std::move(cursor));
    }
    UnzipFile(UnzipFile&& other) noexcept
        : file_(std::exchange(other.file_, nullptr)), cursor_(std::move(other.cursor_))
    {
    }
    UnzipFile& operator=(UnzipFile&&) = delete;
    UnzipFile(const UnzipFile&) = delete;
    UnzipFile& operator=(const UnzipFile&) = delete;
    ~UnzipFile()
    {
        if (file_)
            unzClose(file_);
    }
    unzFile get() const { return file_; }

private:
    UnzipFile(unzFile file, std::unique_ptr<Cursor> cursor) : file_(file), cursor_(std::move(cursor)) {}
    unzFile file_;
    std::unique_ptr<Cursor> cursor_;
};

// The archive must begin with a local file header and open as a ZIP (its
// end-of-central-directory record found).
std::optional<UnzipFile> open_zip(const OpenFile& archive)
{
    constexpr std::string_view kZipHead = "PK\x03\x04";
    std::array<char, 4> head{};
    if (archive.read_at(0, head) != head.size() || std::string_view(head.data(), head.size()) != kZipHead)
        return std::nullopt;
    return UnzipFile::create(archive);
}

// Calls sink with each piece of the current entry of zip, decompressed; false
// when a read fails, sink refuses a piece, or the CRC does not match. The CRC
// is checked: the archive is our own and intact, so a mismatch means damage
// and the file must not pass as a sample.
template <typename Sink>
bool extract_current(unzFile zip, Sink&& sink)
{
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        const int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n == 0)
            break;
        if (n < 0 || !sink(std::span<const char>(buffer.data(), static_cast<std::size_t>(n)))) {
            ok = false;
            break;
        }
    }
    const bool crc_ok = unzCloseCurrentFile(zip) == UNZ_OK;
    return ok && crc_ok;
}

std::optional<std::string> current_name(unzFile zip, unz_file_info64& info)
{
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return std::nullopt;
    std::string name(info.size_filename, '\0');
    if (unzGetCurrentFileInfo64(zip, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr, 0) !=
        UNZ_OK)
        return std::nullopt;
    return name;
}

}  // namespace

bool read_archive(const OpenFile& archive, std::uint64_t max_entry,
                  const std::function<bool(const ArchiveEntry&)>& visit)
{
    const std::optional<UnzipFile> zip = open_zip(archive);
    if (!zip)
        return false;
    // One buffer for every entry: a fresh one each time would be taken from
    // and given back to the system for each sample.
    std::vector<char> bytes;
    for (int step = unzGoToFirstFile(zip->get()); step != UNZ_END_OF_LIST_OF_FILE;
         step = unzGoToNextFile(zip->get())) {
        if (step != UNZ_OK)
            return false;
        unz_file_info64 info{};
        std::optional<std::string> name = current_name(zip->get(), info);
        if (!name || (info.flag & kEncrypted) != 0 || info.uncompressed_size > max_entry)
            return false;
        ArchiveEntry entry{std::move(*name), (info.external_fa & (kMsDosFolder | kUnixFolder)) != 0, {}};
        if (!entry.is_folder) {
            bytes.clear();
            bytes.reserve(static_cast<std::size_t>(info.uncompressed_size));
            const bool read = extract_current(zip->get(), [&](std::span<const char> piece) {
                if (bytes.size() + piece.size() > max_entry)
                    return false;
                bytes.insert(bytes.end(), piece.begin(), piece.end());
                return true;
            });
            if (!read)
                return false;
            entry.bytes = bytes;
        }
        if (!visit(entry))
            return false;
    }
    return true;
}

}  // namespace keyharp
