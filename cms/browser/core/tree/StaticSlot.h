// Storage for a process-wide object that is constant-initialised, so that a
// reference to it is valid before any dynamic initialisation has run. A
// lifetime counter constructs the object in it (placement new) when the first
// unit starts and destroys it when the last one ends.
#pragma once

namespace cms::detail {

template <class T>
struct StaticSlot {
    union {
        T value;
        char none;
    };
    constexpr StaticSlot() : none(0) {}
    ~StaticSlot() {}
};

}  // namespace cms::detail
