#include "app/single_instance_posix.h"

#include "base/unique_fd_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace keyharp {
namespace {

constexpr char kLockName[] = "keyharp.lock";
constexpr char kSocketName[] = "keyharp.socket";

// A folder nobody but this user can enter: its own, 0700 (the runtime
// folder's promise in the base-directory rules).
bool private_folder(const struct stat& info)
{
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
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
    if (!folder || ::fstat(folder.get(), &info) != 0 || !private_folder(info))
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

// Whether the caller at the other end runs as this user: only the user's own
// starts may raise the window.
bool same_user(int fd)
{
    ucred peer {};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// The first's answer, one byte once its window is in front; false on none
// within the wait (a first that is closing, or stuck).
bool await_answer(int fd, int wait_ms)
{
    pollfd p{fd, POLLIN, 0};
    int ready = 0;
    do
        ready = ::poll(&p, 1, wait_ms);
    while (ready < 0 && errno == EINTR);
    char answer = 0;
    return ready == 1 && ::read(fd, &answer, 1) == 1;
}

struct PosixClaim final : SingleInstance::Impl {
    std::string folder;
    UniqueFd lock;          // held: this is the first
    UniqueFd listener;      // the first's doorbell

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
        if (!fd)
            return;
        // The socket file takes its mode from the umask at bind: only the
        // user may connect. The start has no other thread yet.
        const mode_t umask_before = ::umask(0177);
        const bool bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0;
        ::umask(umask_before);
        if (!bound || ::listen(fd.get(), 8) != 0)
            return;
        listener = std::move(fd);
    }

    // The window is going: later starts must not be told it was brought
    // forward, so they find no doorbell and wait for the claim instead.
    void stop_listening()
    {
        if (!listener)
            return;
        if (const auto address = socket_address(folder))
            ::unlink(address->sun_path);
        listener.close();
    }

    ~PosixClaim() override
    {
        if (!first)
            return;
        // Removed while the lock is still held, so no start can meet a name
        // that is half gone; a start that opened the old lock file sees that
        // it is no longer at its name and takes the new one.
        stop_listening();
        ::unlink((folder + "/" + kLockName).c_str());
    }
};

PosixClaim& claim_of(SingleInstance& instance)
{
    return static_cast<PosixClaim&>(instance.impl());
}

}  // namespace

bool SingleInstance::bring_first_forward()
{
    if (first())
        return false;
    const auto address = socket_address(claim_of(*this).folder);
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
            return await_answer(fd.get(), 2000);
        if (errno != ENOENT && errno != ECONNREFUSED)
            return false;
        pause_briefly();
    }
    return false;
}

std::unique_ptr<SingleInstance> create_single_instance(const char* runtime_dir, const std::string& shared_temp)
{
    auto impl = std::make_unique<PosixClaim>();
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
    return claim_of(instance).listener ? claim_of(instance).listener.get() : -1;
}

int take_show_requests(SingleInstance& instance, const std::function<void()>& bring_forward)
{
    if (!claim_of(instance).listener)
        return 0;
    std::vector<UniqueFd> callers;
    for (;;) {
        UniqueFd fd(::accept4(claim_of(instance).listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (fd) {
            if (same_user(fd.get()))
                callers.push_back(std::move(fd));
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        break;
    }
    if (callers.empty())
        return 0;
    bring_forward();
    // Told only now, so a start that hears the answer knows the window came.
    // MSG_NOSIGNAL: a caller that gave up waiting must not end this process.
    for (const UniqueFd& caller : callers) {
        const char answer = 1;
        [[maybe_unused]] const ssize_t sent = ::send(caller.get(), &answer, 1, MSG_NOSIGNAL);
    }
    return static_cast<int>(callers.size());
}

void stop_show_requests(SingleInstance& instance)
{
    claim_of(instance).stop_listening();
}

}  // namespace keyharp
