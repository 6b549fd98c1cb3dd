#ifndef VX4_DEVICELIB_RELAXEDACCESS_H
#define VX4_DEVICELIB_RELAXEDACCESS_H

namespace vx4CommLib {

// Plain values that one thread writes and another reads without a lock, where
// a torn or reordered value is harmless but a data race is not allowed: the
// conversion factors that the GUI thread changes while the data reader's
// thread converts samples with them. Both sides go through these two calls,
// which compile to ordinary loads and stores on the machines we build for.
template <class T> inline T relaxedLoad(const T &source) {
#if defined(__GNUC__) || defined(__clang__)
    T value;
    __atomic_load(&source, &value, __ATOMIC_RELAXED);
    return value;
#else
    return source;
#endif
}

template <class T> inline void relaxedStore(T &target, T value) {
#if defined(__GNUC__) || defined(__clang__)
    __atomic_store(&target, &value, __ATOMIC_RELAXED);
#else
    target = value;
#endif
}

} // namespace vx4CommLib

#endif
