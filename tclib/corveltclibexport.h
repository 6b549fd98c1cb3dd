#ifndef CORVEL_TCLIB_EXPORT_H
#define CORVEL_TCLIB_EXPORT_H

// The library is compiled with hidden visibility; only what carries this mark
// is exported from the shared library corvelTClib. The program compiles the
// same sources into itself, where the mark changes nothing.
#if defined(_WIN32)
#if defined(CORVELTCLIB_BUILDING_SHARED)
#define CORVELTCLIB_EXPORT __declspec(dllexport)
#elif defined(CORVELTCLIB_USING_SHARED)
#define CORVELTCLIB_EXPORT __declspec(dllimport)
#else
#define CORVELTCLIB_EXPORT
#endif
#else
#define CORVELTCLIB_EXPORT __attribute__((visibility("default")))
#endif

#endif
