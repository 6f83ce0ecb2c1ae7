#pragma once
// An owner of a GDI object (a font here). Main thread only.

#include <windows.h>

namespace keyharp {

// Owns a GDI object; move-only.
class GdiObject {
public:
    GdiObject() = default;
    explicit GdiObject(HGDIOBJ handle) : handle_(handle) {}
    GdiObject(GdiObject&& other) noexcept : handle_(other.release()) {}
    GdiObject& operator=(GdiObject&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    ~GdiObject() { reset(); }

    HGDIOBJ get() const { return handle_; }
    HFONT font() const { return static_cast<HFONT>(handle_); }
    void reset(HGDIOBJ handle = nullptr)
    {
        if (handle_ != nullptr)
            DeleteObject(handle_);
        handle_ = handle;
    }
    HGDIOBJ release()
    {
        HGDIOBJ handle = handle_;
        handle_ = nullptr;
        return handle;
    }

private:
    HGDIOBJ handle_ = nullptr;
};

}  // namespace keyharp
