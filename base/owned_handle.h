#pragma once
// One move-only owner for every kind of system handle, the kind told by a
// small traits type:
//
//   struct Traits {
//       using Handle = ...;                  // the system's value
//       static Handle none();                // held when nothing is
//       static bool valid(Handle handle);    // a handle the system gave
//       static bool close(Handle handle);    // gives it back; true when that worked
//   };
//
// A handle the traits call invalid is held as none(), so that one test
// serves however the system said failure. An owner is one thread's at a time.
#include <utility>

namespace keyharp {

template <typename Traits>
class OwnedHandle {
public:
    using Handle = typename Traits::Handle;

    OwnedHandle() = default;
    explicit OwnedHandle(Handle handle) : handle_(Traits::valid(handle) ? handle : Traits::none()) {}
    OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.release()) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { reset(); }

    Handle get() const { return handle_; }
    explicit operator bool() const { return Traits::valid(handle_); }

    // Gives back what is held and holds handle instead.
    void reset(Handle handle = Traits::none())
    {
        const Handle old = std::exchange(handle_, Traits::valid(handle) ? handle : Traits::none());
        if (Traits::valid(old))
            Traits::close(old);
    }
    // Holds nothing any more, without giving the handle back: the caller owns it.
    Handle release() { return std::exchange(handle_, Traits::none()); }
    // Gives back what is held now and says whether that worked (a late write
    // error can show up only here); false when nothing was held.
    bool close()
    {
        const Handle old = release();
        return Traits::valid(old) && Traits::close(old);
    }

private:
    Handle handle_ = Traits::none();
};

}  // namespace keyharp
