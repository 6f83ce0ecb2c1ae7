#pragma once
// One XQueryKeymap round trip on a connection of its own: the work of the
// idle reference program's tick. No Xlib here, so the Qt side can include it.

#include <memory>

namespace keyharp::bench {

class KeymapQuery {
public:
    static std::unique_ptr<KeymapQuery> create();  // nullptr without a display
    virtual ~KeymapQuery() = default;
    // Returns how many keys are down, so the query cannot be optimised away.
    virtual int query() = 0;
};

}  // namespace keyharp::bench
