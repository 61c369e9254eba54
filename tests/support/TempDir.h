#pragma once

#include <filesystem>
#include <string>

// A fresh directory that becomes the working directory while the object lives, so that
// config.txt and logfile.txt are the test's own. Removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return m_path; }

    // Whole-file helpers, byte for byte.
    static void writeFile(const std::filesystem::path &file, const std::string &bytes);
    static std::string readFile(const std::filesystem::path &file);

private:
    std::filesystem::path m_previous;
    std::filesystem::path m_path;
};
