#include "app/single_instance_posix.h"

#include "base/unique_fd_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace keyharp {
namespace {

constexpr char kLockName[] = "keyharp.lock";
constexpr char kSocketName[] = "keyharp.socket";

// A folder nobody but this user can change: its own, with no write bit for
// group or others.
bool private_folder(const struct stat& info)
{
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The runtime folder as the base-directory rules promise it.
std::optional<std::string> runtime_folder(const char* runtime_dir)
{
    if (runtime_dir == nullptr || *runtime_dir != '/')
        return std::nullopt;
    struct stat info {};
    if (::stat(runtime_dir, &info) != 0 || !private_folder(info))
        return std::nullopt;
    return std::string(runtime_dir);
}

// A folder of the user's own under the shared temporary folder. The shared
// folder is sticky, so nobody else can rename or remove an entry that this
// user owns; one that someone else made first (or a link) is refused, never
// followed or taken over.
std::optional<std::string> own_temp_folder(const std::string& shared_temp)
{
    const std::string path = shared_temp + "/keyharp-" + std::to_string(::geteuid());
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    const UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!folder || ::fstat(folder.get(), &info) != 0 || !private_folder(info) ||
        (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return std::nullopt;
    return path;
}

std::optional<sockaddr_un> socket_address(const std::string& folder)
{
    const std::string path = folder + "/" + kSocketName;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void pause_briefly()
{
    const timespec pause = {0, 20'000'000};
    ::nanosleep(&pause, nullptr);
}

}  // namespace

struct SingleInstance::Impl {
    std::string folder;
    UniqueFd lock;          // held: this is the first
    UniqueFd listener;      // the first's doorbell
    bool first = false;

    // The lock on the file that is at the lock's name now. The first removes
    // the file when it ends, so a lock taken on a file already unlinked
    // claims nothing: take it again on whatever is there now.
    std::optional<bool> claim()
    {
        const std::string path = folder + "/" + kLockName;
        for (int attempt = 0; attempt < 50; ++attempt) {
            UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!fd)
                return std::nullopt;
            if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
                if (errno == EWOULDBLOCK)
                    return false;
                if (errno == EINTR)
                    continue;
                return std::nullopt;
            }
            struct stat held {};
            struct stat named {};
            if (::fstat(fd.get(), &held) != 0)
                return std::nullopt;
            if (::lstat(path.c_str(), &named) == 0 && same_file(held, named) && S_ISREG(named.st_mode)) {
                lock = std::move(fd);
                return true;
            }
        }
        return std::nullopt;
    }

    // Under the lock the socket's name is the first's alone: a file left
    // there by a killed run is replaced.
    void listen_for_later_starts()
    {
        const auto address = socket_address(folder);
        if (!address)
            return;
        ::unlink(address->sun_path);
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
            ::listen(fd.get(), 8) != 0)
            return;
        listener = std::move(fd);
    }

    ~Impl()
    {
        if (!first)
            return;
        // Removed while the lock is still held, so no start can meet a name
        // that is half gone; a start that opened the old lock file sees that
        // it is no longer at its name and takes the new one.
        if (const auto address = socket_address(folder); address && listener)
            ::unlink(address->sun_path);
        ::unlink((folder + "/" + kLockName).c_str());
    }
};

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::first() const
{
    return impl_->first;
}

bool SingleInstance::bring_first_forward()
{
    if (impl_->first)
        return false;
    const auto address = socket_address(impl_->folder);
    if (!address)
        return false;
    // The first takes the lock a moment before its socket listens; a start
    // in that moment waits for it, up to a second.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // Non-blocking: a first that is stuck with a full backlog must not
        // hold this start up too.
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd)
            return false;
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0)
            return true;
        if (errno != ENOENT && errno != ECONNREFUSED)
            return false;
        pause_briefly();
    }
    return false;
}

std::unique_ptr<SingleInstance> create_single_instance(const char* runtime_dir, const std::string& shared_temp)
{
    auto impl = std::make_unique<SingleInstance::Impl>();
    std::optional<std::string> folder = runtime_folder(runtime_dir);
    if (!folder)
        folder = own_temp_folder(shared_temp);
    if (!folder)
        return nullptr;
    impl->folder = *folder;
    const std::optional<bool> claimed = impl->claim();
    if (!claimed)
        return nullptr;
    impl->first = *claimed;
    if (impl->first)
        impl->listen_for_later_starts();
    return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
}

std::unique_ptr<SingleInstance> SingleInstance::create()
{
    return create_single_instance(std::getenv("XDG_RUNTIME_DIR"), "/tmp");
}

int show_requests_fd(SingleInstance& instance)
{
    return instance.impl().listener ? instance.impl().listener.get() : -1;
}

int take_show_requests(SingleInstance& instance)
{
    if (!instance.impl().listener)
        return 0;
    int count = 0;
    for (;;) {
        const int fd = ::accept4(instance.impl().listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            ++count;
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        return count;
    }
}

}  // namespace keyharp
