#pragma once
// Counts the opens of one file by anyone, through inotify (Linux only): a
// sure count where the code under test offers no hook of its own.

#include <string>

class FileOpens {
public:
    // Starts counting; the file must exist.
    explicit FileOpens(const std::string& path);
    ~FileOpens();
    FileOpens(const FileOpens&) = delete;
    FileOpens& operator=(const FileOpens&) = delete;

    // The opens since counting started: exact while each open is closed
    // before the next one, at least 1 for any opens otherwise; -1 when they
    // were too many for the kernel's event queue or the file is not watched.
    int count();

private:
    int queue_ = -1;
    int opens_ = 0;
    bool uncountable_ = false;
};
