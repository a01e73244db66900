#include "link/os/linux/linux_os.h"
#include "link/os/linux/direct_io_alignment.h"
#include "link/os/linux/file_descriptor.h"
#include "link/os/linux/uncached_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <string>

namespace os {

namespace {

// Why a name that is not a regular file is refused: what opening it for
// reading or writing would have said.
int refusal_for(mode_t mode)
{
    if (S_ISLNK(mode))
        return ELOOP;
    return S_ISDIR(mode) ? EISDIR : EPERM;
}

// Only a regular file counts as a file here. Whoever made the medium chose
// what else its names are: a link to one of the user's files must not be
// written through or read out, and a pipe or a device must not even be
// opened, since its open may wait for a partner that never comes or run a
// driver. So the name is looked at first without opening what it names
// (O_PATH): the result can only be looked at and reopened with
// reopen_looked_at. -1 when nothing is there or it is not a regular file,
// errno telling why.
int look_at_regular_file(const std::string& path)
{
    FileDescriptor looked(open_retrying(path, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!looked.valid())
        return -1;
    struct stat status;
    if (::fstat(looked.get(), &status) != 0)
        return -1;
    if (!S_ISREG(status.st_mode)) {
        errno = refusal_for(status.st_mode);
        return -1;
    }
    return looked.release();
}

// Opens the very file that was looked at, with `flags`: the name may point
// elsewhere by now, its descriptor under /proc cannot. The real /proc, not the
// layer's: that one may be a folder of fixtures.
int reopen_looked_at(int looked, int flags)
{
    return open_retrying("/proc/self/fd/" + std::to_string(looked), flags | O_CLOEXEC);
}

// The regular file at `path` open for writing and emptied, or created when
// there is none. -1 when it can be neither.
int open_emptied_or_created(const std::string& path)
{
    // A name that appears between the look and the create is looked at again,
    // once.
    for (int look = 0; look < 2; ++look) {
        FileDescriptor existing(look_at_regular_file(path));
        if (existing.valid())
            return reopen_looked_at(existing.get(), O_WRONLY | O_TRUNC);
        if (errno != ENOENT)
            return -1;
        // The create opens nothing that is already there, not even a link.
        int created = open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                    0666);
        if (created >= 0 || errno != EEXIST)
            return created;
    }
    return -1;
}

} // namespace

std::int64_t LinuxOs::write_file(const std::string& path, const std::uint8_t* data,
                                 std::uint32_t length)
{
    FileDescriptor file(open_emptied_or_created(path));
    if (!file.valid())
        return -1;
    return write_synced(file, data, length).value_or(0);
}

std::int64_t LinuxOs::read_file_uncached(const std::string& path, std::uint64_t offset,
                                         std::uint8_t* destination, std::uint32_t length)
{
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - length)
        return 0;
    FileDescriptor looked(look_at_regular_file(path));
    if (!looked.valid())
        return -1;
    FileDescriptor direct(reopen_looked_at(looked.get(), O_RDONLY | O_DIRECT));
    if (direct.valid()) {
        if (std::optional<DirectIoAlignment> alignment =
                direct_io_alignment(direct.get(), sys_root_))
            return read_direct(direct.get(), offset, destination, length, *alignment);
        // The file system does no direct I/O for this file, though it took
        // the O_DIRECT open.
        return read_dropping_cache(direct.get(), offset, destination, length);
    }
    if (errno != EINVAL)
        return -1;

    // This file system refuses O_DIRECT at open.
    FileDescriptor cached(reopen_looked_at(looked.get(), O_RDONLY));
    if (!cached.valid())
        return -1;
    return read_dropping_cache(cached.get(), offset, destination, length);
}

void LinuxOs::remove_file(const std::string& path)
{
    ::unlink(path.c_str());
}

} // namespace os
