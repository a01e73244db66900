#pragma once
// This process's threads and open descriptors, as /proc/self lists them
// (Linux only): what a test counts to show that nothing was left behind.

#include <cstddef>

// The process's threads once a thread has come and gone: a sanitizer's
// runtime may start a thread of its own beside the process's first, which a
// count taken before it would miss.
std::size_t settled_thread_count();

// Whether the process's threads come down to `count` within `within_ms`: a
// joined thread may still be ending in the kernel for a moment, a detached
// one for as long as its work takes.
bool threads_come_down_to(std::size_t count, int within_ms);

// The descriptor that reads the list is counted too, the same every time.
std::size_t descriptor_count();
