#pragma once

#include <cstddef>

// What the process holds, read from /proc and the allocator, for checking that it comes back.
namespace Mivo::Testing {

/// Entries of /proc/self/fd: the open file descriptors.
int openDescriptors();
/// Entries of /proc/self/task: the threads.
int runningThreads();
/// Bytes the program has allocated and not freed (the sanitizer's count under a sanitizer).
std::size_t allocatedBytes();
/// Resident memory in bytes (/proc/self/statm).
std::size_t residentBytes();
/// Raises the soft limit of open files to at least wanted; false if the hard limit is lower.
bool allowOpenFiles(int wanted);

}  // namespace Mivo::Testing
