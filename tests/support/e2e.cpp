/*
 * Lets tests launch a real program, watch it from outside and clean up after it. start_program
 * ties the parts together: Child::start spawns the process, find_window polls xdotool through run
 * until its window shows, and the two come back as one value. Waits go through wait_until, which
 * tests its condition before looking at the clock, so even a zero timeout gives one try. Expected
 * failures come back as nullopt or an empty string, while a temporary directory that can't be made
 * throws. Child and TempDir own what they hold, so leaving a test early still ends the process and
 * removes the files.
 */
#include "tests/support/e2e.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

extern char** environ;

namespace keyharp::e2e {

bool services_required()
{
    const char* value = std::getenv("KEYHARP_TEST_SERVICES");
    return value && std::string(value) == "1";
}

namespace {

// An empty variable counts as unset. ADD_FAILURE doesn't leave the function, so the caller still
// gets false and can skip, but the test is already marked as failed.
bool require(const char* variable)
{
    const char* value = std::getenv(variable);
    if (value && *value)
        return true;
    if (services_required())
        ADD_FAILURE() << variable << " is not set although KEYHARP_TEST_SERVICES=1";
    return false;
}

}  // namespace

bool require_display() { return require("DISPLAY"); }
bool require_pulse() { return require("PULSE_SERVER"); }

std::string shell_quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text) {
        // A single-quoted sh word can't contain a quote, so each one closes the word, adds an
        // escaped quote and reopens it: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// A missing file and an empty one both give an empty string; a caller that must tell them apart
// has to check for existence itself.
std::string read_bytes(const std::filesystem::path& path)
{
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes)
{
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::optional<std::string> find_program(const std::string& name)
{
    auto path = run("command -v " + name);
    if (!path || path->empty())
        return std::nullopt;
    // Drops the newline that ends the shell's output, so the result can be used directly as a
    // path.
    path->erase(path->find_last_not_of('\n') + 1);
    return path;
}

std::optional<std::string> run(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string out;
    std::array<char, 4096> buffer{};
    size_t n;
    // Reads to end of file before pclose, so a command with much output is never stuck on a full
    // pipe.
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    const int status = pclose(pipe);
    // Output counts only with exit status 0: a command that prints something and then exits with 1
    // still gives nullopt.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return out;
}

TempDir::TempDir(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so pattern holds the real directory name
    // afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Undo any read-only folders a test made, or removal stops there.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // The owner's rights are added before the iterator steps on, since that step opens the
        // folder. Symlinks are left out because permissions would follow them and change a folder
        // outside this tree.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::optional<Child> Child::start(const std::string& program, const std::vector<std::string>& args,
                                  const std::map<std::string, std::string>& env_overrides)
{
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        // Splits at the first equals sign only, so A=b=c gives the name A and the value b=c.
        const auto eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [key, value] : env_overrides) {
        // An override with an empty value removes the variable from the child's environment
        // instead of setting it to nothing.
        if (value.empty())
            env.erase(key);
        else
            env[key] = value;
    }
    std::vector<std::string> env_strings;
    for (const auto& [key, value] : env)
        env_strings.push_back(key + "=" + value);
    // The pointers are taken only once env_strings is complete, because a growing vector moves its
    // strings and would leave earlier pointers dangling. argv below is built in the same order.
    std::vector<char*> envp;
    for (auto& s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn doesn't search PATH, so program must be a path; find_program can supply one.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return std::nullopt;
    return Child(pid);
}

Child::Child(Child&& other) noexcept : pid_(other.pid_), reaped_(other.reaped_)
{
    // The source must give up the pid, or its destructor would kill the process that the new
    // object now owns.
    other.pid_ = -1;
}

Child::~Child()
{
    if (pid_ > 0 && !reaped_) {
        // SIGKILL also ends a stopped process, so the blocking waitpid that follows can't hang on
        // a child left under SIGSTOP.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void Child::signal(int sig)
{
    // Once reaped, the pid may belong to another process, so nothing is sent to it.
    if (pid_ > 0 && !reaped_)
        kill(pid_, sig);
}

std::optional<int> Child::wait(std::chrono::milliseconds timeout)
{
    // A moved-from Child holds -1, which waitpid would take to mean any child of this process.
    if (pid_ <= 0)
        return std::nullopt;
    std::optional<int> result;
    wait_until(
        [&] {
            int status = 0;
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r != pid_)
                return false;
            reaped_ = true;
            // An exit with code 3 gives 3; death by SIGKILL gives -9, so the sign tells the two
            // apart.
            result = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            return true;
        },
        timeout);
    return result;
}

std::optional<unsigned long> find_window(const std::string& title, pid_t pid,
                                         std::chrono::milliseconds timeout)
{
    std::optional<unsigned long> found;
    // xdotool takes its options before the pattern.
    const std::string command = "xdotool search --all --onlyvisible" +
                                (pid > 0 ? " --pid " + std::to_string(pid) : std::string()) +
                                " --name '^" + title + "$' 2>/dev/null";
    wait_until(
        [&] {
            const auto out = run(command);
            if (!out || out->empty())
                return false;
            // With several matches xdotool prints one id per line; stoul stops at the first
            // newline and so takes the first.
            found = std::stoul(*out);
            return true;
        },
        timeout);
    return found;
}

std::optional<RunningProgram> start_program(const std::string& program, const std::vector<std::string>& args,
                                            const std::map<std::string, std::string>& env,
                                            std::chrono::milliseconds timeout, std::string& why,
                                            const std::filesystem::path& sound_folder)
{
    auto child = Child::start(program, args, env);
    if (!child) {
        why = "the program could not be started: " + program;
        return std::nullopt;
    }
    // On this and the later failure return, the local child is destroyed, which kills the program,
    // so no process outlives a failed start.
    const auto window = find_window("Keyharp", child->pid(), timeout);
    if (!window) {
        why = "the Keyharp window did not show";
        return std::nullopt;
    }
    // Looked at once, without polling: the window shows only after the samples are in place.
    if (!sound_folder.empty() && !std::filesystem::exists(sound_folder / "c5.wav")) {
        why = "no samples in " + sound_folder.string();
        return std::nullopt;
    }
    return RunningProgram{std::move(*child), *window};
}

}  // namespace keyharp::e2e
