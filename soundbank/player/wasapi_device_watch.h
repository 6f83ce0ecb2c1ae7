#pragma once
// The WASAPI output's ear on the system's device list.
#include <windows.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <memory>
#include <utility>

#include "soundbank/player/wasapi_render.h"

namespace keyharp::wasapi {

// Told by the system when the default render device changes; runs on a
// thread of the system's, so it only raises a flag and wakes the render thread.
// COM objects are freed through Release, never deleted through the interface,
// which has no virtual destructor by design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class DeviceWatch final : public IMMNotificationClient {
public:
    explicit DeviceWatch(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IMMNotificationClient)) {
            AddRef();
            *out = static_cast<IMMNotificationClient*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override
    {
        if (flow == eRender && role == eConsole) {
            shared_->device_changed.store(true);
            SetEvent(shared_->wake.get());
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

private:
    ~DeviceWatch() = default;

    std::atomic<ULONG> refs_{1};
    std::shared_ptr<Shared> shared_;
};
#pragma GCC diagnostic pop

}  // namespace keyharp::wasapi
