// Build-time tool: packs the samples into the archive the program embeds.
//
//   make_bank_zip <archive.zip> <sample.wav>...
//
// The archive holds the folder entry "raw/" (stored, MS-DOS folder attribute)
// followed by one deflate entry "raw/<file name>" per sample (MS-DOS archive
// attribute) in ascending byte order of the names, whatever order the
// arguments come in. The folder entry must come first: the unpacking creates
// folders only for folder entries. Every entry is marked as made on MS-DOS
// and carries one fixed date, and there is no comment and no encryption, so
// the same samples always give the same bytes.
#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr unsigned long kMsDosFolder = 0x10;
constexpr unsigned long kMsDosArchive = 0x20;
// "Version made by": host 0 (MS-DOS) in the high byte, format version 2.0.
constexpr unsigned long kMadeByMsDos20 = 20;

// Move-only owner of a zipFile being written.
class ZipWriter {
public:
    static ZipWriter create(const std::string& path) { return ZipWriter(zipOpen64(path.c_str(), APPEND_STATUS_CREATE)); }
    ZipWriter(ZipWriter&& other) noexcept : zip_(std::exchange(other.zip_, nullptr)) {}
    ZipWriter& operator=(ZipWriter&&) = delete;
    ~ZipWriter()
    {
        if (zip_)
            zipClose(zip_, nullptr);
    }
    explicit operator bool() const { return zip_ != nullptr; }

    bool add(const std::string& name, const std::vector<char>& bytes, bool folder)
    {
        zip_fileinfo info{};
        // 2026-01-01 00:00:00; tm_mon counts from 0 as in struct tm.
        info.tmz_date.tm_year = 2026;
        info.tmz_date.tm_mon = 0;
        info.tmz_date.tm_mday = 1;
        info.external_fa = folder ? kMsDosFolder : kMsDosArchive;
        const int method = folder ? 0 : Z_DEFLATED;
        // Deflate streams of stored blocks: the samples shrink by a sixth at
        // best, and inflating literals costs the start-up tens of ms of CPU
        // each time, while copying stored blocks costs well under one.
        const int level = Z_NO_COMPRESSION;
        if (zipOpenNewFileInZip4_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level, 0,
                                    -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByMsDos20, 0,
                                    0) != ZIP_OK)
            return false;
        bool ok = bytes.empty() || zipWriteInFileInZip(zip_, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK;
        ok = zipCloseFileInZip(zip_) == ZIP_OK && ok;
        return ok;
    }

    bool close() { return zipClose(std::exchange(zip_, nullptr), nullptr) == ZIP_OK; }

private:
    explicit ZipWriter(zipFile zip) : zip_(zip) {}
    zipFile zip_;
};

std::string file_name(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_bank_zip <archive.zip> <sample.wav>...\n");
        return 2;
    }
    std::vector<std::pair<std::string, std::string>> samples;  // entry name, path
    for (int i = 2; i < argc; ++i)
        samples.emplace_back("raw/" + file_name(argv[i]), argv[i]);
    // std::string compares as unsigned bytes: the order the archive needs.
    std::sort(samples.begin(), samples.end());

    const std::string out = argv[1];
    const std::string partial = out + ".partial";
    {
        ZipWriter zip = ZipWriter::create(partial);
        if (!zip || !zip.add("raw/", {}, true)) {
            std::fprintf(stderr, "make_bank_zip: cannot write %s\n", partial.c_str());
            return 1;
        }
        for (const auto& [name, path] : samples) {
            std::ifstream in(path, std::ios::binary);
            std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            if (!in.good() && !in.eof()) {
                std::fprintf(stderr, "make_bank_zip: cannot read %s\n", path.c_str());
                return 1;
            }
            if (!zip.add(name, bytes, false)) {
                std::fprintf(stderr, "make_bank_zip: cannot add %s\n", path.c_str());
                return 1;
            }
        }
        if (!zip.close()) {
            std::fprintf(stderr, "make_bank_zip: cannot finish %s\n", partial.c_str());
            return 1;
        }
    }
    // A failed run must not leave a half archive under the final name, or the
    // build would embed it.
    // std::filesystem's rename replaces an archive left by an earlier build on
    // Windows too, where the C library's refuses to.
    std::error_code error;
    std::filesystem::rename(partial, out, error);
    if (error) {
        std::fprintf(stderr, "make_bank_zip: rename: %s\n", error.message().c_str());
        return 1;
    }
    return 0;
}
