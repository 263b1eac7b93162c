/*
 * Checks InstanceLock, the per-user lock that stops two programs from driving the same mouse or
 * settings folder. Each test points XDG_RUNTIME_DIR at a temporary folder, so its locks are kept
 * apart from any others. keyFor turns the virtual/real choice and the folder into a key, and
 * tryAcquire returns a lock that holds until it is destroyed. A refused caller gets the holder
 * described as "pid N (name)". The tests also cover lock files that are planted links, and a
 * fallback runtime folder that belongs to another user.
 */
#include "common/instance_lock.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace torvex {
namespace {

// The lock is taken in the parent. A forked child then tries the same key under another name.
TEST(InstanceLock, OneHolderPerKeyUntilItGoes) {
    const test_support::TempDir runtime("torvex-run");
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    // Built for the real mouse, whose key does not depend on the folder.
    const std::string key = InstanceLock::keyFor(true, "/home/u/.config/torvex");

    auto first = InstanceLock::tryAcquire(key, "torvex");
    ASSERT_TRUE(first.has_value());

    // Another process is refused and told who holds it.
    const pid_t child = ::fork();
    if (child == 0) {
        std::string holder;
        const bool got = InstanceLock::tryAcquire(key, "torvexctl", &holder).has_value();
        // The holder is the parent, so its description must be the parent's pid and the name it
        // locked under.
        const bool named = holder == "pid " + std::to_string(::getppid()) + " (torvex)";
        ::_exit(!got && named ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Destroying the lock releases it, so the same key can be taken again in the same process.
    first.reset();
    EXPECT_TRUE(InstanceLock::tryAcquire(key, "torvexctl").has_value());

    // folderKey normalises the path lexically, so "." parts do not make a different key.
    EXPECT_EQ(InstanceLock::folderKey("/a/b"), InstanceLock::folderKey("/a/./b"));
    EXPECT_NE(InstanceLock::folderKey("/a/b"), InstanceLock::folderKey("/a/c"));
    ::unsetenv("XDG_RUNTIME_DIR");
}

// The real mouse is one per user whatever the settings folder; a virtual mouse is private to its
// process, so programs with their own folders run side by side.
TEST(InstanceLock, TheRealMouseExcludesAcrossFoldersAVirtualOneOnlyWithinAFolder) {
    const test_support::TempDir runtime("torvex-run");
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    const struct {
        bool firstVirtual;
        const char* firstFolder;
        bool secondVirtual;
        const char* secondFolder;
        bool excluded;
    } cases[] = {
        {false, "/home/u/.config/torvex", false, "/tmp/demo", true},
        {false, "/tmp/demo", false, "/tmp/demo", true},
        {true, "/home/u/.config/torvex", true, "/tmp/demo", false},
        {true, "/tmp/demo", true, "/tmp/demo", true},
    };
    for (const auto& c : cases) {
        // first and second are local to the iteration, so both locks are released before the next
        // case takes them.
        auto first =
            InstanceLock::tryAcquire(InstanceLock::keyFor(c.firstVirtual, c.firstFolder), "torvex");
        ASSERT_TRUE(first.has_value());
        std::string holder;
        const auto second = InstanceLock::tryAcquire(
            InstanceLock::keyFor(c.secondVirtual, c.secondFolder), "torvexctl", &holder);
        // Real mice always exclude each other; virtual ones only do so in the same folder.
        EXPECT_EQ(!second.has_value(), c.excluded) << c.firstFolder << " / " << c.secondFolder;
    }

    // The refusal says what is taken: the mouse itself, or a settings folder.
    EXPECT_EQ(InstanceLock::busyMessage(false, "/tmp/demo", "pid 7 (torvex)").find("/tmp/demo"),
              std::string::npos);
    // Only the virtual-mouse message names the folder, because that is what is taken.
    EXPECT_NE(InstanceLock::busyMessage(true, "/tmp/demo", "pid 7 (torvex)").find("/tmp/demo"),
              std::string::npos);
    ::unsetenv("XDG_RUNTIME_DIR");
}

// The lock is written to; a link planted where it goes must not lead the write to another file.
TEST(InstanceLock, ALinkInPlaceOfTheLockFileIsNotFollowed) {
    const test_support::TempDir runtime("torvex-run");
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    const std::filesystem::path victim = runtime.path() / "victim";
    std::ofstream(victim) << "the user's own file\n";
    // A symlink sits where the lock file goes and points at an ordinary file.
    std::filesystem::create_symlink(victim, InstanceLock::lockPath("mouse"));

    std::string holder;
    // Opening the lock through the link is refused, and the reason is returned in the holder
    // string.
    EXPECT_FALSE(InstanceLock::tryAcquire("mouse", "torvex", &holder).has_value());
    EXPECT_NE(holder.find("cannot open"), std::string::npos) << holder;
    // The file behind the link must keep its content unchanged.
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's own file\n");
    ::unsetenv("XDG_RUNTIME_DIR");
}

// Without $XDG_RUNTIME_DIR, a /tmp/torvex-<uid> that another user made is not used.
TEST(InstanceLock, AFallbackFolderOfAnotherUserIsNotUsed) {
    // Only root can create the folder as another user and then become user 65534.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a folder for another user";
    }
    constexpr uid_t nobody = 65534;
    const std::filesystem::path squatted = "/tmp/torvex-" + std::to_string(nobody);
    if (std::filesystem::exists(squatted)) {
        GTEST_SKIP() << squatted << " exists already";
    }
    // Owned by root and writable by all, which is the kind of folder runtimeDir must not accept.
    ASSERT_EQ(::mkdir(squatted.c_str(), 0777), 0); // root's, open to all
    ASSERT_EQ(::chmod(squatted.c_str(), 0777), 0); // past the umask
    const test_support::TempDir home("torvex-home");
    ASSERT_EQ(::chown(home.path().c_str(), nobody, nobody), 0);

    const pid_t child = ::fork();
    if (child == 0) {
        // Group first, because setgid is no longer allowed once the user id is dropped. Exit code
        // 2 marks a failed drop.
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
            ::_exit(2);
        }
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("HOME", home.path().c_str(), 1);
        // With no XDG_RUNTIME_DIR, runtimeDir must choose a folder other than the squatted one.
        const std::filesystem::path dir = runtimeDir();
        struct stat st {};
        // The chosen folder must belong to the child's user and have no group or other permission
        // bits.
        const bool own =
            ::lstat(dir.c_str(), &st) == 0 && st.st_uid == nobody && (st.st_mode & 077) == 0;
        ::_exit(dir != squatted && own ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Removed in the parent, after waitpid, so the child's check has finished.
    std::filesystem::remove_all(squatted);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
} // namespace torvex
