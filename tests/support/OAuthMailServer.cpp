/*
 * Starts a local OAuth-checking mail server through oauth_mail_server.sh in a fresh temporary
 * folder, then reads its port, user, password, maildir and version from the script's output.
 * Tokens set by tests are kept in order in memory and rewritten whole to a tab-separated "tokens"
 * file in the instance folder after each change. Delivered mails are found by listing the
 * maildir's "new" folder. The destructor stops the script's daemons and removes the whole folder.
 */
#include "tests/support/OAuthMailServer.h"

#include "tests/support/ServerScript.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificate.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <thread>

namespace {

const QString script = QStringLiteral(VORPA_TEST_SUPPORT_DIR "/oauth_mail_server.sh");

// Maps a state to the word written in the token file: Active is "active", Expired is "inactive",
// EndpointFails is "failing"; any value outside the enum also gives "inactive".
const char *stateName(OAuthMailServer::TokenState state)
{
    switch (state) {
    case OAuthMailServer::TokenState::Active:
        return "active";
    case OAuthMailServer::TokenState::Expired:
        return "inactive";
    case OAuthMailServer::TokenState::EndpointFails:
        return "failing";
    }
    return "inactive";
}

} // namespace

OAuthMailServer::OAuthMailServer(const std::string &mechanisms)
{
    // mkdtemp replaces the trailing XXXXXX in place, which is why the buffer it gets is writable.
    std::string pattern = (std::filesystem::temp_directory_path() / "vorpa-oauth-mail-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary directory");
    m_base = pattern;
    // The user postfix enters the instance below it.
    std::filesystem::permissions(m_base, std::filesystem::perms::owner_all | std::filesystem::perms::group_read
                                             | std::filesystem::perms::group_exec | std::filesystem::perms::others_read
                                             | std::filesystem::perms::others_exec);
    m_instance = m_base / "server";
    std::filesystem::create_directory(m_instance);
    std::string output;
    try {
        const TestCertificate certificate(m_base, "DNS:localhost,IP:127.0.0.1");
        m_caFile = certificate.certificate();
        // Arguments are "start", the instance folder, certificate, key and mechanism filter; the
        // start may take up to 60 seconds.
        output = runServerScript(script,
                                 {QStringLiteral("start"), QString::fromStdString(m_instance.string()),
                                  QString::fromStdString(certificate.certificate().string()),
                                  QString::fromStdString(certificate.key().string()),
                                  QString::fromStdString(mechanisms)},
                                 60000);
    } catch (const std::runtime_error &) {
        // The start may have got part of the way, so the script is asked to stop before the folder
        // goes; the error is then rethrown unchanged.
        stopServerScript(script, m_instance);
        std::error_code ignored;
        std::filesystem::remove_all(m_base, ignored);
        throw;
    }
    // Each value is looked up with at(), which throws std::out_of_range if the script did not
    // print that key.
    const std::map<std::string, std::string> values = serverScriptValues(output);
    m_port = std::uint16_t(std::stoi(values.at("PORT")));
    m_user = values.at("USER");
    m_password = values.at("PASSWORD");
    m_maildir = values.at("MAILDIR");
    m_dovecotVersion = values.at("DOVECOT_VERSION");
}

OAuthMailServer::~OAuthMailServer()
{
    stopServerScript(script, m_instance);
    std::error_code ignored;
    std::filesystem::remove_all(m_base, ignored);
}

void OAuthMailServer::setToken(const std::string &token, const std::string &user, TokenState state)
{
    // Tab separates fields and newline separates entries in the token file, so either one inside a
    // value would corrupt the list.
    if (token.find_first_of("\t\n") != std::string::npos || user.find_first_of("\t\n") != std::string::npos)
        throw std::invalid_argument("a token or user with a tab or a line end cannot go into the token list");
    const auto known = std::find_if(m_tokens.begin(), m_tokens.end(),
                                    [&token](const Token &entry) { return entry.token == token; });
    // A known token is replaced where it stands, so the list keeps the order in which tokens were
    // first set.
    if (known != m_tokens.end())
        *known = {token, user, state};
    else
        m_tokens.push_back({token, user, state});
    writeTokens();
}

void OAuthMailServer::writeTokens() const
{
    std::string lines;
    // For example token "abc", user "u", Active becomes the line "abc\tu\tactive\n".
    for (const Token &entry : m_tokens)
        lines += entry.token + '\t' + entry.user + '\t' + stateName(entry.state) + '\n';
    // Written aside and renamed into place: the endpoint never reads half a list.
    const std::filesystem::path part = m_instance / "tokens.part";
    TempDir::writeFile(part, lines);
    // Rename within one folder replaces the old list in a single step.
    std::filesystem::rename(part, m_instance / "tokens");
}

std::vector<std::filesystem::path> OAuthMailServer::waitForMessages(std::size_t count) const
{
    // Polls every 50 ms for up to 10 seconds, and returns early once enough mails are there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<std::filesystem::path> found = messages();
    while (found.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        found = messages();
    }
    return found;
}

std::vector<std::filesystem::path> OAuthMailServer::messages() const
{
    // A maildir's file names begin with the second of delivery; sorting them by their time of
    // change keeps the order of delivery where a second holds several.
    std::vector<std::filesystem::path> found;
    // If the maildir has no "new" folder yet, the error code is set and the list stays empty.
    std::error_code missing;
    for (const auto &entry : std::filesystem::directory_iterator(m_maildir / "new", missing))
        found.push_back(entry.path());
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
        return std::filesystem::last_write_time(a) < std::filesystem::last_write_time(b);
    });
    return found;
}

std::string OAuthMailServer::logs() const
{
    std::string all;
    // Log files that do not exist are skipped; each one present is preceded by a "--- name" line.
    for (const char *name : {"postfix.log", "dovecot.log", "introspection.log", "master.out", "dovecot.out"}) {
        const std::filesystem::path file = m_instance / "log" / name;
        if (std::filesystem::exists(file))
            all += std::string("--- ") + name + "\n" + TempDir::readFile(file);
    }
    return all;
}
