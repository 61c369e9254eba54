// The Debian package made from this build by cpack, unpacked with dpkg-deb -x into a root of
// its own and run from there, as after "apt install ./vorpa_*.deb" but without installing it:
// a file the package lacks, a library it does not declare or a path of the build tree in it
// fails here. And an installation by cmake --install into a prefix of the test's own.

#include "tests/engine/EngineRun.h"
#include "tests/support/AiosmtpdServer.h"
#include "tests/support/Command.h"
#include "tests/support/InnServer.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>

using testing::IsEmpty;
namespace fs = std::filesystem;

namespace {

std::string run(const QString &program, const QStringList &arguments)
{
    const CommandResult result = runCommand(program, arguments);
    if (result.exitCode != 0)
        throw std::runtime_error(program.toStdString() + " failed: " + result.err + result.out);
    return result.out;
}

QString text(const fs::path &path)
{
    return QString::fromStdString(path.string());
}

// The value of the first "Key=value" line of a desktop entry or a systemd unit.
std::string keyValue(const fs::path &file, const std::string &key)
{
    const QRegularExpression line(QString::fromStdString("(?:^|\\n)" + key + "=(.*)"));
    const QRegularExpressionMatch match = line.match(QString::fromStdString(TempDir::readFile(file)));
    return match.hasMatch() ? match.captured(1).toStdString() : std::string();
}

std::vector<fs::path> filesUnder(const fs::path &directory)
{
    std::vector<fs::path> files;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(directory)) {
        if (entry.is_regular_file())
            files.push_back(entry.path());
    }
    return files;
}

bool isElf(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    char magic[4] = {};
    in.read(magic, sizeof magic);
    return in && magic[0] == '\x7f' && std::string_view(magic + 1, 3) == "ELF";
}

bool isExecutable(const fs::path &file)
{
    return fs::is_regular_file(file) && (fs::status(file).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

// The package, built by cpack and unpacked once for all the tests of this program.
class Package {
public:
    static const Package &get()
    {
        static const Package package;
        return package;
    }

    const fs::path &deb() const { return m_deb; }
    // Where the package was made: no file in it may name this folder.
    fs::path staging() const { return fs::path(m_directory.path().toStdString()) / "cpack"; }
    // The unpacked package; its files are under usr/ there.
    const fs::path &root() const { return m_root; }
    fs::path usr() const { return m_root / "usr"; }
    // A field of the package's control file.
    std::string field(const char *name) const { return run("dpkg-deb", {"--field", text(m_deb), name}); }

private:
    Package()
    {
        if (!m_directory.isValid())
            throw std::runtime_error("cannot make a temporary folder");
        run(VORPA_CPACK, {"-G", "DEB", "--config", VORPA_CPACK_CONFIG, "-B", text(staging())});
        for (const fs::directory_entry &entry : fs::directory_iterator(staging())) {
            if (entry.path().extension() == ".deb")
                m_deb = entry.path();
        }
        if (m_deb.empty())
            throw std::runtime_error("cpack made no .deb in " + staging().string());
        m_root = fs::path(m_directory.path().toStdString()) / "root";
        run("dpkg-deb", {"-x", text(m_deb), text(m_root)});
    }

    QTemporaryDir m_directory;
    fs::path m_deb;
    fs::path m_root;
};

TEST(PackageTest, IsNamedAsAptInstallsItFromAFile)
{
    EXPECT_THAT(Package::get().deb().filename().string(), testing::MatchesRegex("vorpa_[^_]+_[a-z0-9]+\\.deb"));
}

TEST(PackageTest, HoldsNoPathOfTheSourcesTheBuildOrTheStaging)
{
    const Package &package = Package::get();
    std::vector<std::string> naming;
    for (const fs::path &file : filesUnder(package.root())) {
        const std::string bytes = TempDir::readFile(file);
        for (const std::string &path :
             {std::string(VORPA_SOURCE_DIR), std::string(VORPA_BUILD_DIR), package.staging().string()}) {
            if (bytes.find(path) != std::string::npos)
                naming.push_back(fs::relative(file, package.root()).string() + " names " + path);
        }
    }
    EXPECT_THAT(naming, IsEmpty());
}

// Every library a program or module of the package needs is its own, or comes from a package
// that it depends on; so are the files the programs load at run time, which no file of the
// package names as NEEDED: OpenSSL, which the mail component loads for a TLS send, libsecret,
// which QtKeychain loads to reach the Secret Service, and Qt's X11 platform plugin, without
// which the setup window opens on no X display.
TEST(PackageTest, DependsOnThePackageOfEveryLibraryItLoads)
{
    const Package &package = Package::get();
    std::set<std::string> depends;
    for (const QString &alternative :
         QString::fromStdString(package.field("Depends")).split(QRegularExpression("[,|]"), Qt::SkipEmptyParts))
        depends.insert(alternative.trimmed().section(' ', 0, 0).section(':', 0, 0).toStdString());

    // Whether a package that holds a file of this name (a dpkg-query pattern) is depended on:
    // "libqt6core6:amd64: /usr/lib/x86_64-linux-gnu/libQt6Core.so.6", one line per file.
    const auto isDeclared = [&depends](const QString &pattern) {
        const CommandResult owners = runCommand("dpkg-query", {"--search", pattern});
        for (const QString &line : QString::fromStdString(owners.out).split('\n', Qt::SkipEmptyParts)) {
            for (const QString &owner : line.section(": ", 0, 0).split(", ")) {
                if (depends.count(owner.section(':', 0, 0).toStdString()))
                    return true;
            }
        }
        return false;
    };

    std::set<std::string> ownFiles;
    std::vector<fs::path> objects;
    for (const fs::path &file : filesUnder(package.root())) {
        ownFiles.insert(file.filename().string());
        if (isElf(file))
            objects.push_back(file);
    }
    ASSERT_THAT(objects, testing::Not(IsEmpty()));

    const QRegularExpression neededLine(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
    std::vector<std::string> undeclared;
    for (const fs::path &object : objects) {
        for (const QRegularExpressionMatch &needed :
             neededLine.globalMatch(QString::fromStdString(run("readelf", {"--dynamic", "--wide", text(object)})))) {
            const QString library = needed.captured(1);
            if (!ownFiles.count(library.toStdString()) && !isDeclared("*/" + library))
                undeclared.push_back(object.filename().string() + " needs " + library.toStdString());
        }
    }
    for (const char *loaded : {"libssl.so.3", "libsecret-1.so.0", "qt6/plugins/platforms/libqxcb.so"}) {
        if (!isDeclared(QString::fromLatin1("*/") + loaded))
            undeclared.push_back(std::string("the programs load ") + loaded);
    }
    EXPECT_THAT(undeclared, IsEmpty()) << "Depends: " << package.field("Depends");
}

// Lintian of the release the package is made on finds nothing to say at its default level: no
// error and no warning (a private library needs no ldconfig call, for one).
TEST(PackageTest, LintianFindsNothing)
{
    const CommandResult lintian = runCommand("lintian", {"--tag-display-limit", "0", text(Package::get().deb())});
    ASSERT_NE(lintian.exitCode, -1) << lintian.err;
    EXPECT_THAT(lintian.out, IsEmpty());
}

TEST(PackageTest, SendmailShowsItsHelp)
{
    const CommandResult help = runCommand(text(Package::get().usr() / "bin/vorpa-sendmail"), {"--help"});
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_THAT(help.out, testing::StartsWith("Usage: vorpa-sendmail "));
}

// Sending loads the sockets module, which the program finds only through the package's own
// folders.
TEST(PackageTest, SendmailSendsThroughTheInstalledSocketsModule)
{
    AiosmtpdServer server;
    TempDir dir;
    TempDir::writeFile("letter.txt", "Sent from the unpacked package.\r\n");
    const CommandResult send = runCommand(text(Package::get().usr() / "bin/vorpa-sendmail"),
                                          {"--server", "127.0.0.1", "--port", QString::number(server.port()), "--from",
                                           "ann@example.org", "--to", "bob@example.org", "--subject",
                                           "From the package", "--text", "letter.txt"});
    EXPECT_EQ(send.exitCode, 0) << send.err;
    const std::vector<fs::path> messages = server.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_THAT(parseMessage(messages[0]).body, testing::HasSubstr("Sent from the unpacked package."));
}

// The engine reads config.txt of its working directory and scans a real news server.
TEST(PackageTest, FilterMakesADryRunPassAgainstANewsServer)
{
    const std::string group = "vorpa.test.package";
    InnServer inn({group});
    inn.post(makeArticle(
        {{"From", "Ann Example <ann@example.test>"}, {"Newsgroups", group}, {"Subject", "a match from the package"}},
        "The body.\n"));
    TempDir dir;
    EngineConfig settings;
    settings.nntp = "127.0.0.1:" + std::to_string(inn.port());
    settings.smtp = "127.0.0.1:" + std::to_string(closedPort());
    settings.generalTerms = {"match"};
    settings.groups = {{group, {}}};
    settings.write();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", text(dir.path()));
    const CommandResult pass = runCommand(text(Package::get().usr() / "bin/vorpa-filter"), {"--once", "--dry-run"},
                                          environment);
    EXPECT_EQ(pass.exitCode, 0) << pass.err;
    EXPECT_THAT(pass.out, testing::HasSubstr("would mail article 1 of " + group + " \"a match from the package\""));
}

TEST(PackageTest, UserServiceStartsThePackagedEngine)
{
    const fs::path root = Package::get().root();
    const std::string program = keyValue(root / "usr/share/systemd/user/vorpa-filter.service", "ExecStart");
    EXPECT_EQ(program, "/usr/bin/vorpa-filter");
    EXPECT_TRUE(isExecutable(root / fs::path(program).relative_path()));
}

TEST(PackageTest, EveryProgramHasAManualPageThatFormatsWithoutWarnings)
{
    const Package &package = Package::get();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", "C.UTF-8");
    environment.insert("MANWIDTH", "80");
    std::vector<std::string> programs;
    for (const fs::directory_entry &program : fs::directory_iterator(package.usr() / "bin")) {
        const std::string name = program.path().filename().string();
        programs.push_back(name);
        const fs::path page = package.usr() / "share/man/man1" / (name + ".1.gz");
        ASSERT_TRUE(fs::is_regular_file(page)) << name << " has no page";
        const CommandResult man = runCommand("man", {"--warnings", "--local-file", text(page)}, environment);
        EXPECT_EQ(man.exitCode, 0) << name;
        EXPECT_THAT(man.err, IsEmpty()) << name;
        EXPECT_THAT(man.out, testing::HasSubstr(name)) << name;
    }
    EXPECT_THAT(programs, testing::IsSupersetOf({"vorpa", "vorpa-setup", "vorpa-sendmail", "vorpa-filter"}));
}

TEST(PackageTest, MenuEntryStartsAnInstalledProgramWithAnInstalledIcon)
{
    const fs::path usr = Package::get().usr();
    const fs::path entry = usr / "share/applications/vorpa.desktop";
    ASSERT_TRUE(fs::is_regular_file(entry));
    EXPECT_EQ(keyValue(entry, "Name"), "VORPA news filter");
    EXPECT_TRUE(isExecutable(usr / "bin" / keyValue(entry, "Exec"))) << keyValue(entry, "Exec");
    EXPECT_TRUE(fs::is_regular_file(usr / "share/icons/hicolor/scalable/apps" / (keyValue(entry, "Icon") + ".svg")))
        << keyValue(entry, "Icon");
}

TEST(PackageTest, AppStreamDataNamesTheInstalledMenuEntryAndPrograms)
{
    const fs::path usr = Package::get().usr();
    std::vector<fs::path> metainfo;
    for (const fs::directory_entry &file : fs::directory_iterator(usr / "share/metainfo"))
        metainfo.push_back(file.path());
    ASSERT_EQ(metainfo.size(), 1u);
    const std::string data = TempDir::readFile(metainfo[0]);
    const QRegularExpression launchable(R"(<launchable type="desktop-id">([^<]+)</launchable>)");
    const QRegularExpressionMatch desktop = launchable.match(QString::fromStdString(data));
    ASSERT_TRUE(desktop.hasMatch());
    EXPECT_TRUE(fs::is_regular_file(usr / "share/applications" / desktop.captured(1).toStdString()));
    int binaries = 0;
    for (const QRegularExpressionMatch &binary :
         QRegularExpression("<binary>([^<]+)</binary>").globalMatch(QString::fromStdString(data))) {
        ++binaries;
        EXPECT_TRUE(isExecutable(usr / "bin" / binary.captured(1).toStdString())) << binary.captured(1).toStdString();
    }
    EXPECT_GT(binaries, 0);
}

TEST(PackageTest, ReadmesLinksToTheDocumentationResolve)
{
    const fs::path doc = Package::get().usr() / "share/doc/vorpa";
    const QRegularExpression link(R"(\]\((docs/[^)#]+)\))");
    int links = 0;
    for (const QRegularExpressionMatch &match :
         link.globalMatch(QString::fromStdString(TempDir::readFile(doc / "README.md")))) {
        ++links;
        EXPECT_TRUE(fs::is_regular_file(doc / match.captured(1).toStdString())) << match.captured(1).toStdString();
    }
    EXPECT_GT(links, 0);
}

// cmake --install into a prefix of the test's own, then moved as a whole: the programs run from
// the new place, no user unit names the prefix, and systemd accepts the units there (it checks
// that each service's program is executable), so the services start the engine of the moved
// installation.
TEST(PrefixInstallTest, MovedInstallationRunsAndItsUnitsStartItsEngine)
{
    QTemporaryDir top;
    QTemporaryDir runtime;
    ASSERT_TRUE(top.isValid() && runtime.isValid());
    const fs::path installed = top.path().toStdString() + "/installed";
    const fs::path moved = top.path().toStdString() + "/moved";
    run(VORPA_CMAKE, {"--install", VORPA_BUILD_DIR, "--prefix", text(installed)});
    fs::rename(installed, moved);

    const CommandResult help = runCommand(text(moved / "bin/vorpa-sendmail"), {"--help"});
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_THAT(help.out, testing::StartsWith("Usage: vorpa-sendmail "));

    const fs::path units = moved / "share/systemd/user";
    for (const char *unit : {"vorpa-filter.service", "vorpa-filter-pass.service"}) {
        EXPECT_THAT(keyValue(units / unit, "ExecStart"), testing::Not(testing::HasSubstr(installed.string()))) << unit;
        EXPECT_EQ(keyValue(units / unit, "WorkingDirectory"), "%h/.local/share/vorpa") << unit;
    }
    EXPECT_THAT(keyValue(units / "vorpa-filter-pass.service", "ExecStart"), testing::EndsWith("/vorpa-filter --once"));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    for (const char *unit : {"vorpa-filter.service", "vorpa-filter-pass.service", "vorpa-filter-pass.timer"}) {
        const CommandResult verify = runCommand("systemd-analyze", {"verify", "--user", "--man=no", text(units / unit)},
                                                environment);
        EXPECT_EQ(verify.exitCode, 0) << unit;
        EXPECT_THAT(verify.out + verify.err, IsEmpty()) << unit;
    }
}

// The launcher "vorpa" starts the setup window in the user's data folder. The setup program
// replaces the launcher in its process, so the test sees which program runs where in /proc.
struct LauncherRow {
    const char *name;
    const char *dataHome; // XDG_DATA_HOME relative to the test's home, or null for unset
    const char *folder; // where the window must run, relative to the test's home
};

class LauncherTest : public testing::TestWithParam<LauncherRow> {};

TEST_P(LauncherTest, StartsTheSetupWindowInTheDataFolder)
{
    const fs::path usr = Package::get().usr();
    TempDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", text(home.path()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("XDG_DATA_HOME");
    if (GetParam().dataHome)
        environment.insert("XDG_DATA_HOME", GetParam().dataHome[0] == '/'
                                                ? text(home.path() / (GetParam().dataHome + 1))
                                                : QString::fromLatin1(GetParam().dataHome));
    QProcess launcher;
    launcher.setProcessEnvironment(environment);
    launcher.start(text(usr / "bin/vorpa"), {});
    ASSERT_TRUE(launcher.waitForStarted(10000));

    const fs::path proc = "/proc/" + std::to_string(launcher.processId());
    const fs::path setup = fs::canonical(usr / "bin/vorpa-setup");
    fs::path program;
    fs::path folder;
    for (int attempt = 0; attempt < 200 && program != setup; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::error_code gone;
        program = fs::read_symlink(proc / "exe", gone);
        folder = fs::read_symlink(proc / "cwd", gone);
    }
    launcher.kill();
    launcher.waitForFinished();
    EXPECT_EQ(program, setup);
    EXPECT_EQ(folder, fs::canonical(home.path()) / GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(DataHomes, LauncherTest,
                         testing::Values(LauncherRow{"data_home_set", "/data", "data/vorpa"},
                                         LauncherRow{"data_home_unset", nullptr, ".local/share/vorpa"},
                                         LauncherRow{"data_home_empty", "", ".local/share/vorpa"},
                                         LauncherRow{"data_home_relative", "relative/data", ".local/share/vorpa"}),
                         RowName());

} // namespace
