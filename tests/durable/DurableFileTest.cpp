// Replacing a file durably: through links, with its owner and mode, the new files that killed
// saves left, and what a failure says and leaves.
#include "durable/DurableFile.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A root run can give a file to these ids with chown; any other run skips the rows that need that.
constexpr uid_t otherUser = 65534; // nobody
constexpr gid_t otherGroup = 65534; // nogroup

// Each replacement writes this, and the setups write other text, so reading it back shows that the
// write reached the file.
const QByteArray newContent = "alt.a: 1-50\n";

// Returns nothing when the replacement succeeds, or the failure text that the tests compare word
// for word.
std::optional<QString> replace(const QString &name, DurableFile::Options options = {})
{
    return replaceFile(name, newContent, options);
}

// The names in a folder, sorted.
std::vector<std::string> namesIn(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorted so that a before-and-after comparison does not depend on the order in which the
    // folder is read.
    std::sort(names.begin(), names.end());
    return names;
}

// Throws rather than returning an empty struct, so a missing file fails the test instead of
// passing as mode 0 and owner 0.
struct stat statOf(const fs::path &path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        throw std::runtime_error("cannot stat " + path.string());
    return st;
}

// A link is written through to its target, which exists or is made; the link stays a link.
struct LinkCase {
    const char *name;
    // Makes "vorpa.newsrc" a link; returns the file it ends at.
    std::function<fs::path()> make;
    // Passed on as the option; the rows cover both Never and WhenNoNewFile.
    DurableFile::InPlace inPlace;
};

class LinkTest : public testing::TestWithParam<LinkCase> {
protected:
    TempDir dir;
};

TEST_P(LinkTest, TargetGetsTheContentAndTheLinkStays)
{
    // Every row puts its target under reader, so the folder must exist before make runs.
    fs::create_directory("reader");
    const fs::path target = GetParam().make();
    // The link text is taken before the replacement so that the check below can show it was not
    // rewritten. For example, an absolute link stays absolute.
    const fs::path link = fs::read_symlink("vorpa.newsrc");
    DurableFile::Options options;
    options.inPlace = GetParam().inPlace;

    EXPECT_EQ(replace(QStringLiteral("vorpa.newsrc"), options), std::nullopt);

    EXPECT_EQ(TempDir::readFile(target), newContent.toStdString());
    ASSERT_TRUE(fs::is_symlink("vorpa.newsrc"));
    EXPECT_EQ(fs::read_symlink("vorpa.newsrc"), link);
    // Save files begin with a dot, as the prefix test shows, so a dot name in either the link's
    // folder or the target's folder is a leftover.
    for (const char *folder : {".", "reader"}) {
        for (const std::string &left : namesIn(folder))
            EXPECT_FALSE(left.starts_with('.')) << left << " left in " << folder;
    }
}

INSTANTIATE_TEST_SUITE_P(Links, LinkTest,
                         testing::Values(LinkCase{"link_to_another_folder",
                                                  [] {
                                                      TempDir::writeFile("reader/newsrc", "alt.a: 1-3\n");
                                                      fs::create_symlink("reader/newsrc", "vorpa.newsrc");
                                                      return fs::path("reader/newsrc");
                                                  },
                                                  DurableFile::InPlace::Never},
                                         LinkCase{"absolute_link_saved_as_config_is",
                                                  [] {
                                                      TempDir::writeFile("reader/newsrc", "alt.a: 1-3\n");
                                                      // The same target, reached by an absolute link text
                                                      // instead of a relative one.
                                                      fs::create_symlink(fs::absolute("reader/newsrc"), "vorpa.newsrc");
                                                      return fs::path("reader/newsrc");
                                                  },
                                                  DurableFile::InPlace::WhenNoNewFile},
                                         LinkCase{"chain_of_links",
                                                  [] {
                                                      TempDir::writeFile("reader/newsrc", "alt.a: 1-3\n");
                                                      // "newsrc" is resolved from the folder of
                                                      // reader/link, so the chain runs vorpa.newsrc to
                                                      // reader/link to reader/newsrc.
                                                      fs::create_symlink("newsrc", "reader/link");
                                                      fs::create_symlink("reader/link", "vorpa.newsrc");
                                                      return fs::path("reader/newsrc");
                                                  },
                                                  DurableFile::InPlace::Never},
                                         LinkCase{"target_not_made_yet",
                                                  [] {
                                                      // A dangling link: the test expects the replacement
                                                      // to create reader/newsrc with the new content.
                                                      fs::create_symlink("reader/newsrc", "vorpa.newsrc");
                                                      return fs::path("reader/newsrc");
                                                  },
                                                  DurableFile::InPlace::Never}),
                         RowName());

// The new file gets the old one's owner, group and mode, less the withheld bits; a file made
// where there was none the options' mode or the umask's.
struct ModeCase {
    const char *name;
    std::optional<mode_t> oldMode; // nothing: no old file
    bool otherOwner; // the old file is another user's (root gives it away)
    DurableFile::Options options;
    // Set only around the replaceFile call.
    mode_t umask;
    mode_t mode; // afterwards
};

class ModeTest : public testing::TestWithParam<ModeCase> {
protected:
    TempDir dir;
};

TEST_P(ModeTest, OwnerGroupAndModeAsTheOldFile)
{
    const ModeCase &row = GetParam();
    if (row.oldMode) {
        TempDir::writeFile("file", "old\n");
        // Because of the short-circuit, chown is tried only as root; a run that is not root, or a
        // chown that fails, skips the row.
        if (row.otherOwner && (::geteuid() != 0 || ::chown("file", otherUser, otherGroup) != 0))
            GTEST_SKIP() << "only root may give a file to another user";
        fs::permissions("file", fs::perms(*row.oldMode));
    }
    // umask returns the mask it replaces, which is restored right after the call so later tests
    // run with the process's own mask.
    const mode_t mask = ::umask(row.umask);
    const std::optional<QString> failure = replace(QStringLiteral("file"), row.options);
    ::umask(mask);

    ASSERT_EQ(failure, std::nullopt);
    EXPECT_EQ(TempDir::readFile("file"), newContent.toStdString());
    const struct stat after = statOf("file");
    // 07777 keeps the permission and special bits and drops the file-type bits of st_mode.
    EXPECT_EQ(after.st_mode & 07777, row.mode);
    EXPECT_EQ(after.st_uid, row.otherOwner ? otherUser : ::geteuid());
    EXPECT_EQ(after.st_gid, row.otherOwner ? otherGroup : ::getegid());
    // Only "file" remains, so no save file is left behind.
    EXPECT_EQ(namesIn("."), std::vector<std::string>{"file"});
}

DurableFile::Options withMode(std::optional<mode_t> newFileMode, mode_t withheld)
{
    DurableFile::Options options;
    options.newFileMode = newFileMode;
    options.withheldMode = withheld;
    return options;
}

// Worked numbers: an old 0664 less withheld 0077 gives 0600. With no old file and umask 027, 0666
// less 027 gives 0640. Another user's 0604 stays 0604 with default options.
INSTANTIATE_TEST_SUITE_P(
    Modes, ModeTest,
    testing::Values(ModeCase{"another_users_file", 0604, true, {}, 022, 0604},
                    ModeCase{"another_users_file_in_place_allowed", 0640, true,
                             DurableFile::Options{std::nullopt, 0, DurableFile::InPlace::WhenNoNewFile}, 022, 0640},
                    ModeCase{"own_file_loses_the_withheld_bits", 0664, false, withMode(0600, 0077), 022, 0600},
                    ModeCase{"new_file_gets_the_options_mode", std::nullopt, false, withMode(0600, 0077), 0, 0600},
                    ModeCase{"new_file_gets_the_umasks_mode", std::nullopt, false, {}, 027, 0640}),
    RowName());

// The new files that saves killed long ago are removed at the next replacement of the same
// file; what may be a save running now, and other names, stay.
struct LeftCase {
    const char *name;
    const char *file;
    // Both the access and modification times are set this many seconds in the past.
    int ageSeconds;
    bool lockedByItsWriter; // a live process holds its lock
    bool removed;
};

class LeftFileTest : public testing::TestWithParam<LeftCase> {
protected:
    TempDir dir;
};

TEST_P(LeftFileTest, OnlyDeadSavesOfTheSameFileAreRemoved)
{
    const LeftCase &row = GetParam();
    TempDir::writeFile("vorpa.newsrc", "alt.a: 1-3\n");
    TempDir::writeFile(row.file, "half a save");
    // The same past time is used for access and modification; flag 0 follows links, but row.file
    // is a regular file.
    const timespec times[2] = {{::time(nullptr) - row.ageSeconds, 0}, {::time(nullptr) - row.ageSeconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, row.file, times, 0), 0);
    // A lock of its own open file, as the writer's is: another open file's lock conflicts with
    // it as another process's would.
    const int writer = ::open(row.file, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    if (row.lockedByItsWriter) {
        // LOCK_NB makes the test fail at once instead of hanging if the lock cannot be taken.
        ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);
    }

    // The lock is held through the replacement; closing the descriptor afterwards releases it.
    EXPECT_EQ(replace(QStringLiteral("vorpa.newsrc")), std::nullopt);
    ::close(writer);

    EXPECT_EQ(TempDir::readFile("vorpa.newsrc"), newContent.toStdString());
    EXPECT_EQ(fs::exists(row.file), !row.removed);
}

// A 2-second-old save stays and a 3600-second-old one goes, so the age cutoff lies between those
// two. The last two rows differ from the pattern in their file part or by a trailing suffix.
INSTANTIATE_TEST_SUITE_P(
    Left, LeftFileTest,
    testing::Values(LeftCase{"killed_save", ".vorpa.newsrc.vorpa-save-Ab12Cd", 3600, false, true},
                    LeftCase{"save_begun_a_moment_ago", ".vorpa.newsrc.vorpa-save-Ab12Cd", 2, false, false},
                    LeftCase{"slow_save_of_a_live_process", ".vorpa.newsrc.vorpa-save-Ab12Cd", 3600, true, false},
                    LeftCase{"another_files_save", ".config.txt.vorpa-save-Ab12Cd", 3600, false, false},
                    LeftCase{"name_longer_than_the_pattern", ".vorpa.newsrc.vorpa-save-Ab12Cd.bak", 3600, false,
                             false}),
    RowName());

TEST(LeftFileTest, PrefixIsTheProgramsOwn)
{
    // Only the file name counts: "data/vorpa.newsrc" gives the dotted name with the save suffix,
    // with no folder.
    EXPECT_EQ(DurableFile::newFilePrefix("data/vorpa.newsrc"), ".vorpa.newsrc.vorpa-save-");
}

// A failure says why in words that name the file, and leaves the old file and nothing else.
struct FailureCase {
    const char *name;
    // Spoils "file"; returns why the case cannot be made here, or nothing.
    std::function<std::string()> spoil;
    // Runs after the replacement and undoes what spoil did, so the file can be changed or removed
    // afterwards.
    std::function<void()> undo;
    qsizetype contentBytes; // over 100 fills the disk
    QString text;
};

class FailureTest : public testing::TestWithParam<FailureCase> {
protected:
    TempDir dir;
};

TEST_P(FailureTest, SaysWhyAndKeepsTheOldFile)
{
    const FailureCase &row = GetParam();
    TempDir::writeFile("file", "old\n");
    // An empty reason means the case was made; anything else is shown as the reason for skipping.
    if (const std::string cannot = row.spoil(); !cannot.empty())
        GTEST_SKIP() << cannot;
    // Taken after spoil, so the later comparison is against the spoiled folder. For example, in
    // the folder case "file" is a folder.
    const std::vector<std::string> before = namesIn(".");
    std::optional<QString> failure;
    {
        // The limit lives only inside the braces, so it is lifted before undo and before the
        // checks read files.
        const FileSizeLimit disk(100);
        failure = replaceFile(QStringLiteral("file"), QByteArray(row.contentBytes, 'n'));
    }
    row.undo();

    EXPECT_EQ(failure, std::optional<QString>(row.text));
    EXPECT_EQ(namesIn("."), before);
    // In the folder case "file" is not a regular file, so its content is read only when it is one.
    if (fs::is_regular_file("file")) {
        EXPECT_EQ(TempDir::readFile("file"), "old\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailureTest,
    testing::Values(FailureCase{"full_disk", [] { return std::string(); }, [] {}, 5000,
                                QStringLiteral("cannot write file: File too large")},
                    FailureCase{"read_only_file",
                                [] {
                                    // Mode 0444 leaves the file without a write bit for anyone.
                                    fs::permissions("file", fs::perms(0444));
                                    return std::string();
                                },
                                [] {}, 10, QStringLiteral("cannot write file: it is read-only")},
                    FailureCase{"folder_in_its_place",
                                [] {
                                    fs::remove("file");
                                    fs::create_directory("file");
                                    return std::string();
                                },
                                [] {}, 10, QStringLiteral("cannot write file: it is not a regular file")},
                    // Root is bound by the immutable flag (chattr +i), which ext4 and most others know.
                    FailureCase{"immutable_file",
                                [] {
                                    // chattr fails on a file system without the flag, and the row
                                    // then skips. The undo ignores chattr's result.
                                    return std::system("chattr +i file 2>/dev/null") == 0
                                               ? std::string()
                                               : "the file system has no immutable flag";
                                },
                                [] { [[maybe_unused]] const int ignored = std::system("chattr -i file 2>/dev/null"); },
                                10, QStringLiteral("cannot put the new file in place: Operation not permitted")}),
    RowName());

} // namespace
