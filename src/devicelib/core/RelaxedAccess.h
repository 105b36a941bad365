#ifndef TAVU_DEVICELIB_CORE_RELAXEDACCESS_H
#define TAVU_DEVICELIB_CORE_RELAXEDACCESS_H

// Loads and stores of single values as relaxed atomic operations, for the
// rings whose writer never waits for a slow reader: the writer may rewrite
// a value while a reader that it laps copies it. The reader finds that out
// afterwards and drops what it copied; reading and writing each value as
// an atomic operation keeps the copy itself well defined (and visible as
// such to the thread checker). Relaxed loads and stores of values of up to
// eight bytes are plain moves on the processors we build for. Accesses of
// different sizes may overlap (a word copied while a single value of it is
// written); each is still one atomic access, never a plain one.

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// An eight-byte word of the shared memory. The bulk copies of values
// smaller than a word move whole aligned words, each one relaxed atomic
// operation: a quarter of the operations for 16-bit samples, which keeps
// the copy near the speed of memcpy. may_alias: the words are read and
// written over arrays of the smaller values.
typedef uint64_t __attribute__((may_alias)) SharedWord;

constexpr std::size_t SharedWordBytes = sizeof(SharedWord);

template <typename T> constexpr bool movesBySharedWords()
{
    return sizeof(T) < SharedWordBytes && SharedWordBytes % sizeof(T) == 0;
}

inline bool sharedWordAligned(const void* at)
{
    return reinterpret_cast<std::uintptr_t>(at) % SharedWordBytes == 0;
}

// n values from src (shared) to dst (private). Values smaller than eight
// bytes move in aligned words of the shared side where they can, the values
// before the first such word and after the last one on their own; every
// access to the shared side is a relaxed atomic load.
template <typename T> inline void relaxedLoadAll(T* dst, const T* src, std::size_t n)
{
    std::size_t k = 0;
    if constexpr (movesBySharedWords<T>()) {
        constexpr std::size_t perWord = SharedWordBytes / sizeof(T);
        for (; k < n && !sharedWordAligned(src + k); ++k) {
            __atomic_load(src + k, dst + k, __ATOMIC_RELAXED);
        }
        for (; k + perWord <= n; k += perWord) {
            const uint64_t word
                = __atomic_load_n(reinterpret_cast<const SharedWord*>(src + k), __ATOMIC_RELAXED);
            std::memcpy(dst + k, &word, sizeof word);
        }
    }
    for (; k < n; ++k) {
        __atomic_load(src + k, dst + k, __ATOMIC_RELAXED);
    }
}

// n values from src (private) to dst (shared), every access to the shared
// side a relaxed atomic store, in aligned words as relaxedLoadAll reads.
template <typename T> inline void relaxedStoreAll(T* dst, const T* src, std::size_t n)
{
    std::size_t k = 0;
    if constexpr (movesBySharedWords<T>()) {
        constexpr std::size_t perWord = SharedWordBytes / sizeof(T);
        for (; k < n && !sharedWordAligned(dst + k); ++k) {
            T value = src[k];
            __atomic_store(dst + k, &value, __ATOMIC_RELAXED);
        }
        for (; k + perWord <= n; k += perWord) {
            uint64_t word;
            std::memcpy(&word, src + k, sizeof word);
            __atomic_store_n(reinterpret_cast<SharedWord*>(dst + k), word, __ATOMIC_RELAXED);
        }
    }
    for (; k < n; ++k) {
        T value = src[k];
        __atomic_store(dst + k, &value, __ATOMIC_RELAXED);
    }
}

#endif
