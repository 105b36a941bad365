#ifndef TAVU_DEVICELIB_CORE_RELAXEDACCESS_H
#define TAVU_DEVICELIB_CORE_RELAXEDACCESS_H

// Loads and stores of single values as relaxed atomic operations, for the
// rings whose writer never waits for a slow reader: the writer may rewrite
// a value while a reader that it laps copies it. The reader finds that out
// afterwards and drops what it copied; reading and writing each value as
// an atomic operation keeps the copy itself well defined (and visible as
// such to the thread checker). Relaxed loads and stores of values of up to
// eight bytes are plain moves on the processors we build for.

#include <cstddef>

namespace tavu {

template <typename T> inline T relaxedLoad(const T* at)
{
    T value;
    __atomic_load(at, &value, __ATOMIC_RELAXED);
    return value;
}

template <typename T> inline void relaxedStore(T* at, T value)
{
    __atomic_store(at, &value, __ATOMIC_RELAXED);
}

// n values from src to dst, one relaxed load each.
template <typename T> inline void relaxedLoadAll(T* dst, const T* src, std::size_t n)
{
    for (std::size_t k = 0; k < n; ++k) {
        __atomic_load(src + k, dst + k, __ATOMIC_RELAXED);
    }
}

// n values from src to dst, one relaxed store each.
template <typename T> inline void relaxedStoreAll(T* dst, const T* src, std::size_t n)
{
    for (std::size_t k = 0; k < n; ++k) {
        T value = src[k];
        __atomic_store(dst + k, &value, __ATOMIC_RELAXED);
    }
}

} // namespace tavu

#endif
