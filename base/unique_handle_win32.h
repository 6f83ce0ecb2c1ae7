#pragma once
// A move-only owner of a Win32 kernel handle (a file, an event, a thread).
#include <windows.h>

#include <utility>

namespace keyharp {

class UniqueHandle {
public:
    UniqueHandle() = default;
    // CreateFileW says failure with INVALID_HANDLE_VALUE, most other calls
    // with null; both are held as null so that one test serves.
    explicit UniqueHandle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    // Closes now and says whether the close succeeded.
    bool close() { return handle_ && CloseHandle(std::exchange(handle_, nullptr)) != 0; }

private:
    void reset()
    {
        if (handle_)
            CloseHandle(handle_);
        handle_ = nullptr;
    }
    HANDLE handle_ = nullptr;
};

}  // namespace keyharp
