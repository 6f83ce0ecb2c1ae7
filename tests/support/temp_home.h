#pragma once
// A fresh HOME for code that reads it in this process: set on creation with
// XDG_CONFIG_HOME unset, so the user's own folders are never touched; both are
// restored, and the folder removed, when it goes.
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace keyharp::e2e {

class TempHome {
public:
    explicit TempHome(const std::string& prefix = "keyharp-home")
        : saved_home_(saved("HOME")), saved_config_(saved("XDG_CONFIG_HOME"))
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        setenv("HOME", path_.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    ~TempHome()
    {
        restore("HOME", saved_home_);
        restore("XDG_CONFIG_HOME", saved_config_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    static std::optional<std::string> saved(const char* name)
    {
        const char* value = getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

    std::optional<std::string> saved_home_;
    std::optional<std::string> saved_config_;
    std::filesystem::path path_;
};

}  // namespace keyharp::e2e
