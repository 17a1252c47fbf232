/*
 * Checks the atomic single-file write, the staged set of writes, and the back-end writers that go
 * through them. back_end_writers wraps five writers (whole file, project save, binary export, HTML
 * report, clustering log) as FileWriter values and hands each one to the shared situation check.
 * Each FileWriter holds a name, a function listing the files it produces under a folder, and a
 * function that writes given bytes there. The remaining tests each set up one awkward target, such
 * as a umask, a dangling or looping link, a pipe, a sticky folder, extended attributes or a bind
 * mount. They then check both the returned error text and that nothing else on disk changed.
 */
#include "common/file_write.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app/dialog_commands.h"
#include "engine/clustering_log.h"
#include "export/binary_export.h"
#include "export/html_report.h"
#include "support/file_identity_cases.h"
#include "support/scripted_shell.h"
#include "support/test_pictures.h"

namespace ombrilane {
namespace {

namespace fs = std::filesystem;
using testing::FileWriter;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;
using Bytes = std::vector<std::uint8_t>;

// Copies the bytes one for one into a string, so the writers that take text get the same content
// the checks compare against.
std::string text_of(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// Counts every entry in the folder, hidden ones included; tests compare the count with the entries
// they made themselves, so an extra entry means a temporary file was left behind.
std::size_t entries_in(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// TMPDIR names `folder` while this lives.
class TmpdirIs {
public:
    // Remembers the previous value only when TMPDIR was set, then overwrites it for as long as
    // this object lives.
    explicit TmpdirIs(const fs::path& folder) {
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    // Puts the remembered value back, or unsets the variable when there was none, so later tests
    // see the environment they started with.
    ~TmpdirIs() {
        if (old_) ::setenv("TMPDIR", old_->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }

private:
    // Empty when TMPDIR was unset at construction.
    std::optional<std::string> old_;
};

// Turns the optional error text of write_file_atomically into the Result shape every writer
// function returns: the text on failure, otherwise the bytes that were asked for.
Result<Bytes> written_or_error(const std::optional<std::string>& error, const Bytes& bytes) {
    if (error) return failure(*error);
    return bytes;
}

std::vector<FileWriter> back_end_writers() {
    return {
        {"the whole-file write",
         [](const fs::path& dir) { return std::vector<fs::path>{dir / "file.bin"}; },
         [](const fs::path& dir, const Bytes& wanted) {
             return written_or_error(write_file_atomically(dir / "file.bin", wanted), wanted);
         }},
        {"the project save",
         [](const fs::path& dir) { return std::vector<fs::path>{dir / "p.tsn"}; },
         [](const fs::path& dir, const Bytes& wanted) -> Result<Bytes> {
             testing::ScriptedShell shell;
             // The single scripted answer supplies p.tsn as the chosen path, so save_project
             // writes there.
             shell.answers = {(dir / "p.tsn").string()};
             const auto saved = save_project(shell, text_of(wanted), std::nullopt);
             if (!saved) return failure(saved.error());
             return wanted;
         }},
        {"the binary export",
         [](const fs::path& dir) {
             return std::vector<fs::path>{dir / "level1" / "level1.bat", dir / "level1" / "level1.tiles",
                                          dir / "level1" / "level1.pal"};
         },
         [](const fs::path& dir, const Bytes& wanted) -> Result<Bytes> {
             // The base path level1.bin becomes the folder level1 listed above; the checked bytes
             // go in as the BAT data, while the tiles and palettes get one fixed byte each.
             const auto saved = save_binaries_to_disk({(dir / "level1.bin").string(), wanted, {1}, {2}});
             if (!saved) return failure(saved.error());
             return wanted;
         }},
        {"the report",
         [](const fs::path& dir) {
             // The base rapport becomes the folder rapport with a picture and a page; the checked
             // bytes are the picture's.
             return std::vector<fs::path>{dir / "rapport" / "rapport.png", dir / "rapport" / "rapport.html"};
         },
         [](const fs::path& dir, const Bytes& wanted) -> Result<Bytes> {
             HtmlReportRequest request;
             request.base_path = (dir / "rapport").string();
             request.image_data = wanted;
             const auto saved = save_html_report(request);
             if (!saved) return failure(saved.error());
             return wanted;
         }},
        {"the clustering log",
         [](const fs::path& dir) { return std::vector<fs::path>{dir / "ombrilane_clustering.log"}; },
         [](const fs::path& dir, const Bytes& wanted) -> Result<Bytes> {
             // Points TMPDIR at the test folder for the duration of the write, which is where the
             // listed log path lies.
             TmpdirIs redirect(dir);
             write_clustering_log(text_of(wanted));  // failures are only shown on standard error
             // No result comes back to check, so success is always reported and only the file's
             // content can show a failure.
             return wanted;
         }},
    };
}

TEST(FileIdentity, EveryBackEndWriterWritesIntoTheUsersFile) {
    // Runs the shared set of disk situations once for each writer.
    for (const FileWriter& writer : back_end_writers()) testing::check_writer_in_every_situation(writer);
}

TEST(FileWrite, NewFilesTakeTheUmaskAndADanglingLinkGetsItsFile) {
    TempDir dir;
    // With umask 027 a new file gets 0666 minus 0027, that is 0640; the old mask is restored
    // before any assertion can end the test early.
    const mode_t old_mask = ::umask(027);
    const auto error = write_file_atomically(dir / "new.txt", std::string_view("abc"));
    ::umask(old_mask);
    ASSERT_FALSE(error) << *error;
    EXPECT_EQ(testing::stat_of(dir / "new.txt").st_mode & 07777, 0640u);
    EXPECT_EQ(testing::read_text(dir / "new.txt"), "abc");

    fs::create_directories(dir / "sub");
    // The link is relative and its target does not exist yet, so the write has to create
    // sub/behind.txt through it and leave the link itself in place.
    fs::create_symlink("sub/behind.txt", dir / "link.txt");
    ASSERT_FALSE(write_file_atomically(dir / "link.txt", std::string_view("xyz")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link.txt")));
    EXPECT_EQ(testing::read_text(dir / "sub" / "behind.txt"), "xyz");
    // The three entries are new.txt, sub and link.txt.
    EXPECT_EQ(entries_in(dir.path()), 3u) << "no temporary left";
}

TEST(FileWrite, LoopsFoldersPipesAndReadOnlyFilesAreRefusedAndLeftAsTheyWere) {
    TempDir dir;
    // a and b point at each other, so resolving either one never ends.
    fs::create_symlink("b", dir / "a");
    fs::create_symlink("a", dir / "b");
    fs::create_directories(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    write_bytes(dir / "read-only", Bytes{'o', 'l', 'd'});
    ASSERT_EQ(::chmod((dir / "read-only").c_str(), 0444), 0);

    const std::pair<const char*, const char*> cases[] = {
        {"a", "Too many levels of symbolic links"},
        {"folder", "Is a directory"},
        // Renaming over a pipe or a device would put a plain file in its place.
        {"pipe", "Not a regular file"},
        // The super-user may write anything, but a file without write bits stays read-only.
        {"read-only", "Permission denied"},
    };
    // Each refused write must return exactly the system's error text for its case.
    for (const auto& [name, text] : cases) {
        const auto error = write_file_atomically(dir / name, std::string_view("new"));
        ASSERT_TRUE(error) << name;
        EXPECT_EQ(*error, text) << name;
    }
    // The system would stop the name at the NUL and write "kept" instead.
    write_bytes(dir / "kept", Bytes{'o', 'l', 'd'});
    // The string constructor with an explicit length of 9 keeps the NUL; building the name from
    // the bare literal would cut it at the NUL.
    const auto nul = write_file_atomically(dir / std::string("kept\0.bin", 9), std::string_view("new"));
    ASSERT_TRUE(nul);
    EXPECT_EQ(*nul, "Invalid path: the path holds a NUL byte");
    // None of the targets changed kind or content after the refusals.
    EXPECT_EQ(testing::read_text(dir / "kept"), "old");
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_EQ(testing::read_text(dir / "read-only"), "old");
    // The six entries are a, b, folder, pipe, read-only and kept, all made by the test.
    EXPECT_EQ(entries_in(dir.path()), 6u) << "no temporary left";
}

TEST(FileWrite, InASharedStickyFolderOnlyTrustedEntriesAreWritten) {
    // lchown and chown to another user need root; without it the test is skipped rather than
    // failed.
    if (::geteuid() != 0) GTEST_SKIP() << "planting another user's link needs the super-user";
    TempDir dir;
    const fs::path shared = dir / "shared";
    fs::create_directories(shared);
    // 01777 makes the folder writable by everyone and sets the sticky bit, as on a shared
    // temporary folder.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    write_bytes(dir / "victim", Bytes{'k', 'e', 'e', 'p'});
    // Someone else's link pointing at a file of theirs choosing, and someone else's file.
    fs::create_symlink(dir / "victim", shared / "planted link");
    // lchown changes the owner of the link itself, not of its target.
    ASSERT_EQ(::lchown((shared / "planted link").c_str(), testing::kOtherUser, testing::kOtherGroup), 0);
    write_bytes(shared / "planted file", Bytes{'t', 'h', 'e', 'i', 'r', 's'});
    ASSERT_EQ(::chown((shared / "planted file").c_str(), testing::kOtherUser, testing::kOtherGroup), 0);
    // Our own link there is followed as anywhere else.
    fs::create_symlink(dir / "ours", shared / "own link");

    // Entries owned by another user inside the sticky folder are refused with Permission denied,
    // whether link or plain file, and neither the link's target nor the file is touched.
    for (const char* name : {"planted link", "planted file"}) {
        const auto error = write_file_atomically(shared / name, std::string_view("log"));
        ASSERT_TRUE(error) << name;
        EXPECT_EQ(*error, "Permission denied") << name;
    }
    EXPECT_EQ(testing::read_text(dir / "victim"), "keep");
    EXPECT_EQ(testing::read_text(shared / "planted file"), "theirs");
    // Our own link is dangling, so this write creates dir/ours through it.
    ASSERT_FALSE(write_file_atomically(shared / "own link", std::string_view("log")));
    EXPECT_EQ(testing::read_text(dir / "ours"), "log");
}

TEST(FileWrite, ExtendedAttributesStay) {
    TempDir dir;
    const fs::path file = dir / "tagged";
    write_bytes(file, Bytes{'o', 'l', 'd'});
    const std::string value = "kept";
    if (::setxattr(file.c_str(), "user.note", value.data(), value.size(), 0) != 0)
        GTEST_SKIP() << "no user attributes on this file system: " << std::strerror(errno);
    // The inode before the write lets the test tell a rename from a write in place.
    const ino_t inode = testing::stat_of(file).st_ino;

    ASSERT_FALSE(write_file_atomically(file, std::string_view("new")));
    // A new inode means the file was replaced, so the attribute checked below is there only if the
    // write carried it over.
    EXPECT_NE(testing::stat_of(file).st_ino, inode) << "replaced by a rename";
    // Sixteen bytes leave room for the four-byte value; getxattr returns the length it copied.
    char got[16] = {};
    const ssize_t size = ::getxattr(file.c_str(), "user.note", got, sizeof got);
    ASSERT_EQ(size, static_cast<ssize_t>(value.size()));
    EXPECT_EQ(std::string(got, static_cast<std::size_t>(size)), value);
    EXPECT_EQ(testing::read_text(file), "new");
}

TEST(FileWrite, AFileMountedOverAnotherIsWrittenInPlace) {
    TempDir dir;
    write_bytes(dir / "source", Bytes{'o', 'l', 'd'});
    write_bytes(dir / "mounted", Bytes{'h', 'i', 'd', 'd', 'e', 'n'});
    // Binding source onto mounted makes that name show source's content; a mount point cannot be
    // renamed over, so the write has to go into the file in place.
    if (::mount((dir / "source").c_str(), (dir / "mounted").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "bind mounts need the super-user: " << std::strerror(errno);
    const auto error = write_file_atomically(dir / "mounted", std::string_view("new"));
    // The content is read while still mounted, and the mount is detached before any assertion, so
    // a failure never leaves the bind mount behind.
    const std::string seen = testing::read_text(dir / "mounted");
    ::umount2((dir / "mounted").c_str(), MNT_DETACH);
    ASSERT_FALSE(error) << *error;
    EXPECT_EQ(seen, "new");
    // After unmounting, the new text is found in source, the bound file, and mounted shows its own
    // hidden content again.
    EXPECT_EQ(testing::read_text(dir / "source"), "new");
    EXPECT_EQ(testing::read_text(dir / "mounted"), "hidden");
}

TEST(FileSetWrite, NothingIsPutInPlaceUntilEveryFileIsWritten) {
    TempDir dir;
    write_bytes(dir / "first", Bytes{'1'});
    fs::create_directories(dir / "second");  // a folder: its file can never be written
    const Bytes first{'n', 'e', 'w'};
    const Bytes second{'x'};
    {
        // Leaving this block destroys the set without a commit, which must discard the staged copy
        // of first.
        FileSetWrite set;
        // Staging writes the content aside; the target keeps its old text until commit.
        ASSERT_FALSE(set.stage(dir / "first", first));
        EXPECT_EQ(testing::read_text(dir / "first"), "1") << "staged, not yet in place";
        const auto error = set.stage(dir / "second", second);
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, "Is a directory");
    }
    EXPECT_EQ(testing::read_text(dir / "first"), "1");
    // Only first and second remain.
    EXPECT_EQ(entries_in(dir.path()), 2u) << "the staged temporary is gone";

    write_bytes(dir / "linked", Bytes{'o', 'l', 'd'});
    // With two names for one file, replacing linked by a rename would leave other name holding the
    // old content.
    fs::create_hard_link(dir / "linked", dir / "other name");
    FileSetWrite set;
    ASSERT_FALSE(set.stage(dir / "first", first));
    ASSERT_FALSE(set.stage(dir / "linked", second));  // written in place, at commit
    // Staging the hard-linked file does not reach it yet.
    EXPECT_EQ(testing::read_text(dir / "other name"), "old");
    ASSERT_FALSE(set.commit());
    EXPECT_EQ(read_bytes(dir / "first"), first);
    EXPECT_EQ(read_bytes(dir / "other name"), second);
    // The four entries are first, second, linked and other name; no staged temporary remains after
    // the commit.
    EXPECT_EQ(entries_in(dir.path()), 4u);
}

}  // namespace
}  // namespace ombrilane
