// The image save over the real Linux layer: the user's links, permission
// bits and right to write are what they were before the save.
#include "link/drive_channel.h"
#include "link/os/os.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_os.h"
#include "tests/support/temp_dir.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The unprivileged user that a test running as root saves as.
constexpr uid_t ordinary_id = 65534;

const Bytes old_bytes = {'o', 'l', 'd'};
const Bytes image(0x20010, 0x4E);

std::uint32_t save(const std::string& path)
{
    return write_whole_file(path, image.data(), static_cast<std::uint32_t>(image.size()));
}

mode_t mode_of(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `job` as an ordinary user: as this process when it is one, else in a
// child that gives up root for ordinary_id. What the job returns comes back
// through the exit status.
bool as_ordinary_user(const std::function<bool()>& job)
{
    if (::geteuid() != 0)
        return job();
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(ordinary_id) != 0 || ::setuid(ordinary_id) != 0)
            ::_exit(2);
        ::_exit(job() ? 0 : 1);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not become an ordinary user";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
        }
        ScopedUmask mask(c.umask);
        EXPECT_EQ(save(target), image.size()) << c.name;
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
        ASSERT_EQ(::chown(dir.root().c_str(), ordinary_id, ordinary_id), 0);
        ASSERT_EQ(::chown(target.c_str(), ordinary_id, ordinary_id), 0);
    }

    EXPECT_FALSE(as_ordinary_user([&] { return save(target) != 0; }));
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

    EXPECT_EQ(save(target), image.size());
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

        EXPECT_EQ(save(dir.path("links/game.nes")), image.size()) << c.name;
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

TEST(LinuxSaveTest, ALinkLoopOrALinkToAFolderIsRefused)
{
    TempDir dir;
    fs::create_symlink("second.nes", dir.path("first.nes"));
    fs::create_symlink("first.nes", dir.path("second.nes"));
    fs::create_directory(dir.path("folder"));
    fs::create_symlink("folder", dir.path("to-folder.nes"));

    EXPECT_EQ(save(dir.path("first.nes")), 0u);
    EXPECT_EQ(save(dir.path("to-folder.nes")), 0u);
    EXPECT_EQ(names_in(dir.root()),
              (std::vector<std::string>{"first.nes", "folder", "second.nes", "to-folder.nes"}));
    for (const char* link : {"first.nes", "second.nes", "to-folder.nes"})
        EXPECT_TRUE(fs::is_symlink(dir.path(link))) << link;
    EXPECT_TRUE(fs::is_empty(dir.path("folder")));
}
