#pragma once
// Move-only owners of the COM objects the WASAPI output holds: interface
// pointers, task memory and the thread's apartment (its event handles are
// base/unique_handle_win32.h's). Each owner is used by one thread at a time;
// what the object it owns allows across threads is that object's business.
#include <windows.h>
#include <objbase.h>

#include <utility>

namespace keyharp::wasapi {

template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.p_, nullptr));
        return *this;
    }
    ~ComPtr() { reset(); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For the calls that hand out a new reference: releases the old one.
    T** put()
    {
        reset();
        return &p_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    void reset(T* p = nullptr)
    {
        if (p_)
            p_->Release();
        p_ = p;
    }

private:
    T* p_ = nullptr;
};

// Memory the audio interfaces hand out (a mix format, a device id).
template <class T>
class CoTaskMem {
public:
    CoTaskMem() = default;
    CoTaskMem(const CoTaskMem&) = delete;
    CoTaskMem& operator=(const CoTaskMem&) = delete;
    CoTaskMem(CoTaskMem&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    CoTaskMem& operator=(CoTaskMem&& other) noexcept
    {
        if (this != &other) {
            CoTaskMemFree(p_);
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    ~CoTaskMem() { CoTaskMemFree(p_); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T** put()
    {
        CoTaskMemFree(p_);
        p_ = nullptr;
        return &p_;
    }

private:
    T* p_ = nullptr;
};

// COM for the calling thread, for as long as this lives; that thread only.
class ComApartment {
public:
    ComApartment() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment()
    {
        if (ok_)
            CoUninitialize();
    }
    bool ok() const { return ok_; }

private:
    bool ok_;
};

}  // namespace keyharp::wasapi
