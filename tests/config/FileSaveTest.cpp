// Saving over config.txt: the ways a save takes, what each keeps of the old file, and what a
// failure or a crash leaves.
#include "config/FileSave.h"
#include "config/Errors.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uid_t otherUser = 65534; // nobody
constexpr gid_t otherGroup = 65534; // nogroup

const std::string newContent = "#NNTP\r\nnews.example\r\n\r\n";

void save(const std::string &content)
{
    FileSave file("config.txt");
    file.write(content);
    file.commit();
}

struct stat statOf(const fs::path &path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        throw std::runtime_error("cannot stat " + path.string());
    return st;
}

// Everything in the working directory but the given names.
std::vector<std::string> othersThan(std::initializer_list<std::string> names)
{
    std::vector<std::string> others;
    for (const fs::directory_entry &entry : fs::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (std::find(names.begin(), names.end(), name) == names.end())
            others.push_back(name);
    }
    return others;
}

// The working directory made one that its user may not write to, holding a config.txt that
// the user may write (or none). Under root, whom no permission binds, the test acts as another
// user while it lives.
class ReadOnlyDirectory {
public:
    explicit ReadOnlyDirectory(const std::optional<std::string> &content)
    {
        if (content) {
            TempDir::writeFile("config.txt", *content);
            if (m_asOtherUser && ::chown("config.txt", otherUser, otherGroup) != 0)
                throw std::runtime_error("cannot give config.txt away");
        }
        fs::permissions(".", fs::perms(0555));
        if (m_asOtherUser && (::setegid(otherGroup) != 0 || ::seteuid(otherUser) != 0))
            throw std::runtime_error("cannot act as another user");
    }

    ~ReadOnlyDirectory()
    {
        if (m_asOtherUser && (::seteuid(0) != 0 || ::setegid(0) != 0))
            std::abort(); // the other tests would run without root's rights
        fs::permissions(".", fs::perms(0755));
    }

private:
    const bool m_asOtherUser = ::geteuid() == 0;
};

enum class Way { NewFile, InPlace };

struct SaveCase {
    const char *name;
    // Prepares config.txt; returns why the case cannot be made here, or nothing.
    std::function<std::string()> prepare;
    Way way;
    // What must hold of the old file afterwards, besides the content.
    std::function<void(const struct stat &before)> kept;
};

class SaveWayTest : public testing::TestWithParam<SaveCase> {};

TEST_P(SaveWayTest, ContentArrivesAndTheFileKeepsWhatItHad)
{
    TempDir dir;
    TempDir::writeFile("config.txt", "previous content, longer than the new one, to be cut off at its end");
    if (const std::string reason = GetParam().prepare(); !reason.empty())
        GTEST_SKIP() << reason;
    const struct stat before = statOf("config.txt");

    save(newContent);

    EXPECT_EQ(TempDir::readFile("config.txt"), newContent);
    const struct stat after = statOf("config.txt");
    EXPECT_EQ(after.st_ino == before.st_ino, GetParam().way == Way::InPlace);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    GetParam().kept(before);
    EXPECT_EQ(othersThan({"config.txt", "other-name.txt"}), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SaveWayTest,
    testing::Values(SaveCase{"plain_file",
                             [] {
                                 fs::permissions("config.txt", fs::perms(0640));
                                 return std::string();
                             },
                             Way::NewFile, [](const struct stat &) {}},
                    // A save under sudo must leave the file to its owner, who could not write it again.
                    SaveCase{"another_users_file_saved_by_root",
                             [] {
                                 if (::geteuid() != 0)
                                     return std::string("only root may give a file to another user");
                                 if (::chown("config.txt", otherUser, otherGroup) != 0)
                                     return std::string("cannot give config.txt to another user");
                                 fs::permissions("config.txt", fs::perms(0604));
                                 return std::string();
                             },
                             Way::NewFile, [](const struct stat &) {}},
                    SaveCase{"hard_linked_file",
                             [] {
                                 fs::create_hard_link("config.txt", "other-name.txt");
                                 return std::string();
                             },
                             Way::InPlace,
                             [](const struct stat &) { EXPECT_EQ(TempDir::readFile("other-name.txt"), newContent); }},
                    SaveCase{"file_with_extended_attributes",
                             [] {
                                 if (::setxattr("config.txt", "user.note", "kept", 4, 0) != 0)
                                     return std::string("this file system keeps no extended attributes");
                                 return std::string();
                             },
                             Way::InPlace,
                             [](const struct stat &) {
                                 char value[16] = {};
                                 EXPECT_EQ(::getxattr("config.txt", "user.note", value, sizeof value), 4);
                                 EXPECT_STREQ(value, "kept");
                             }}),
    RowName());

// A user who may write config.txt but not its directory saves it all the same.
TEST(FileSaveTest, ReadOnlyDirectoryIsSavedInPlace)
{
    TempDir dir;
    {
        ReadOnlyDirectory readOnly("previous content, longer than the new one");
        save(newContent);
    }
    EXPECT_EQ(TempDir::readFile("config.txt"), newContent);
    EXPECT_EQ(othersThan({"config.txt"}), std::vector<std::string>());
}

TEST(FileSaveTest, NoFileInAReadOnlyDirectoryIsRefused)
{
    TempDir dir;
    {
        ReadOnlyDirectory readOnly(std::nullopt);
        try {
            save(newContent);
            ADD_FAILURE() << "saved";
        } catch (const IoError &error) {
            EXPECT_EQ(error.code(), 5);
        }
    }
    EXPECT_FALSE(fs::exists("config.txt"));
}

TEST(FileSaveTest, NewFileGetsTheUsualMode)
{
    TempDir dir;
    const mode_t mask = ::umask(022);
    save(newContent);
    ::umask(mask);
    EXPECT_EQ(TempDir::readFile("config.txt"), newContent);
    EXPECT_EQ(statOf("config.txt").st_mode & 07777, mode_t(0644));
    EXPECT_EQ(othersThan({"config.txt"}), std::vector<std::string>());
}

// The file system refuses to let a file grow past 1,000 bytes, as a full disk would, half-way
// through writing over the old content.
TEST(FileSaveTest, InPlaceWriteThatFailsHalfWayPutsTheOldContentBack)
{
    TempDir dir;
    int code = 0;
    {
        ReadOnlyDirectory readOnly("previous");
        FileSizeLimit limit(1000);
        try {
            save(std::string(5000, 'n'));
        } catch (const IoError &error) {
            code = error.code();
        }
    }
    EXPECT_EQ(code, 101);
    EXPECT_EQ(TempDir::readFile("config.txt"), "previous");
}

// A save that dies half-way (here the system ends it at a file size limit) leaves the old file
// whole, the user's own files alone, and a new file whose name says whose it is.
TEST(FileSaveTest, CrashLeavesTheOldFileAndANewFileNamedAsTheProgramsOwn)
{
    TempDir dir;
    TempDir::writeFile("config.txt", "previous");
    TempDir::writeFile("config.txt.bak", "the user's own copy");
    const auto saveThatDies = [] {
        rlimit limit{0, 0};
        setrlimit(RLIMIT_CORE, &limit); // no core file in the directory
        limit = {1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        save(std::string(100000, 'n'));
        std::_Exit(0);
    };
    EXPECT_EXIT(saveThatDies(), testing::KilledBySignal(SIGXFSZ), "");
    EXPECT_EQ(TempDir::readFile("config.txt"), "previous");
    EXPECT_EQ(TempDir::readFile("config.txt.bak"), "the user's own copy");
    const std::vector<std::string> left = othersThan({"config.txt", "config.txt.bak"});
    ASSERT_EQ(left.size(), 1u);
    const std::string prefix = FileSave::newFilePrefix("config.txt");
    EXPECT_EQ(prefix, ".config.txt.vorpa-save-");
    EXPECT_TRUE(left.front().starts_with(prefix)) << left.front();
    EXPECT_EQ(left.front().size(), prefix.size() + 6) << left.front();
}

} // namespace
