/*
 * Tests LoadConfig and SaveConfig against a config.txt in a temporary working folder, with
 * MemoryControls holding the window's values and a Tgrouplist holding filters and newsgroups. A
 * save writes the keyed settings, then a #FILTER block when there are general terms, then one
 * #GROUP block per group, newest first. A load reads keys, blocks and line endings by the rules
 * the parameterised cases spell out. Further tests cover failed and refused saves, paths that are
 * not regular files, symbolic links, the mapping of system errors onto IoError codes and the
 * Windows-1252 conversion.
 */
#include "config/Configuration.h"
#include "config/AnsiText.h"
#include "config/Errors.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/MemoryControls.h"
#include "tests/support/RowName.h"
#include "tests/support/SpecialFile.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using G = GroupControls::Control;
using S = SettingsControls::Control;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// What SaveConfig writes for the values the constructor sets. Each setting is a key line, a value
// line and a blank line, all ended by CR LF, in a fixed key order, with unticked flags written as
// FALSE. Empty lists add no #FILTER or #GROUP block.
constexpr const char *defaultsFile = "#NNTP\r\nnews.example.org\r\n\r\n"
                                     "#SMTP\r\nmail.example.org\r\n\r\n"
                                     "#EMAIL\r\nme@example.org\r\n\r\n"
                                     "#CONSTART\r\nTRUE\r\n\r\n"
                                     "#EENHEID\r\nHours\r\n\r\n"
                                     "#TIJD\r\n0\r\n\r\n"
                                     "#HEADNUM\r\n0\r\n\r\n"
                                     "#FULLHEAD\r\nTRUE\r\n\r\n"
                                     "#HEADSUBJECT\r\nFALSE\r\n\r\n"
                                     "#HEADSENDER\r\nFALSE\r\n\r\n"
                                     "#HEADORG\r\nFALSE\r\n\r\n"
                                     "#HAEDCASE\r\nFALSE\r\n\r\n";

class ConfigurationTest : public testing::Test {
protected:
    // The list is initialised before any use, and the settings are chosen so a save of the
    // untouched window gives exactly defaultsFile.
    ConfigurationTest()
    {
        list.init();
        window.setText(S::ENewsServer, "news.example.org");
        window.setText(S::ESMTPserver, "mail.example.org");
        window.setText(S::EEmailadres, "me@example.org");
        window.setChecked(S::RConnectStartup, true);
        window.setText(S::CTijdsEenheid, "Hours");
        window.setText(S::Eamount, "0");
        window.setText(S::EHeadnum, "0");
        window.setChecked(S::RFullHeader, true);
    }

    static std::string configText() { return TempDir::readFile("config.txt"); }

    TempDir dir;
    MemoryControls window;
    Tgrouplist list{window};
};

// Terms are written as typed, blanks included, in the order added. Groups are written newest
// first, comp.b before comp.a, each block closed by a blank line.
TEST_F(ConfigurationTest, SaveWritesSettingsGeneralBlockAndGroupsNewestFirst)
{
    SaveConfig(window, list);
    EXPECT_EQ(configText(), defaultsFile);

    list.AddGFilter("linux");
    list.AddGFilter(" spaced ");
    list.AddNewsgroup("comp.a");
    list.AddSFilter("comp.a", "t1");
    list.AddNewsgroup("comp.b");
    SaveConfig(window, list);
    EXPECT_EQ(configText(), std::string(defaultsFile)
                                + "#FILTER\r\nlinux\r\n spaced \r\n\r\n"
                                  "#GROUP\r\ncomp.b\r\n\r\n"
                                  "#GROUP\r\ncomp.a\r\nt1\r\n\r\n");
}

// A save, then a load into fresh controls, must give back each setting verbatim: blanks, a comma,
// an unknown unit and an empty value. Ticks and terms must come back in order too.
TEST_F(ConfigurationTest, LoadThenSaveGivesEverythingBackWithGroupsReversed)
{
    window.setText(S::ENewsServer, "  news with blanks ");
    window.setText(S::Eamount, "-1,5");
    window.setText(S::CTijdsEenheid, "Fortnights");
    window.setText(S::EEmailadres, "");
    window.setChecked(S::RFullHeader, false);
    window.setChecked(S::RSender, true);
    window.setChecked(S::RCaseSensitive, true);
    list.AddGFilter("#NNTP"); // a term equal to a key does not disturb the setting
    list.AddGFilter("#FILTER");
    list.AddGFilter("caf\xE9");
    list.AddNewsgroup("a");
    list.AddSFilter("a", "#GROUP");
    list.AddSFilter("a", "x");
    list.AddNewsgroup("b");
    list.AddNewsgroup("c");
    list.AddSFilter("c", "y");
    SaveConfig(window, list);
    const std::string written = configText();

    MemoryControls loaded;
    Tgrouplist loadedList(loaded);
    loadedList.init();
    LoadConfig(loaded, loadedList);
    for (S control : {S::ENewsServer, S::ESMTPserver, S::EEmailadres, S::CTijdsEenheid, S::Eamount, S::EHeadnum})
        EXPECT_EQ(loaded.text(control), window.text(control));
    for (S control : {S::RConnectStartup, S::RFullHeader, S::RSubject, S::RSender, S::ROrganization, S::RCaseSensitive})
        EXPECT_EQ(loaded.isChecked(control), window.isChecked(control));
    EXPECT_THAT(loadedList.filters(), ElementsAre("#NNTP", "#FILTER", "caf\xE9"));
    StringList names, terms;
    loadedList.Getgrouplist(names);
    // The file lists c, b, a. The last group read becomes the newest, so the loaded list gives a,
    // b, c and its save writes them in that order.
    EXPECT_THAT(names, ElementsAre("a", "b", "c"));
    loadedList.GetSfilterlist("a", terms);
    EXPECT_THAT(terms, ElementsAre("#GROUP", "x"));

    SaveConfig(loaded, loadedList);
    // Everything before the first group block, c's, must be the same in both saves.
    const std::string settingsAndFilters = written.substr(0, written.find("#GROUP\r\nc"));
    // Group a's term "#GROUP" is written as a line of its own and, as the load above showed, is
    // read back as a term rather than as a new block.
    EXPECT_EQ(configText(),
              settingsAndFilters + "#GROUP\r\na\r\n#GROUP\r\nx\r\n\r\n#GROUP\r\nb\r\n\r\n#GROUP\r\nc\r\ny\r\n\r\n");
}

struct ReadCase {
    const char *name;
    std::string file;
    std::string smtp; // what ESMTPserver holds afterwards; it starts as "before"
    bool fullHeader; // RFullHeader starts ticked
};

class ReadKeyTest
    : public ConfigurationTest
    , public testing::WithParamInterface<ReadCase> {};

// Each case loads its file into controls where ESMTPserver holds "before" and RFullHeader is
// ticked.
TEST_P(ReadKeyTest, ValueOfKey)
{
    TempDir::writeFile("config.txt", GetParam().file);
    window.setText(S::ESMTPserver, "before");
    LoadConfig(window, list);
    EXPECT_EQ(window.text(S::ESMTPserver), GetParam().smtp);
    EXPECT_EQ(window.isChecked(S::RFullHeader), GetParam().fullHeader);
}

// Keys are whole lines matched exactly, a value is the next line verbatim, and the first
// occurrence wins. Only exactly TRUE ticks a flag, and a key on the last line reads as empty. A
// file with no CR before Ctrl-Z splits at LF. Otherwise a CR ends a line, one LF after it is
// skipped and any other LF stays in the value. Ctrl-Z ends the file.
INSTANTIATE_TEST_SUITE_P(
    Reader, ReadKeyTest,
    testing::Values(ReadCase{"any_order", "#FULLHEAD\r\nFALSE\r\n\r\n#SMTP\r\nhost\r\n\r\n", "host", false},
                    ReadCase{"first_occurrence_counts", "#SMTP\r\none\r\n\r\n#SMTP\r\ntwo\r\n", "one", true},
                    ReadCase{"only_TRUE_is_true", "#FULLHEAD\r\ntrue\r\n", "before", false},
                    ReadCase{"True_is_false", "#FULLHEAD\r\nTrue\r\n", "before", false},
                    ReadCase{"blanks_kept_in_value", "#SMTP\r\n  host \r\n", "  host ", true},
                    ReadCase{"key_with_trailing_blank_is_no_key", "#SMTP \r\nhost\r\n", "before", true},
                    ReadCase{"key_in_lower_case_is_no_key", "#smtp\r\nhost\r\n", "before", true},
                    ReadCase{"file_without_cr_has_lf_lines", "#SMTP\nhost\n\n#FULLHEAD\nFALSE\n", "host", false},
                    ReadCase{"file_without_cr_key_on_last_line", "#FULLHEAD\nFALSE\n#SMTP", "", false},
                    ReadCase{"one_cr_keeps_the_cr_rules", "#FULLHEAD\nFALSE\n\n#SMTP\nhost\r\n", "before", true},
                    ReadCase{"cr_after_ctrl_z_does_not_count", "#SMTP\nhost\n\x1a\r\n#FULLHEAD\r\nFALSE\r\n", "host",
                             true},
                    ReadCase{"cr_alone_ends_a_line", "#SMTP\rhost\r#FULLHEAD\rFALSE\r", "host", false},
                    ReadCase{"lf_inside_a_value_is_kept", "#SMTP\r\nho\nst\r\n", "ho\nst", true},
                    ReadCase{"one_lf_skipped_after_cr", "#SMTP\r\n\nhost\r\n", "\nhost", true},
                    ReadCase{"ctrl_z_ends_the_file", "#FULLHEAD\r\nFALSE\r\n\x1a#SMTP\r\nhost\r\n", "before", false},
                    ReadCase{"key_on_last_line_gives_empty_value", "#FULLHEAD\r\nFALSE\r\n#SMTP", "", false},
                    ReadCase{"flag_on_last_line_reads_false", "#FULLHEAD", "before", false},
                    ReadCase{"missing_key_keeps_the_control", "#LOG\r\nyes\r\n", "before", true},
                    ReadCase{"empty_file", "", "before", true}),
    RowName());

// Only the first #FILTER block counts, and unknown keys such as #LOG are skipped. A group named
// again in any case merges its terms into the earlier group, whose name is kept in lower case. The
// last block needs no final line ending.
TEST_F(ConfigurationTest, BlocksAreReadAsTheFileHoldsThem)
{
    TempDir::writeFile("config.txt", "#LOG\r\nTRUE\r\n\r\n"
                                     "#GROUP\r\nComp.Mixed\r\nm1\r\n\r\n"
                                     "#FILTER\r\ng1\r\ng2\r\n\r\n"
                                     "#FILTER\r\nignored\r\n\r\n"
                                     "#GROUP\r\nempty\r\n\r\n"
                                     "#GROUP\r\ncomp.mixed\r\nm2\r\n\r\n"
                                     "#GROUP\r\nlast\r\nl1");
    LoadConfig(window, list);
    EXPECT_THAT(list.filters(), ElementsAre("g1", "g2"));
    StringList names, terms;
    list.Getgrouplist(names);
    // Newest first: comp.mixed was made by the first block and stays last even after its second
    // block adds m2.
    EXPECT_THAT(names, ElementsAre("last", "empty", "comp.mixed"));
    list.GetSfilterlist("comp.mixed", terms);
    EXPECT_THAT(terms, ElementsAre("m1", "m2"));
    // A group without terms still exists, so the lookup succeeds with an empty list.
    EXPECT_TRUE(list.GetSfilterlist("empty", terms));
    EXPECT_THAT(terms, IsEmpty());
    list.GetSfilterlist("last", terms);
    EXPECT_THAT(terms, ElementsAre("l1"));

    // The window shows the result of the last refreshes.
    EXPECT_THAT(window.items(G::LCurrentGroups), ElementsAre("last", "empty", "comp.mixed"));
    // The newest group becomes the current one, and its terms fill LSfilters.
    EXPECT_EQ(window.text(G::CCurrentGroup), "last");
    EXPECT_EQ(window.text(G::ENewGroup), "last");
    EXPECT_THAT(window.items(G::LSfilters), ElementsAre("l1"));
    EXPECT_THAT(window.items(G::LGfilters), ElementsAre("g1", "g2"));
    EXPECT_TRUE(window.isEnabled(G::BtDelGfilter));

    // "#LOG" is not carried over.
    SaveConfig(window, list);
    EXPECT_EQ(configText().find("#LOG"), std::string::npos);
}

struct GroupBlockCase {
    const char *name;
    std::string file;
    std::vector<std::pair<std::string, StringList>> groups; // newest first
};

class GroupBlockTest
    : public ConfigurationTest
    , public testing::WithParamInterface<GroupBlockCase> {};

// Walks from list.groups() along Next, pairing each group's name with its terms.
TEST_P(GroupBlockTest, GroupsAndTheirTerms)
{
    TempDir::writeFile("config.txt", GetParam().file);
    LoadConfig(window, list);
    std::vector<std::pair<std::string, StringList>> groups;
    for (const TNewsgroup *group = list.groups(); group; group = group->Next.get())
        groups.emplace_back(group->Name, group->SFilters);
    EXPECT_EQ(groups, GetParam().groups);
}

// A #GROUP whose name line is empty or missing adds nothing, and that empty line ends the block,
// so the next #GROUP starts anew. Names are stored in lower case with their terms kept.
INSTANTIATE_TEST_SUITE_P(Blocks, GroupBlockTest,
                         testing::Values(GroupBlockCase{"empty_name_line_makes_no_group", "#GROUP\r\n\r\n", {}},
                                         GroupBlockCase{"missing_name_line_makes_no_group", "#GROUP\r\n", {}},
                                         GroupBlockCase{"empty_name_line_ends_its_block",
                                                        "#GROUP\r\n\r\n#GROUP\r\nnext\r\nterm\r\n\r\n",
                                                        {{"next", {"term"}}}},
                                         GroupBlockCase{"name_with_capitals_keeps_its_terms",
                                                        "#GROUP\r\nComp.Os\r\nterm\r\n\r\n",
                                                        {{"comp.os", {"term"}}}}),
                         RowName());

// The file gives #HEADSUBJECT first, yet the load sets RFullHeader before RSubject. No other flag
// is named, so exactly these two changes are seen.
TEST_F(ConfigurationTest, FullHeaderChangeIsSeenBeforeTheOtherTicksAreSet)
{
    TempDir::writeFile("config.txt", "#HEADSUBJECT\r\nTRUE\r\n#FULLHEAD\r\nFALSE\r\n");
    std::vector<std::pair<S, bool>> changes;
    window.onTickChanged = [&](S control, bool checked) { changes.emplace_back(control, checked); };
    LoadConfig(window, list);
    EXPECT_THAT(changes, ElementsAre(std::pair(S::RFullHeader, false), std::pair(S::RSubject, true)));
}

// A missing file raises IoError 2 before any control changes, and loading creates no file.
TEST_F(ConfigurationTest, MissingFileLoadsNothing)
{
    try {
        LoadConfig(window, list);
        FAIL() << "no error raised";
    } catch (const IoError &error) {
        EXPECT_EQ(error.code(), 2);
        EXPECT_STREQ(error.what(), "File not found");
    }
    EXPECT_EQ(window.text(S::ESMTPserver), "mail.example.org");
    EXPECT_FALSE(std::filesystem::exists("config.txt"));
}

// 2000 long terms make the file far larger than the 1000-byte limit, so the save fails partway
// through writing.
TEST_F(ConfigurationTest, FailedSaveKeepsThePreviousFile)
{
    TempDir::writeFile("config.txt", "previous");
    for (int i = 0; i < 2000; ++i)
        list.AddGFilter("a term long enough to need more than one write " + std::to_string(i));

    int code = 0;
    {
        // The file system refuses to let a file grow past 1000 bytes, as a full disk would.
        FileSizeLimit limit(1000);
        try {
            SaveConfig(window, list);
        } catch (const IoError &error) {
            code = error.code();
            EXPECT_STREQ(error.what(), "Disk full");
        }
    }

    // After the failure, config.txt must keep its old content and the folder must hold no other
    // entry.
    EXPECT_EQ(code, 101);
    EXPECT_EQ(configText(), "previous");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1) << "temporary file left";
}

// The IoError is inspected in the handler and rethrown, so EXPECT_THROW checks its type as well as
// its code and text.
TEST_F(ConfigurationTest, ReadOnlyFileOrDirectoryIsNotReplaced)
{
    TempDir::writeFile("config.txt", "previous");
    chmod("config.txt", 0444);
    EXPECT_THROW(
        try { SaveConfig(window, list); } catch (const IoError &error) {
            EXPECT_EQ(error.code(), 5);
            EXPECT_STREQ(error.what(), "File access denied");
            throw;
        },
        IoError);
    EXPECT_EQ(configText(), "previous");

    // A directory named config.txt is refused by both load and save, and it is left in place.
    std::filesystem::remove("config.txt");
    std::filesystem::create_directory("config.txt");
    EXPECT_THROW(SaveConfig(window, list), IoError);
    EXPECT_THROW(LoadConfig(window, list), IoError);
    EXPECT_TRUE(std::filesystem::is_directory("config.txt"));
}

struct NotAFileCase {
    const char *name;
    SpecialFile kind;
    bool throughALink; // config.txt links to it, as config.txt -> /dev/null would
};

class NotAFileTest : public testing::TestWithParam<NotAFileCase> {};

// Neither read (a FIFO would hold the reader until something wrote to it) nor replaced (a save
// through config.txt -> /dev/null would put a regular file in the device's place).
TEST_P(NotAFileTest, IsNeitherReadNorReplaced)
{
    // No fixture here, so the test makes its own folder, controls and list.
    TempDir dir;
    const std::filesystem::path node = GetParam().throughALink ? "node" : "config.txt";
    // A node this process cannot make skips the case instead of failing it.
    if (!makeSpecialFile(node, GetParam().kind))
        GTEST_SKIP() << "this process may not make a device node (it needs root)";
    if (GetParam().throughALink)
        std::filesystem::create_symlink(node, "config.txt");
    MemoryControls window;
    Tgrouplist list(window);
    list.init();
    for (const auto &operation :
         {std::function([&] { LoadConfig(window, list); }), std::function([&] { SaveConfig(window, list); })}) {
        try {
            operation();
            ADD_FAILURE() << "no error raised";
        } catch (const IoError &error) {
            EXPECT_EQ(error.code(), 5);
        }
    }
    // The node keeps its kind, and the folder holds only it, plus the link when there is one.
    EXPECT_TRUE(isSpecialFile(node, GetParam().kind));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), GetParam().throughALink ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Special, NotAFileTest,
                         testing::Values(NotAFileCase{"fifo", SpecialFile::Fifo, false},
                                         NotAFileCase{"socket", SpecialFile::Socket, false},
                                         NotAFileCase{"link_to_a_fifo", SpecialFile::Fifo, true},
                                         NotAFileCase{"link_to_a_device", SpecialFile::Device, true}),
                         RowName());

// A save through a symbolic link writes the file the link points to, and config.txt stays a link.
TEST_F(ConfigurationTest, SaveThroughALinkKeepsTheLink)
{
    std::filesystem::create_directory("real");
    TempDir::writeFile("real/config.txt", "old");
    std::filesystem::create_symlink("real/config.txt", "config.txt");
    SaveConfig(window, list);
    EXPECT_TRUE(std::filesystem::is_symlink("config.txt"));
    EXPECT_EQ(TempDir::readFile("real/config.txt"), defaultsFile);
}

struct UnstorableCase {
    const char *name;
    std::function<void(MemoryControls &, Tgrouplist &)> edit;
    std::string message;
};

class UnstorableTest : public testing::TestWithParam<UnstorableCase> {};

// Each edit must be refused with its exact message while config.txt still holds its earlier
// content.
TEST_P(UnstorableTest, RefusedBeforeTheFileIsTouched)
{
    TempDir dir;
    TempDir::writeFile("config.txt", "previous");
    MemoryControls window;
    Tgrouplist list(window);
    list.init();
    GetParam().edit(window, list);
    try {
        SaveConfig(window, list);
        FAIL() << "saved";
    } catch (const UnstorableTextError &error) {
        EXPECT_EQ(error.what(), GetParam().message);
    }
    EXPECT_EQ(TempDir::readFile("config.txt"), "previous");
}

// Messages quote the key, or the term and its group. A 101-character value is quoted by its first
// 60 characters, "..." and its length. CR, LF, Ctrl-Z, a value equal to a key or block header, and
// an empty general term are refused. A group's term "#FILTER" and a general term "#GROUP" are
// refused as block starts.
INSTANTIATE_TEST_SUITE_P(
    Refused, UnstorableTest,
    testing::Values(
        UnstorableCase{"value_with_line_feed",
                       [](MemoryControls &w, Tgrouplist &) { w.setText(S::ENewsServer, "a\nb"); },
                       "The setting #NNTP \"a\nb\" cannot be saved: it contains a line break"},
        UnstorableCase{"long_value_quoted_by_its_start",
                       [](MemoryControls &w, Tgrouplist &) { w.setText(S::ENewsServer, std::string(100, 'a') + "\n"); },
                       "The setting #NNTP \"" + std::string(60, 'a')
                           + "...\" (101 characters) cannot be saved: it contains a line break"},
        UnstorableCase{"value_with_carriage_return",
                       [](MemoryControls &w, Tgrouplist &) { w.setText(S::EHeadnum, "1\r"); },
                       "The setting #HEADNUM \"1\r\" cannot be saved: it contains a line break"},
        UnstorableCase{"value_with_ctrl_z", [](MemoryControls &w, Tgrouplist &) { w.setText(S::EEmailadres, "a\x1a"); },
                       "The setting #EMAIL \"a\x1a\" cannot be saved: it contains the end-of-file mark Ctrl-Z"},
        UnstorableCase{"value_equal_to_a_key",
                       [](MemoryControls &w, Tgrouplist &) { w.setText(S::ENewsServer, "#SMTP"); },
                       "The setting #NNTP \"#SMTP\" cannot be saved: it would be read as the key #SMTP"},
        UnstorableCase{
            "value_equal_to_a_block_header",
            [](MemoryControls &w, Tgrouplist &) { w.setText(S::CTijdsEenheid, "#GROUP"); },
            "The setting #EENHEID \"#GROUP\" cannot be saved: it would be read as the start of a #GROUP block"},
        UnstorableCase{"general_term_equal_to_group_header",
                       [](MemoryControls &, Tgrouplist &l) { l.AddGFilter("#GROUP"); },
                       "The general filter \"#GROUP\" cannot be saved: it would be read as the start of a newsgroup"},
        UnstorableCase{"general_term_with_line_break",
                       [](MemoryControls &, Tgrouplist &l) { l.AddGFilter("two\r\nlines"); },
                       "The general filter \"two\r\nlines\" cannot be saved: it contains a line break"},
        UnstorableCase{"empty_general_term", [](MemoryControls &, Tgrouplist &l) { l.AddGFilter(""); },
                       "The general filter \"\" cannot be saved: it is empty"},
        UnstorableCase{"group_term_equal_to_filter_header",
                       [](MemoryControls &, Tgrouplist &l) {
                           l.AddNewsgroup("g");
                           l.AddSFilter("g", "#FILTER");
                       },
                       "The filter \"#FILTER\" of newsgroup \"g\" cannot be saved: it would be read as the start of "
                       "the general filters"},
        UnstorableCase{"group_name_with_line_break", [](MemoryControls &, Tgrouplist &l) { l.AddNewsgroup("a\nb"); },
                       "The newsgroup \"a\nb\" cannot be saved: it contains a line break"}),
    RowName());

struct ErrnoCase {
    int error;
    int code;
    std::string message;
};

// ENOTDIR and ENAMETOOLONG share code 3, and EACCES, EROFS and ENXIO share 5. EIO becomes 1005,
// while EXDEV keeps its own number, each with the message "I/O error" and the code. IoError 100
// and 106 have their own texts.
TEST(IoErrorTest, OperatingSystemErrorsMapOntoTheMessageTable)
{
    const ErrnoCase cases[] = {
        {ENOENT, 2, "File not found"},         {ENOTDIR, 3, "Invalid filename"},
        {ENAMETOOLONG, 3, "Invalid filename"}, {EMFILE, 4, "Too many open files"},
        {EACCES, 5, "File access denied"},     {EROFS, 5, "File access denied"},
        {ENXIO, 5, "File access denied"},      {ENOSPC, 101, "Disk full"},
        {EIO, 1005, "I/O error 1005"},         {EXDEV, EXDEV, "I/O error " + std::to_string(EXDEV)},
    };
    for (const ErrnoCase &c : cases) {
        const IoError error = IoError::fromErrno(c.error);
        EXPECT_EQ(error.code(), c.code) << c.message;
        EXPECT_EQ(error.what(), c.message);
    }
    EXPECT_STREQ(IoError(100).what(), "Read beyond end of file");
    EXPECT_STREQ(IoError(106).what(), "Invalid numeric input");
}

TEST(AnsiTextTest, ReplacingConversionWritesQuestionMarksAndNeverCtrlZ)
{
    // Qt's encoder would write Ctrl-Z for "Ω", and Ctrl-Z ends a file for this system's readers.
    EXPECT_EQ(toAnsiReplacing(QString::fromUtf8("caf\u00e9 \u20ac \u03a9")), "caf\xe9 \x80 ?");
    // A Ctrl-Z already in the text is replaced by "?" as well.
    EXPECT_EQ(toAnsiReplacing(QStringLiteral("a\x1a"
                                             "b")),
              "a?b");
    // Unlike the replacing form, toAnsi gives nothing when a character has no Windows-1252 byte.
    EXPECT_FALSE(toAnsi(QString::fromUtf8("\u03a9")));
}

} // namespace
