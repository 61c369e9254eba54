#include "tools/SmtpPassword.h"

#include "netrc/Netrc.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {

// A password file holds one line; a file without a line end this early (/dev/zero) is no
// password file.
constexpr std::size_t largestPasswordBytes = 4096;

std::string readPasswordFile(const std::string &path)
{
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path.c_str(), "rbe"), std::fclose);
    if (!file)
        throw std::invalid_argument("cannot read the password file " + path);
    std::string line;
    for (int c = std::fgetc(file.get()); c != EOF && c != '\n'; c = std::fgetc(file.get())) {
        if (line.size() == largestPasswordBytes)
            throw std::invalid_argument("the password file " + path + " holds no line end in its first "
                                        + std::to_string(largestPasswordBytes) + " bytes");
        line += char(c);
    }
    if (std::ferror(file.get()))
        throw std::invalid_argument("cannot read the password file " + path);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

std::string findSmtpPassword(const std::string &user, const std::string &host,
                             const std::optional<std::string> &passwordFile)
{
    if (passwordFile)
        return readPasswordFile(*passwordFile);
    if (const char *password = std::getenv(smtpPasswordVariable); password && *password)
        return password;
    const std::optional<NetrcLogin> login = findNetrcLogin(QString::fromLatin1(host));
    if (login && login->login.toStdString() == user)
        return login->password.toStdString();
    throw std::invalid_argument("no password for --user " + user + ": give --password-file FILE, set "
                                + smtpPasswordVariable + ", or put \"machine " + host + " login " + user
                                + " password ...\" into ~/.netrc");
}
