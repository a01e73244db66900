#include "link/os/linux/access_list.h"

#include <acl/libacl.h>
#include <sys/acl.h>

#include <cerrno>
#include <memory>
#include <type_traits>

namespace os {

namespace {

struct AclFree {
    void operator()(void* object) const { ::acl_free(object); }
};
using Acl = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

// What the access list calls answer on a file system without access lists
// (FAT, exFAT, ramfs) or a kernel built without them.
bool not_supported(int error)
{
    return error == ENOTSUP || error == ENOSYS;
}

// The owning group's entry gives nothing, and others keep only what that
// entry gave through the mask. The mask itself stays as it is, so that the
// named users and groups keep what they had.
bool shut_out_group(acl_t acl)
{
    acl_permset_t group = nullptr;
    acl_permset_t mask = nullptr;
    acl_permset_t others = nullptr;
    acl_entry_t entry;
    int found = ::acl_get_entry(acl, ACL_FIRST_ENTRY, &entry);
    for (; found == 1; found = ::acl_get_entry(acl, ACL_NEXT_ENTRY, &entry)) {
        acl_tag_t tag;
        acl_permset_t permissions;
        if (::acl_get_tag_type(entry, &tag) != 0 || ::acl_get_permset(entry, &permissions) != 0)
            return false;
        if (tag == ACL_GROUP_OBJ)
            group = permissions;
        else if (tag == ACL_MASK)
            mask = permissions;
        else if (tag == ACL_OTHER)
            others = permissions;
    }
    if (found != 0 || !group || !mask || !others)
        return false;
    for (acl_perm_t permission : {ACL_READ, ACL_WRITE, ACL_EXECUTE}) {
        const bool group_had = ::acl_get_perm(group, permission) == 1 &&
                               ::acl_get_perm(mask, permission) == 1;
        if (!group_had && ::acl_delete_perm(others, permission) != 0)
            return false;
    }
    return ::acl_clear_perms(group) == 0;
}

} // namespace

bool read_access_list(const std::string& path, std::vector<std::uint8_t>& list)
{
    list.clear();
    const Acl acl(::acl_get_file(path.c_str(), ACL_TYPE_ACCESS));
    if (!acl)
        return not_supported(errno);
    const int extended = ::acl_equiv_mode(acl.get(), nullptr);
    if (extended <= 0)
        return extended == 0;
    const ssize_t size = ::acl_size(acl.get());
    if (size <= 0)
        return false;
    list.resize(static_cast<std::size_t>(size));
    // libacl answers 0 where the draft standard answers the size: only -1
    // is a failure.
    return ::acl_copy_ext(list.data(), acl.get(), size) != -1;
}

bool give_access_list(int fd, const std::vector<std::uint8_t>& list, bool group_kept)
{
    const Acl acl(::acl_copy_int(list.data()));
    if (!acl || (!group_kept && !shut_out_group(acl.get())))
        return false;
    return ::acl_set_fd(fd, acl.get()) == 0;
}

bool carries_access_list(int fd, bool& carries)
{
    const int extended = ::acl_extended_fd(fd);
    carries = extended == 1;
    return extended >= 0 || not_supported(errno);
}

bool replace_access_list(int fd, mode_t bits)
{
    const Acl acl(::acl_from_mode(bits));
    return acl && ::acl_set_fd(fd, acl.get()) == 0;
}

} // namespace os
