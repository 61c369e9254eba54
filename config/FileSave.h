#pragma once

#include <string>
#include <string_view>

// Puts a new content in the place of a file, so that nothing already written is lost on any
// path: a failure leaves the old content, and is raised as IoError.
//
// Where it is safe, the content goes to a new file beside the old one, which gets the old
// file's owner, group and mode and replaces it once complete and flushed; a crash then leaves
// the old file whole, and at most a new file named ".NAME.vorpa-save-XXXXXX", plainly this
// program's own. The old file is rewritten in place instead when no file can be made beside
// it (a directory the user may not write), when the new file cannot be given the old one's
// owner, group or mode, or when the old file has other hard links or extended attributes
// (access lists, labels) that a new file would not carry. Writing in place starts only once
// the whole content is in memory and room for it is reserved; should it fail part-way, the
// old content is written back before the failure is raised. Only a crash during that writing
// can leave the file incomplete.
//
// Only a regular file is replaced or rewritten. Anything else in its place, or a file without
// write permission, is refused before anything is written ("File access denied").
class FileSave {
public:
    // Decides how to save over name (the file, or a link to it) and opens what it writes to.
    explicit FileSave(const std::string &name);
    // Without commit: abandons the save, removing the new file; the old file stays as it was.
    ~FileSave();
    FileSave(const FileSave &) = delete;
    FileSave &operator=(const FileSave &) = delete;

    void write(std::string_view bytes);
    // Puts the content written in the file's place.
    void commit();

    // The name prefix of the new files beside name; what follows it is random.
    static std::string newFilePrefix(const std::string &name);

private:
    enum class Way { NewFileThenRename, InPlace };

    // Makes the new file beside the target; false when it cannot be made like the old file.
    bool openNewFile(const struct stat *old);
    void openInPlace(bool create);
    void flushToNewFile();
    void commitNewFile();
    void commitInPlace();
    void closeFile();

    Way m_way = Way::NewFileThenRename;
    std::string m_target; // the file itself, links resolved
    std::string m_newName; // the new file beside it
    int m_fd = -1;
    bool m_readable = false; // an in-place file's old content can be read back
    std::string m_buffer; // in place: the whole content; beside: what is not written yet
};
