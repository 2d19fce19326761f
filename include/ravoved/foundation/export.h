#pragma once

/// Marks a class or function as part of the library's interface. The library is built with
/// hidden visibility, so only what carries this mark is exported from libravoved.so.
#if defined(__GNUC__) || defined(__clang__)
#define MIVO_API __attribute__((visibility("default")))
#else
#define MIVO_API
#endif
