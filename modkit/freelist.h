// Recycled memory for our small GC-tracked objects that are made and dropped
// once per call (function objects, closure records): as the interpreter's own
// tuples and frames do, a freed object of a fixed-size type we own goes on a
// short list and the next one of any such type of that size reuses it, with
// no trip through the allocator or the collector's bookkeeping.
#pragma once

#include <Python.h>

#include <cstddef>

#include "modkit/interp/objects.h"

namespace modkit {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kFreeListLength = 0;  // every object its own allocation, so misuse is caught
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr std::size_t kFreeListLength = 0;
#else
inline constexpr std::size_t kFreeListLength = 80;
#endif
#else
inline constexpr std::size_t kFreeListLength = 80;
#endif

/// Objects of `T`, one of ours: fixed size, GC-tracked, not subclassable.
/// The GIL guards the list.
template <class T>
class FreeList {
public:
    /// A new untracked object of `type` (the caller fills it, then tracks it),
    /// or null with MemoryError set.
    T* take(PyTypeObject* type) noexcept {
        if (count_ == 0) return PyObject_GC_New(T, type);
        T* o = items_[--count_];
        static_cast<void>(PyObject_INIT(o, type));
        return o;
    }

    /// Frees `o`, already untracked and cleared.
    void give(T* o) noexcept {
        if (count_ < kFreeListLength) {
            items_[count_++] = o;
        } else {
            PyObject_GC_Del(o);
        }
    }

private:
    T* items_[kFreeListLength ? kFreeListLength : 1] = {};
    std::size_t count_ = 0;
};

/// Starts tracking `o`, just made (from the list or the allocator): inline,
/// as the interpreter's own types do it.
inline void trackNew(PyObject* o) noexcept { interp::track(o); }

/// Stops tracking `o`, which its dealloc is about to free; our objects are
/// tracked from birth to dealloc.
inline void untrackDying(PyObject* o) noexcept { interp::untrack(o); }

}  // namespace modkit
