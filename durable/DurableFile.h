#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// Puts a new content in the place of a file, so that nothing already written is lost on any
// path: a failure leaves the old content, and says why in words. Every durable file of the
// system is replaced through it: config.txt, the marks, the journal, the status, the log,
// ~/.netrc and the trusted certificates.
//
// The content goes to a new file beside the old one, named ".NAME.vorpa-save-XXXXXX", plainly
// this program's own. Every byte written is checked; once complete, the new file is synced,
// renamed over the old name and the directory synced, so a crash leaves the old file or the
// new one whole. A symbolic link is written through: its target gets the content and the link
// stays a link (a target that does not exist yet is made). The new file gets the old file's
// owner, group and mode (as far as the system lets this process give them), less the
// withheld mode; a file made where there was none gets the umask's mode or the options'. What
// it holds of the content in memory is overwritten once written, as a content may be a secret.
//
// With InPlace::WhenNoNewFile, the old file is rewritten in place instead when no file can be
// made beside it (a directory the user may not write), when the new file cannot be given the
// old one's owner, group or mode, or when the old file has other hard links or extended
// attributes (access lists, labels) that a new file would not carry; an old file that this
// user may not write is then refused. Writing in place starts only once the whole content
// is in memory and room for it is reserved; should it fail part-way, the old content is
// written back before the failure is reported. Only a crash during that writing can leave the
// file incomplete.
//
// Only a regular file is replaced, and not one that its owner made read-only: anything else
// is refused before anything is written.
//
// A process killed while it writes leaves its new file behind. The next replacement of the
// same file removes such files (its own name pattern only, beside the target), but not one
// that a save running at the same moment in another process is writing (the window and the
// engine both save): each save holds a lock (flock) on its new file while it lives, which the
// system drops when the process ends, and a file is removed only when its lock can be taken
// and it is older than staleAgeSeconds, which covers the moment between the file's making and
// its locking.
class DurableFile {
public:
    enum class InPlace { Never, WhenNoNewFile };

    struct Options {
        // The mode of a file made where there was none; the umask's (as open(2) gives) unset.
        std::optional<mode_t> newFileMode;
        // Permission bits the file never keeps (077: the owner's alone).
        mode_t withheldMode = 0;
        InPlace inPlace = InPlace::Never;
    };

    // What failed, for the words and for callers that map it onto codes of their own.
    enum class Failure {
        None,
        NotRegularFile, // something else stands at the name: refused
        ReadOnly, // the file's mode, or the system, lets nobody (or not this user) write it: refused
        Create, // no new file beside it, and no way to write in place
        Write,
        Sync, // the content did not reach the disk
        Rename, // the new file could not take the old one's place
    };

    static constexpr int staleAgeSeconds = 60;

    // Decides how to replace name (the file, or a link to it) and opens what it writes to.
    explicit DurableFile(std::string name);
    DurableFile(std::string name, Options options);
    // Without commit: abandons the replacement, removing the new file; the old file stays.
    ~DurableFile();
    DurableFile(const DurableFile &) = delete;
    DurableFile &operator=(const DurableFile &) = delete;

    // False once anything failed: failure() says what; nothing more is written.
    bool write(std::string_view bytes);
    // Puts the content written in the file's place; false when it failed.
    bool commit();

    Failure failure() const { return m_failure; }
    // The system's error number of the failure; 0 for a refusal that has none.
    int errorNumber() const { return m_errorNumber; }
    // Why it failed, in words that name the file as it was given: "cannot write vorpa.newsrc:
    // No space left on device"; empty when nothing failed.
    QString failureText() const;

    // The name prefix of the new files beside name; what follows it is six random characters.
    static std::string newFilePrefix(const std::string &name);

private:
    enum class Way { NewFileThenRename, InPlace };

    void open();
    // Makes the new file beside the target; false when it cannot be made like the old file.
    bool openNewFile(const struct stat *old);
    bool openInPlace(bool create);
    bool flushToNewFile();
    bool commitNewFile();
    bool commitInPlace();
    void removeStaleNewFiles() const;
    bool fail(Failure failure, int errorNumber);
    void closeFile();

    // What is replaced, and how
    std::string m_name; // as given
    std::string m_target; // the file itself, links followed
    Options m_options;
    Way m_way = Way::NewFileThenRename;

    // The file written
    std::string m_newName; // the new file beside the target
    int m_fd = -1;
    bool m_readable = false; // an in-place file's old content can be read back
    std::string m_buffer; // in place: the whole content; beside: what is not written yet

    // The first failure
    Failure m_failure = Failure::None;
    int m_errorNumber = 0;
};

// Replaces the file at path with bytes as DurableFile does; returns why it failed, in words
// (the old file stays), or nothing.
std::optional<QString> replaceFile(const QString &path, QByteArrayView bytes, DurableFile::Options options = {});

// Writes all of bytes to the file where it stands, again after an interrupted write; false
// (errno says why) when the system takes no more.
bool writeAll(int fd, QByteArrayView bytes);

// Whether replaceFile could put a file at path where there is none yet: a file is made beside
// it, under the replacement's own name pattern, and removed. Returns why not, or nothing.
std::optional<QString> checkNewFile(const QString &path);
