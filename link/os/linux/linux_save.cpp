#include "link/os/linux/linux_os.h"

#include "link/os/linux/access_list.h"
#include "link/os/linux/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <optional>
#include <vector>

namespace os {

namespace {

// What a replacement keeps of the old file's mode: the permission bits, not
// set-user-ID, set-group-ID or sticky.
constexpr mode_t permission_bits = 0777;
constexpr mode_t owner_bits = 0700;
constexpr mode_t group_bits = 0070;

// A file that will replace another is created private and given the old
// file's owner, group and bits (or access list) at once, so that no other
// user can open it in between and keep reading it after the bits narrow. A
// file that replaces nothing gets the usual mode: the system takes the umask
// from this.
constexpr mode_t replacing_mode = 0600;
constexpr mode_t new_file_mode = 0666;

int create_exclusive(const std::string& path, mode_t mode)
{
    return open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
}

std::string folder_of(const std::string& path)
{
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The kernel's rule for links in shared folders (fs.protected_symlinks),
// applied whatever the machine's setting: the save walks the link chain
// itself, where the setting cannot reach.
bool may_follow_link(const std::string& path, const struct stat& link)
{
    if (link.st_uid == ::geteuid())
        return true;
    struct stat folder;
    if (::stat(folder_of(path).c_str(), &folder) != 0)
        return false;
    const mode_t shared = S_ISVTX | S_IWOTH;
    return (folder.st_mode & shared) != shared || folder.st_uid == link.st_uid;
}

// Gives the new file the replaced file's owner and group where the user may:
// both as the administrator, the group alone to a member of it. Sets
// `group_kept` to whether the new file's group is the old one. False when the
// file cannot be looked at.
bool keep_owner_and_group(int fd, const FileFacts& replaced, bool& group_kept)
{
    const uid_t owner = static_cast<uid_t>(replaced.owner);
    const gid_t group = static_cast<gid_t>(replaced.group);
    if (::fchown(fd, owner, group) != 0)
        ::fchown(fd, static_cast<uid_t>(-1), group);
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return false;
    group_kept = status.st_gid == group;
    return true;
}

// The permission bits of a replacement: the old file's, but where its group
// is not the old one, none for the group, and for others no more than the
// old group had, since the old group's members are others now.
mode_t replacement_bits(mode_t kept, bool group_kept)
{
    if (group_kept)
        return kept;
    const mode_t old_group = (kept & group_bits) >> 3;
    return (kept & owner_bits) | (kept & old_group);
}

// Sets the bits. Some file systems (FAT, exFAT mounted for another owner)
// refuse any change of mode; their own mode is taken when it gives nobody
// more than `bits` would.
bool give_bits(int fd, mode_t bits)
{
    if (::fchmod(fd, bits) == 0)
        return true;
    struct stat status;
    return ::fstat(fd, &status) == 0 && (status.st_mode & 07777 & ~bits) == 0;
}

// The bits of a replacement for a file without an access list. A list that
// the new file inherited from its folder's default goes in the same step:
// a change of mode alone would widen its mask to the group bits and open the
// file to the list's named users and groups.
bool give_plain_bits(int fd, mode_t bits)
{
    bool inherited = false;
    if (!carries_access_list(fd, inherited))
        return false;
    return inherited ? replace_access_list(fd, bits) : give_bits(fd, bits);
}

// Gives the new file, still private, what the replaced file allowed: its
// owner and group where the user may, then its access list or its bits,
// never more than the old file gave anyone. False when that cannot be done.
bool take_over_access(int fd, const FileFacts& replaced)
{
    bool group_kept = false;
    if (!keep_owner_and_group(fd, replaced, group_kept))
        return false;
    if (!replaced.access_list.empty())
        return give_access_list(fd, replaced.access_list, group_kept);
    return give_plain_bits(fd, replacement_bits(static_cast<mode_t>(replaced.kept), group_kept));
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
        facts.followable = may_follow_link(path, status);
    } else if (S_ISDIR(status.st_mode)) {
        facts.kind = FileFacts::directory;
    } else if (S_ISREG(status.st_mode)) {
        facts.kind = FileFacts::file;
        // A file whose access list cannot be read is not saved over: its
        // replacement could not be given it.
        facts.writable = ::access(path.c_str(), W_OK) == 0 &&
                         read_access_list(path, facts.access_list);
        facts.kept = status.st_mode & permission_bits;
        facts.owner = status.st_uid;
        facts.group = status.st_gid;
    } else {
        facts.kind = FileFacts::other;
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

NewFile LinuxOs::write_new_file(const std::string& path, const std::uint8_t* data,
                                std::uint32_t length, const FileFacts& replaced)
{
    const bool replacing = replaced.kind == FileFacts::file;
    FileDescriptor file(create_exclusive(path, replacing ? replacing_mode : new_file_mode));
    if (!file.valid())
        return {NewFile::not_created, 0};
    if (replacing && !take_over_access(file.get(), replaced))
        return {NewFile::failed, 0};
    const std::optional<std::uint32_t> written = write_synced(file, data, length);
    if (!written)
        return {NewFile::failed, 0};
    return {*written == length ? NewFile::complete : NewFile::failed, *written};
}

bool LinuxOs::rename_replacing(const std::string& from, const std::string& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        return false;
    // Make the new name itself durable. The rename has happened either way,
    // so a folder that cannot be synced does not undo the success.
    FileDescriptor folder(open_retrying(folder_of(to), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid())
        ::fsync(folder.get());
    return true;
}

} // namespace os
