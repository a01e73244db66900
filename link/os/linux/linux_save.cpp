#include "link/os/linux/linux_os.h"

#include "link/os/linux/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace os {

namespace {

// What a replacement keeps of the old file's mode: the permission bits, not
// set-user-ID, set-group-ID or sticky.
constexpr mode_t permission_bits = 0777;

// A file that will replace another is created private and given the old
// file's bits at once, so that no other user can open it in between and
// keep reading it after the bits narrow. A file that replaces nothing gets
// the usual mode: the system takes the umask from this.
constexpr mode_t replacing_mode = 0600;
constexpr mode_t new_file_mode = 0666;

int create_exclusive(const std::string& path, mode_t mode)
{
    return open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
}

} // namespace

FileFacts LinuxOs::file_facts(const std::string& path)
{
    FileFacts facts;
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        return facts;
    if (S_ISLNK(status.st_mode)) {
        facts.kind = FileFacts::link;
    } else if (S_ISDIR(status.st_mode)) {
        facts.kind = FileFacts::directory;
    } else {
        facts.kind = FileFacts::file;
        facts.writable = ::access(path.c_str(), W_OK) == 0;
        facts.kept = status.st_mode & permission_bits;
    }
    return facts;
}

bool LinuxOs::read_link(const std::string& path, std::string& target)
{
    std::vector<char> buffer(PATH_MAX);
    ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    // A target that fills the buffer may have been cut short.
    if (n <= 0 || static_cast<std::size_t>(n) == buffer.size())
        return false;
    std::string named(buffer.data(), static_cast<std::size_t>(n));
    target = named.front() == '/' ? named : path_beside(path, named);
    return true;
}

std::string LinuxOs::path_beside(const std::string& path, const std::string& name)
{
    std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

std::int64_t LinuxOs::write_new_file(const std::string& path, const std::uint8_t* data,
                                     std::uint32_t length, const FileFacts& replaced)
{
    const bool replacing = replaced.kind == FileFacts::file;
    FileDescriptor file(create_exclusive(path, replacing ? replacing_mode : new_file_mode));
    if (!file.valid())
        return -1;
    if (replacing && ::fchmod(file.get(), static_cast<mode_t>(replaced.kept)) != 0)
        return 0;
    return write_synced(file, data, length);
}

} // namespace os
