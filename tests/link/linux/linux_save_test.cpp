// The image save over the real Linux layer: the user's links, permission
// bits, access lists and right to write are what they were before the save.
#include "link/drive_channel.h"
#include "link/os/os.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_os.h"
#include "tests/support/file_opens.h"
#include "tests/support/loop_drive.h"
#include "tests/support/temp_dir.h"

#include <acl/libacl.h>
#include <grp.h>
#include <sys/acl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Who a save runs as, where the tests run as root and can be anyone.
struct User {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups; // the supplementary ones
};

const User administrator{0, 0, {}};
// The unprivileged user that a test running as root saves as, and another
// one who shares folders with it.
const User ordinary{65534, 65534, {}};
const User other_user{65533, 65533, {}};
constexpr gid_t shared_group = 4243;
// A third user, in the shared group.
const User shared_group_member{65532, 65532, {shared_group}};

const Bytes old_bytes = {'o', 'l', 'd'};
const Bytes image(0x20010, 0x4E);

// What a save of the whole image answers.
const std::int64_t whole_image = static_cast<std::int64_t>(image.size());

std::int64_t save(const std::string& path)
{
    return write_whole_file(path, image.data(), static_cast<std::uint32_t>(image.size()));
}

mode_t mode_of(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

struct stat status_of(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `job` as `user` in a child process (the test must run as root; the
// administrator runs it in this process). What the job returns comes back
// through the exit status.
bool as_user(const User& user, const std::function<bool()>& job)
{
    if (user.uid == 0)
        return job();
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(user.groups.size(), user.groups.data()) != 0 || ::setgid(user.gid) != 0 ||
            ::setuid(user.uid) != 0)
            ::_exit(2);
        ::_exit(job() ? 0 : 1);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not become user " << user.uid;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs `job` as an ordinary user: as this process when it is one.
bool as_ordinary_user(const std::function<bool()>& job)
{
    return ::geteuid() == 0 ? as_user(ordinary, job) : job();
}

// A folder of `owner` with `mode`, made by root.
void make_folder(const std::string& path, const User& owner, mode_t mode)
{
    fs::create_directory(path);
    ASSERT_EQ(::chown(path.c_str(), owner.uid, owner.gid), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// A file of `owner` and `group` with `mode`, holding old_bytes, made by root.
void make_file(const std::string& path, uid_t owner, gid_t group, mode_t mode)
{
    write_whole(path, old_bytes);
    ASSERT_EQ(::chown(path.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// `count` links in `folder` (ending in '/'), link1 -> link2 -> ... -> the
// last, which names `end`.
void make_link_chain(const std::string& folder, int count, const std::string& end)
{
    for (int n = 1; n <= count; ++n)
        fs::create_symlink(n == count ? end : "link" + std::to_string(n + 1),
                           folder + "link" + std::to_string(n));
}

struct AclFree {
    void operator()(void* object) const { ::acl_free(object); }
};
using Acl = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

// Whether the file system of `folder` keeps access control lists.
bool has_access_lists(const std::string& folder)
{
    return Acl(::acl_get_file(folder.c_str(), ACL_TYPE_ACCESS)) != nullptr;
}

// The access list of `path` in short form with numeric IDs, such as
// "user::rw-,user:65533:r--,group::---,mask::rw-,other::---"; for a file
// without one, the entries that its bits make.
std::string access_list_of(const std::string& path)
{
    const Acl acl(::acl_get_file(path.c_str(), ACL_TYPE_ACCESS));
    EXPECT_TRUE(acl) << path;
    if (!acl)
        return "";
    char* text = ::acl_to_any_text(acl.get(), nullptr, ',', TEXT_NUMERIC_IDS);
    const std::string list = text ? text : "";
    ::acl_free(text);
    return list;
}

// Gives `path` the list of `type` written as `text`.
void set_access_list(const std::string& path, acl_type_t type, const std::string& text)
{
    const Acl acl(::acl_from_text(text.c_str()));
    ASSERT_TRUE(acl) << text;
    ASSERT_EQ(::acl_set_file(path.c_str(), type, acl.get()), 0) << path << ": " << text;
}

// The ordinary user's folder "home" in `dir`, where everyone may look; empty
// where the file system keeps no access lists.
std::string home_with_access_lists(const TempDir& dir)
{
    EXPECT_EQ(::chmod(dir.root().c_str(), 0755), 0);
    if (!has_access_lists(dir.root()))
        return "";
    const std::string home = dir.path("home");
    make_folder(home, ordinary, 0755);
    return home;
}

// Whether `user` may read or write `path`, as `how` (R_OK, W_OK) asks.
bool may(const User& user, const std::string& path, int how)
{
    return as_user(user, [&] { return ::access(path.c_str(), how) == 0; });
}

// Sets the process's umask for its lifetime.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

} // namespace

TEST(LinuxSaveTest, TheTargetKeepsItsPermissionBitsAndANewFileFollowsTheUmask)
{
    constexpr mode_t no_file = 0;
    struct Case {
        const char* name;
        mode_t before; // no_file: there is no target yet
        mode_t umask;
        mode_t after;
    } cases[] = {
        {"private", 0600, 022, 0600},
        {"group", 0640, 022, 0640},
        {"wider than the umask", 0666, 077, 0666},
        {"executable", 0750, 022, 0750},
        {"set-ID and sticky bits are not kept", 07755, 022, 0755},
        {"new file", no_file, 022, 0644},
        {"new file, private umask", no_file, 077, 0600},
        {"new file, group umask", no_file, 002, 0664},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string target = dir.path("game.nes");
        if (c.before != no_file) {
            write_whole(target, old_bytes);
            ASSERT_EQ(::chmod(target.c_str(), c.before), 0);
            ASSERT_EQ(mode_of(target), c.before) << c.name;
        }
        ScopedUmask mask(c.umask);
        EXPECT_EQ(save(target), whole_image) << c.name;
        EXPECT_EQ(read_whole(target), image) << c.name;
        EXPECT_EQ(mode_of(target), c.after) << c.name << ": mode " << std::oct << mode_of(target);
    }
}

TEST(LinuxSaveTest, AReadOnlyTargetIsRefusedToAnOrdinaryUser)
{
    // The user's own file in the user's own folder: only its mode forbids
    // the write, as it makes the user's shell refuse to overwrite it.
    TempDir dir;
    const std::string target = dir.path("game.nes");
    write_whole(target, old_bytes);
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(dir.root().c_str(), ordinary.uid, ordinary.gid), 0);
        ASSERT_EQ(::chown(target.c_str(), ordinary.uid, ordinary.gid), 0);
    }

    EXPECT_FALSE(as_ordinary_user([&] { return save(target) != -1; }));
    EXPECT_EQ(read_whole(target), old_bytes);
    EXPECT_EQ(mode_of(target), 0444u);
    EXPECT_EQ(names_in(dir.root()), std::vector<std::string>{"game.nes"});
}

TEST(LinuxSaveTest, RootReplacesAReadOnlyTargetAsItsShellWould)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    TempDir dir;
    const std::string target = dir.path("game.nes");
    write_whole(target, old_bytes);
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);

    EXPECT_EQ(save(target), whole_image);
    EXPECT_EQ(read_whole(target), image);
    EXPECT_EQ(mode_of(target), 0444u);
}

TEST(LinuxSaveTest, LinksAreFollowedAndTheFileTheyNameIsReplacedInItsFolder)
{
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> arrange; // makes links/game.nes
        const char* saved;                           // the file that gets the image
    } cases[] = {
        {"absolute link",
         [](const TempDir& dir) { fs::create_symlink(dir.path("files/game.nes"), dir.path("links/game.nes")); },
         "files/game.nes"},
        {"relative link",
         [](const TempDir& dir) { fs::create_symlink("../files/game.nes", dir.path("links/game.nes")); },
         "files/game.nes"},
        {"chain through a third folder",
         [](const TempDir& dir) {
             fs::create_symlink("../chain/step.nes", dir.path("links/game.nes"));
             fs::create_symlink(dir.path("files/game.nes"), dir.path("chain/step.nes"));
         },
         "files/game.nes"},
        {"dangling link",
         [](const TempDir& dir) { fs::create_symlink("../files/new.nes", dir.path("links/game.nes")); },
         "files/new.nes"},
        {"chain of 40 links, as many as the system follows",
         [](const TempDir& dir) {
             make_link_chain(dir.path("chain/"), 39, dir.path("files/game.nes"));
             fs::create_symlink("../chain/link1", dir.path("links/game.nes"));
         },
         "files/game.nes"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const char* folder : {"links", "files", "chain"})
            fs::create_directory(dir.path(folder));
        write_whole(dir.path("files/game.nes"), old_bytes);
        c.arrange(dir);
        const fs::path link_text = fs::read_symlink(dir.path("links/game.nes"));
        fake::FakeOs fake;
        os::ScopedOs installed{fake};

        EXPECT_EQ(save(dir.path("links/game.nes")), whole_image) << c.name;
        EXPECT_EQ(read_whole(dir.path(c.saved)), image) << c.name;
        EXPECT_TRUE(fs::is_symlink(dir.path("links/game.nes"))) << c.name;
        EXPECT_EQ(fs::read_symlink(dir.path("links/game.nes")), link_text) << c.name;
        for (const auto& written : fake.writes)
            EXPECT_EQ(fs::canonical(fs::path(written.first).parent_path()), fs::canonical(dir.path("files")))
                << c.name << ": " << written.first;
        EXPECT_EQ(names_in(dir.path("links")), std::vector<std::string>{"game.nes"}) << c.name;
        const std::string saved_name = fs::path(c.saved).filename().string();
        std::vector<std::string> files{"game.nes"};
        if (saved_name != "game.nes")
            files.push_back(saved_name);
        EXPECT_EQ(names_in(dir.path("files")), files) << c.name;
    }
}

TEST(LinuxSaveTest, ALinkLoopATooLongChainOrALinkToAFolderIsRefused)
{
    TempDir dir;
    fs::create_symlink("second.nes", dir.path("first.nes"));
    fs::create_symlink("first.nes", dir.path("second.nes"));
    fs::create_directory(dir.path("folder"));
    fs::create_symlink("folder", dir.path("to-folder.nes"));
    fs::create_directory(dir.path("chain"));
    write_whole(dir.path("game.nes"), old_bytes);
    make_link_chain(dir.path("chain/"), 41, dir.path("game.nes"));

    EXPECT_EQ(save(dir.path("first.nes")), -1);
    EXPECT_EQ(save(dir.path("to-folder.nes")), -1);
    EXPECT_EQ(save(dir.path("chain/link1")), -1) << "a chain of 41 links";
    EXPECT_EQ(names_in(dir.root()), (std::vector<std::string>{"chain", "first.nes", "folder",
                                                              "game.nes", "second.nes", "to-folder.nes"}));
    for (const char* link : {"first.nes", "second.nes", "to-folder.nes"})
        EXPECT_TRUE(fs::is_symlink(dir.path(link))) << link;
    EXPECT_TRUE(fs::is_empty(dir.path("folder")));
    EXPECT_EQ(read_whole(dir.path("game.nes")), old_bytes);
    EXPECT_EQ(names_in(dir.path("chain")).size(), 41u);
}

TEST(LinuxSaveTest, ALinkInASharedFolderIsFollowedOnlyAsTheSystemWouldFollowIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to act as two users";
    // In a sticky, world-writable folder such as /tmp, the system follows a
    // link only for its owner, or when the folder's owner made it: another
    // user's link there must not choose which of the saver's files is
    // replaced, nor where a new one appears.
    struct Case {
        const char* name;
        mode_t folder_mode;
        const User& folder_owner;
        const User& link_owner;
        const User& saver;
        const char* link_to; // in the saver's home
        bool followed;
    } cases[] = {
        {"another user's link to the saver's file", 01777, administrator, other_user, ordinary, "keys", false},
        {"another user's dangling link", 01777, administrator, other_user, ordinary, "new.nes", false},
        {"another user's link, saved by the administrator", 01777, administrator, other_user,
         administrator, "keys", false},
        {"the saver's own link", 01777, administrator, ordinary, ordinary, "keys", true},
        {"a link of the folder's owner", 01777, other_user, other_user, ordinary, "keys", true},
        {"another user's link in a folder that is not sticky", 0777, administrator, other_user,
         ordinary, "keys", true},
        {"another user's link in a sticky folder that only its group may write", 01775,
         administrator, other_user, ordinary, "keys", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(::chmod(dir.root().c_str(), 0755), 0);
        const std::string home = dir.path("home");
        const std::string shared = dir.path("shared");
        make_folder(home, c.saver, 0755);
        make_folder(shared, c.folder_owner, c.folder_mode);
        make_file(home + "/keys", c.saver.uid, c.saver.gid, 0640);
        const std::string link = shared + "/game.nes";
        fs::create_symlink(home + "/" + c.link_to, link);
        ASSERT_EQ(::lchown(link.c_str(), c.link_owner.uid, c.link_owner.gid), 0);

        EXPECT_EQ(as_user(c.saver, [&] { return save(link) == whole_image; }), c.followed);

        const bool dangling = std::string(c.link_to) == "new.nes";
        std::vector<std::string> in_home{"keys"};
        if (dangling && c.followed)
            in_home.push_back("new.nes");
        EXPECT_EQ(read_whole(home + "/" + c.link_to), c.followed ? image : dangling ? Bytes{} : old_bytes);
        EXPECT_EQ(names_in(home), in_home);
        EXPECT_EQ(names_in(shared), std::vector<std::string>{"game.nes"});
        EXPECT_EQ(fs::read_symlink(link), fs::path(home + "/" + c.link_to));
        EXPECT_EQ(status_of(link).st_uid, c.link_owner.uid);
    }
}

TEST(LinuxSaveTest, ALinkChainPassingThroughAPlantedLinkIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to act as two users";
    TempDir dir;
    ASSERT_EQ(::chmod(dir.root().c_str(), 0755), 0);
    const std::string home = dir.path("home");
    const std::string shared = dir.path("shared");
    make_folder(home, ordinary, 0755);
    make_folder(shared, administrator, 01777);
    make_file(home + "/keys", ordinary.uid, ordinary.gid, 0600);
    // The saver's own link leads into the shared folder, where another user
    // has put a link of their own.
    fs::create_symlink(shared + "/step.nes", home + "/game.nes");
    ASSERT_EQ(::lchown((home + "/game.nes").c_str(), ordinary.uid, ordinary.gid), 0);
    fs::create_symlink(home + "/keys", shared + "/step.nes");
    ASSERT_EQ(::lchown((shared + "/step.nes").c_str(), other_user.uid, other_user.gid), 0);

    EXPECT_FALSE(as_user(ordinary, [&] { return save(home + "/game.nes") != -1; }));
    EXPECT_EQ(read_whole(home + "/keys"), old_bytes);
    EXPECT_EQ(names_in(home), (std::vector<std::string>{"game.nes", "keys"}));
}

TEST(LinuxSaveTest, TheReplacementKeepsTheOwnerAndGroupWhereTheUserMayGiveThem)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to save as users of several groups";
    const User member{ordinary.uid, ordinary.gid, {shared_group}};
    struct Case {
        const char* name;
        const User& saver;
        uid_t owner; // of the file before the save
        mode_t before;
        uid_t owner_after;
        gid_t group_after;
        mode_t after;
    } cases[] = {
        {"a member of the file's group keeps it", member, ordinary.uid, 0640, ordinary.uid,
         shared_group, 0640},
        {"a member saving another user's group-writable file", member, other_user.uid, 0660,
         ordinary.uid, shared_group, 0660},
        // The saver's own group gets no access that the old group had.
        {"one who is not in the group takes away the group's access", ordinary, ordinary.uid, 0640,
         ordinary.uid, ordinary.gid, 0600},
        {"the administrator keeps both", administrator, ordinary.uid, 0640, ordinary.uid,
         shared_group, 0640},
        // The old group's members are others now: others get no more than
        // the old group had.
        {"others get no more than the group had", ordinary, other_user.uid, 0606, ordinary.uid,
         ordinary.gid, 0600},
        {"the saver's group gets no execute", ordinary, ordinary.uid, 0750, ordinary.uid,
         ordinary.gid, 0700},
        // ... and others keep what both they and the old group had.
        {"others keep their read and execute", ordinary, ordinary.uid, 0755, ordinary.uid,
         ordinary.gid, 0705},
        {"others keep their read", ordinary, ordinary.uid, 0644, ordinary.uid, ordinary.gid, 0604},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(::chmod(dir.root().c_str(), 0755), 0);
        const std::string home = dir.path("home");
        make_folder(home, ordinary, 0755);
        const std::string target = home + "/game.nes";
        make_file(target, c.owner, shared_group, c.before);

        EXPECT_TRUE(as_user(c.saver, [&] { return save(target) == whole_image; }));

        EXPECT_EQ(read_whole(target), image);
        const struct stat after = status_of(target);
        EXPECT_EQ(after.st_uid, c.owner_after);
        EXPECT_EQ(after.st_gid, c.group_after);
        EXPECT_EQ(after.st_mode & 07777, c.after) << std::oct << (after.st_mode & 07777);
        EXPECT_EQ(names_in(home), std::vector<std::string>{"game.nes"});
    }
}

namespace {

// fchmod as a FAT or exFAT file system mounted for another owner answers
// it: refused, while this is set. The save's own call comes here.
bool refuse_mode_changes = false;

// The calls through which libacl reads a file's access list and gives one to
// an open file fail with these errors while they are set.
int read_list_error = 0;
int give_list_error = 0;

// What a file allowed at one moment: the owner and group that its list's
// owner and owning group entries stand for, and the list.
struct AccessState {
    uid_t owner;
    gid_t group;
    Acl list; // null where it could not be read
};

// While set, each change of owner, mode or list that the save makes to its
// new file adds the file's state before and after it to recorded_states.
bool recording_changes = false;
std::vector<AccessState> recorded_states;

void record_state(int fd)
{
    if (!recording_changes)
        return;
    // The call that is recorded reports its own error.
    const int error = errno;
    struct stat status {};
    Acl list(::acl_get_fd(fd));
    if (::fstat(fd, &status) != 0)
        list.reset();
    recorded_states.push_back({status.st_uid, status.st_gid, std::move(list)});
    errno = error;
}

// Records the file's state on entry to a change and after it.
class RecordedChange {
public:
    explicit RecordedChange(int fd) : fd_(fd) { record_state(fd_); }
    ~RecordedChange() { record_state(fd_); }
    RecordedChange(const RecordedChange&) = delete;
    RecordedChange& operator=(const RecordedChange&) = delete;

private:
    int fd_;
};

} // namespace

extern "C" int fchown(int fd, uid_t owner, gid_t group) noexcept
{
    const RecordedChange change(fd);
    return static_cast<int>(::syscall(SYS_fchown, fd, owner, group));
}

extern "C" int fchmod(int fd, mode_t mode) noexcept
{
    const RecordedChange change(fd);
    if (refuse_mode_changes) {
        errno = EPERM;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fchmod, fd, mode));
}

extern "C" ssize_t getxattr(const char* path, const char* name, void* value, size_t size) noexcept
{
    if (read_list_error != 0) {
        errno = read_list_error;
        return -1;
    }
    return static_cast<ssize_t>(::syscall(SYS_getxattr, path, name, value, size));
}

extern "C" int fsetxattr(int fd, const char* name, const void* value, size_t size,
                         int flags) noexcept
{
    const RecordedChange change(fd);
    if (give_list_error != 0) {
        errno = give_list_error;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fsetxattr, fd, name, value, size, flags));
}

TEST(LinuxSaveTest, AFileSystemThatRefusesModesIsSavedOnOnlyWhenNobodyGainsAccess)
{
    // The new file is made 0600; where its mode cannot be changed, that is
    // the mode it keeps.
    struct Case {
        mode_t before;
        bool saved;
        mode_t after;
    } cases[] = {
        {0640, true, 0600},
        {0666, true, 0600},
        {0200, false, 0200}, // the owner could not read the old file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << std::oct << c.before);
        TempDir dir;
        const std::string target = dir.path("game.nes");
        write_whole(target, old_bytes);
        ASSERT_EQ(::chmod(target.c_str(), c.before), 0);
        ScopedUmask mask(022);
        refuse_mode_changes = true;
        const std::int64_t saved = save(target);
        refuse_mode_changes = false;

        EXPECT_EQ(saved, c.saved ? whole_image : -1);
        EXPECT_EQ(mode_of(target), c.after) << std::oct << mode_of(target);
        // Only root reads a file 0200 as it is.
        ASSERT_EQ(::chmod(target.c_str(), c.after | S_IRUSR), 0);
        EXPECT_EQ(read_whole(target), c.saved ? image : old_bytes);
        EXPECT_EQ(names_in(dir.root()), std::vector<std::string>{"game.nes"});
    }
}

namespace {

// Makes a node of `kind` (S_IFIFO, S_IFSOCK or S_IFCHR) at `path`.
void make_node(const std::string& path, mode_t kind)
{
    if (kind == S_IFSOCK) {
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(path.size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(listener);
    } else {
        // A device gets /dev/null's numbers: opening it would be harmless,
        // but seen.
        ASSERT_EQ(::mknod(path.c_str(), kind | 0666, ::makedev(1, 3)), 0);
    }
}

// Saves over a node of `kind`, named directly and through a link: the save
// fails and the node is neither opened nor changed.
void expect_node_neither_opened_nor_replaced(mode_t kind)
{
    for (bool through_link : {false, true}) {
        SCOPED_TRACE(through_link ? "through a link" : "named directly");
        TempDir dir;
        const std::string node = dir.path("node");
        make_node(node, kind);
        const std::string chosen = through_link ? dir.path("game.nes") : node;
        if (through_link)
            fs::create_symlink(node, chosen);
        const struct stat before = status_of(node);
        FileOpens opens(node);

        EXPECT_EQ(save(chosen), -1);

        EXPECT_EQ(opens.count(), 0);
        const struct stat after = status_of(node);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        EXPECT_EQ(names_in(dir.root()).size(), through_link ? 2u : 1u);
    }
}

} // namespace

TEST(LinuxSaveTest, APipeOrASocketIsNeitherOpenedNorReplaced)
{
    for (mode_t kind : {S_IFIFO, S_IFSOCK}) {
        SCOPED_TRACE(kind == S_IFIFO ? "named pipe" : "socket");
        expect_node_neither_opened_nor_replaced(kind);
    }
}

TEST(LinuxSaveTest, ADeviceIsNeitherOpenedNorReplaced)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to make a device node";
    expect_node_neither_opened_nor_replaced(S_IFCHR);
}

TEST(LinuxSaveTest, TheReplacementHasTheOldAccessListAndGivesNobodyMore)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to save as users of several groups";
    const User member{ordinary.uid, ordinary.gid, {shared_group}};
    struct Access {
        const User& user;
        bool reads;
        bool writes;
    };
    struct Case {
        const char* name;
        const User& saver;
        const char* before;
        gid_t group_after;
        const char* after;
        std::vector<Access> access_after;
    } cases[] = {
        {"a member of the file's group keeps it", member,
         "user::rw-,user:65533:r--,group::---,mask::rw-,other::---", shared_group,
         "user::rw-,user:65533:r--,group::---,mask::rw-,other::---",
         {{other_user, true, false}, {shared_group_member, false, false}}},
        {"the administrator keeps it", administrator,
         "user::rw-,user:65533:r--,group::---,mask::rw-,other::---", shared_group,
         "user::rw-,user:65533:r--,group::---,mask::rw-,other::---",
         {{other_user, true, false}, {shared_group_member, false, false}}},
        // The old group's members are others now; the mask stays, and with
        // it what the named user may do.
        {"one who is not in the group takes away the group's entry", ordinary,
         "user::rw-,user:65533:rw-,group::r--,mask::rw-,other::rw-", ordinary.gid,
         "user::rw-,user:65533:rw-,group::---,mask::rw-,other::r--",
         {{other_user, true, true}, {shared_group_member, true, false}}},
        // The group's entry gave what the mask let through, as chmod 0604
        // leaves it: nothing.
        {"others get nothing where the mask gave the group nothing", ordinary,
         "user::rw-,user:65533:r--,group::r--,mask::---,other::r--", ordinary.gid,
         "user::rw-,user:65533:r--,group::---,mask::---,other::---",
         {{other_user, false, false}, {shared_group_member, false, false}}},
        {"others lose the execute that the group did not have", ordinary,
         "user::rw-,user:65533:r--,group::r--,mask::r-x,other::r-x", ordinary.gid,
         "user::rw-,user:65533:r--,group::---,mask::r-x,other::r--",
         {{other_user, true, false}, {shared_group_member, true, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string home = home_with_access_lists(dir);
        if (home.empty())
            GTEST_SKIP() << "the temporary folder's file system keeps no access lists";
        const std::string target = home + "/game.nes";
        make_file(target, ordinary.uid, shared_group, 0600);
        set_access_list(target, ACL_TYPE_ACCESS, c.before);
        ASSERT_EQ(access_list_of(target), c.before);

        EXPECT_TRUE(as_user(c.saver, [&] { return save(target) == whole_image; }));

        EXPECT_EQ(read_whole(target), image);
        const struct stat after = status_of(target);
        EXPECT_EQ(after.st_uid, ordinary.uid);
        EXPECT_EQ(after.st_gid, c.group_after);
        EXPECT_EQ(access_list_of(target), c.after);
        for (const Access& access : c.access_after) {
            EXPECT_EQ(may(access.user, target, R_OK), access.reads) << "user " << access.user.uid;
            EXPECT_EQ(may(access.user, target, W_OK), access.writes) << "user " << access.user.uid;
        }
        EXPECT_EQ(names_in(home), std::vector<std::string>{"game.nes"});
    }
}

TEST(LinuxSaveTest, AFoldersDefaultListGivesAReplacementNothingAndANewFileWhatAnyNewFileGets)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to save as another user";
    for (bool replacing : {true, false}) {
        SCOPED_TRACE(replacing ? "a file without a list replaced" : "a new file");
        TempDir dir;
        const std::string home = home_with_access_lists(dir);
        if (home.empty())
            GTEST_SKIP() << "the temporary folder's file system keeps no access lists";
        const std::string target = home + "/game.nes";
        if (replacing)
            make_file(target, ordinary.uid, ordinary.gid, 0640);
        set_access_list(home, ACL_TYPE_DEFAULT,
                        "user::rwx,user:65533:rw-,group::r-x,mask::rwx,other::---");
        const std::string any_new_file = home + "/any.nes";
        write_whole(any_new_file, old_bytes);

        EXPECT_TRUE(as_user(ordinary, [&] { return save(target) == whole_image; }));

        EXPECT_EQ(read_whole(target), image);
        if (replacing) {
            EXPECT_EQ(mode_of(target), 0640u) << std::oct << mode_of(target);
            EXPECT_EQ(access_list_of(target), "user::rw-,group::r--,other::---");
            EXPECT_FALSE(may(other_user, target, R_OK));
        } else {
            EXPECT_EQ(mode_of(target), mode_of(any_new_file));
            EXPECT_EQ(access_list_of(target), access_list_of(any_new_file));
            EXPECT_TRUE(may(other_user, target, R_OK | W_OK));
        }
        EXPECT_EQ(names_in(home), (std::vector<std::string>{"any.nes", "game.nes"}));
    }
}

namespace {

// The state of the file at `path`.
AccessState access_state_of(const std::string& path)
{
    const struct stat status = status_of(path);
    return {status.st_uid, status.st_gid, Acl(::acl_get_file(path.c_str(), ACL_TYPE_ACCESS))};
}

// An entry's permissions as the bits of a mode's triplet: read 4, write 2,
// execute 1.
unsigned permission_bits(acl_entry_t entry)
{
    acl_permset_t permissions = nullptr;
    if (::acl_get_permset(entry, &permissions) != 0)
        return 0;
    return (::acl_get_perm(permissions, ACL_READ) == 1 ? 4u : 0u) |
           (::acl_get_perm(permissions, ACL_WRITE) == 1 ? 2u : 0u) |
           (::acl_get_perm(permissions, ACL_EXECUTE) == 1 ? 1u : 0u);
}

// Whether the entry names `user`, or a group that `user` is in, for a file
// of `state`'s owning group.
bool names_user(acl_entry_t entry, acl_tag_t tag, const AccessState& state, const User& user)
{
    std::vector<gid_t> groups = user.groups;
    groups.push_back(user.gid);
    const auto in_groups = [&](gid_t group) {
        return std::find(groups.begin(), groups.end(), group) != groups.end();
    };
    if (tag == ACL_GROUP_OBJ)
        return in_groups(state.group);
    if (tag != ACL_USER && tag != ACL_GROUP)
        return false;
    void* qualifier = ::acl_get_qualifier(entry);
    if (!qualifier)
        return false;
    const bool named = tag == ACL_USER ? *static_cast<uid_t*>(qualifier) == user.uid
                                       : in_groups(*static_cast<gid_t*>(qualifier));
    ::acl_free(qualifier);
    return named;
}

// What `user` may do to a file in `state`, as bits of a triplet, by the
// rule the system checks a list with: the owner entry for the owner; else
// a named user entry for `user`, within the mask; else what the entries of
// the owning and named groups that `user` is in give together, within the
// mask; else the entry for others.
unsigned rights(const AccessState& state, const User& user)
{
    unsigned owner = 0, named_user = 0, groups = 0, mask = 07, others = 0;
    bool user_named = false, group_named = false;
    acl_entry_t entry;
    for (int found = ::acl_get_entry(state.list.get(), ACL_FIRST_ENTRY, &entry); found == 1;
         found = ::acl_get_entry(state.list.get(), ACL_NEXT_ENTRY, &entry)) {
        acl_tag_t tag;
        if (::acl_get_tag_type(entry, &tag) != 0)
            continue;
        const unsigned bits = permission_bits(entry);
        if (tag == ACL_USER_OBJ) {
            owner = bits;
        } else if (tag == ACL_MASK) {
            mask = bits;
        } else if (tag == ACL_OTHER) {
            others = bits;
        } else if (names_user(entry, tag, state, user)) {
            if (tag == ACL_USER) {
                named_user = bits;
                user_named = true;
            } else {
                groups |= bits;
                group_named = true;
            }
        }
    }
    if (user.uid == state.owner)
        return owner;
    if (user_named)
        return named_user & mask;
    return group_named ? groups & mask : others;
}

} // namespace

TEST(LinuxSaveTest, TheNewFileGivesNobodyMoreThanTheOldOneAtAnyStepOfTheSave)
{
    // Saved as this process, in its own folder, whose default list names
    // another user: the new file starts with that list, narrowed by the mode
    // it is made with. Every change the save then makes must keep that
    // user, like everyone else but the owner, within what the old file gave.
    const char* folder_default = "user::rwx,user:65533:rw-,group::r-x,mask::rwx,other::---";
    const User member_of_the_old_group{65532, 65532, {::getegid()}};
    const User stranger{65531, 65531, {}};
    struct Case {
        const char* name;
        const char* before; // nullptr: the bits alone
    } cases[] = {
        // A change of mode before the list goes would widen the inherited
        // list's mask to the group's bits, and let the named user in.
        {"a file without a list", nullptr},
        {"a file with a list", "user::rw-,group::---,group:4243:r--,mask::r--,other::---"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (!has_access_lists(dir.root()))
            GTEST_SKIP() << "the temporary folder's file system keeps no access lists";
        const std::string folder = dir.path("images");
        fs::create_directory(folder);
        const std::string target = folder + "/game.nes";
        write_whole(target, old_bytes);
        ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
        if (c.before)
            set_access_list(target, ACL_TYPE_ACCESS, c.before);
        set_access_list(folder, ACL_TYPE_DEFAULT, folder_default);
        const AccessState old_file = access_state_of(target);
        ASSERT_TRUE(old_file.list);

        recorded_states.clear();
        recording_changes = true;
        const std::int64_t saved = save(target);
        recording_changes = false;

        EXPECT_EQ(saved, whole_image);
        EXPECT_FALSE(recorded_states.empty()) << "no change of the new file was seen";
        for (std::size_t step = 0; step < recorded_states.size(); ++step) {
            const AccessState& state = recorded_states[step];
            ASSERT_TRUE(state.list) << "state " << step;
            for (const User& user : {other_user, member_of_the_old_group, stranger})
                EXPECT_EQ(rights(state, user) & ~rights(old_file, user), 0u)
                    << "state " << step << ", user " << user.uid;
        }
    }
}

TEST(LinuxSaveTest, AnAccessListThatCannotBeKeptFailsTheSaveAndLeavesTheOldFile)
{
    struct Case {
        const char* name;
        int& failing_call_error;
        int error;
    } cases[] = {
        {"the old file's list cannot be read", read_list_error, EIO},
        {"the new file refuses a list", give_list_error, EOPNOTSUPP},
    };
    // An empty image too: nothing written is not everything written.
    const std::uint32_t lengths[] = {static_cast<std::uint32_t>(image.size()), 0};
    for (const Case& c : cases) {
        for (std::uint32_t length : lengths) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << length << " bytes");
            TempDir dir;
            if (!has_access_lists(dir.root()))
                GTEST_SKIP() << "the temporary folder's file system keeps no access lists";
            const std::string target = dir.path("game.nes");
            write_whole(target, old_bytes);
            const std::string list = "user::rw-,user:65533:r--,group::---,mask::rw-,other::---";
            set_access_list(target, ACL_TYPE_ACCESS, list);
            c.failing_call_error = c.error;
            const std::int64_t saved = write_whole_file(target, image.data(), length);
            c.failing_call_error = 0;

            EXPECT_EQ(saved, -1);
            EXPECT_EQ(read_whole(target), old_bytes);
            EXPECT_EQ(access_list_of(target), list);
            EXPECT_EQ(names_in(dir.root()), std::vector<std::string>{"game.nes"});
        }
    }
}

TEST(LinuxSaveTest, AFileSystemWithoutAccessListsIsSavedOnAsAnyOther)
{
    Mount drive("none", "ramfs");
    if (!drive.unavailable.empty())
        GTEST_SKIP() << "no ramfs drive: " << drive.unavailable;
    ASSERT_FALSE(has_access_lists(drive.root));
    const std::string replaced = drive.root + "old.nes";
    write_whole(replaced, old_bytes);
    ASSERT_EQ(::chmod(replaced.c_str(), 0640), 0);
    const std::string fresh = drive.root + "new.nes";
    ScopedUmask mask(022);

    EXPECT_EQ(save(replaced), whole_image);
    EXPECT_EQ(save(fresh), whole_image);

    EXPECT_EQ(read_whole(replaced), image);
    EXPECT_EQ(mode_of(replaced), 0640u) << std::oct << mode_of(replaced);
    EXPECT_EQ(mode_of(fresh), 0644u) << std::oct << mode_of(fresh);
    EXPECT_EQ(names_in(drive.root), (std::vector<std::string>{"new.nes", "old.nes"}));
}
