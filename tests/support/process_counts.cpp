/*
 * Counts threads and descriptors by listing /proc/self/task and /proc/self/fd, and polls such a
 * count, sleeping a millisecond between tries, until it holds or a deadline passes.
 */
#include "tests/support/process_counts.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>

namespace {

std::size_t entries_in(const char* folder)
{
    const std::filesystem::directory_iterator entries(folder);
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

std::size_t thread_count()
{
    return entries_in("/proc/self/task");
}

// Whether `done` turns true within `within_ms`, asked every millisecond.
template <typename Condition>
bool comes_true(Condition done, int within_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(within_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

std::size_t settled_thread_count()
{
    pid_t id = 0;
    // A short-lived thread lets a runtime's own thread start first; its id is kept to watch it
    // leave /proc.
    std::thread([&id] { id = gettid(); }).join();
    const std::string listed = "/proc/self/task/" + std::to_string(id);
    // Waits up to ten seconds for that thread's entry to vanish, so it is not counted; on timeout
    // the count is taken anyway.
    comes_true([&] { return access(listed.c_str(), F_OK) != 0; }, 10000);
    return thread_count();
}

bool threads_come_down_to(std::size_t count, int within_ms)
{
    return comes_true([count] { return thread_count() <= count; }, within_ms);
}

std::size_t descriptor_count()
{
    return entries_in("/proc/self/fd");
}
