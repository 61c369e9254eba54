/*
 * Runs a Python SMTP server script as a child process for tests and reads back what it saved. The
 * constructor makes a private temporary directory and turns the options and faults into
 * command-line flags. It then starts the script and waits for a first output line "PORT n". The
 * destructor closes the script's standard input, gives it 10 seconds to end, kills it otherwise
 * and removes the directory. messages() and envelope() read the saved .eml files and their .env
 * siblings. parseMessage runs a second script that dumps one message into tab-separated files,
 * which it reads into a ParsedMessage.
 */
#include "tests/support/AiosmtpdServer.h"

#include "tests/support/Python.h"
#include "tests/support/TempDir.h"

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Both Python scripts, aiosmtpd_server.py and mime_dump.py, are looked up in this directory.
const std::filesystem::path supportDirectory = VORPA_TEST_SUPPORT_DIR;

// mkdtemp replaces the six X characters of the pattern in place, so the returned string names the
// directory it created; failure throws instead of returning a path.
std::filesystem::path makeTempDirectory(const char *prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary directory");
    return pattern;
}

// Splits on tabs: "a\t\tb" gives "a", "", "b", but "a\t" gives only "a", and an empty line gives
// no fields at all.
std::vector<std::string> splitFields(const std::string &line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');)
        fields.push_back(field);
    return fields;
}

} // namespace

AiosmtpdServer::AiosmtpdServer(const AiosmtpdOptions &options, const AiosmtpdFaults &faults)
    : m_directory(makeTempDirectory("vorpa-aiosmtpd"))
{
    const auto text = [](const std::filesystem::path &path) { return QString::fromStdString(path.string()); };
    // A flag is added only for an option that differs from its default, so default options start
    // the script with just the directory.
    QStringList arguments = {text(supportDirectory / "aiosmtpd_server.py"), text(m_directory)};
    // The certificate and key follow either TLS flag, in that order.
    if (options.tls != AiosmtpdOptions::Tls::None)
        arguments << (options.tls == AiosmtpdOptions::Tls::StartTls ? "--starttls" : "--tls")
                  << text(options.certificate) << text(options.key);
    if (!options.user.empty())
        arguments << "--auth" << QString::fromStdString(options.user) << QString::fromStdString(options.password);
    for (const std::string &mechanism : options.excludedMechanisms)
        arguments << "--exclude-mechanism" << QString::fromStdString(mechanism);
    if (options.sizeLimit > 0)
        arguments << "--size" << QString::number(options.sizeLimit);
    if (faults.closeAfterMessage)
        arguments << "--close-after-message";
    if (faults.killAtMessage > 0)
        arguments << "--kill-at" << QString::number(faults.killAtMessage) << text(faults.killPidFile);
    if (options.smtpUtf8)
        arguments << "--smtputf8";
    m_python.start("/usr/bin/python3", arguments);
    if (!m_python.waitForStarted(10000))
        throw std::runtime_error("cannot start aiosmtpd");
    // Waits in rounds of up to 20 seconds until a whole line can be read; a round with no data
    // throws with whatever the script wrote to standard error.
    while (!m_python.canReadLine()) {
        if (!m_python.waitForReadyRead(20000))
            throw std::runtime_error("aiosmtpd did not start: " + m_python.readAllStandardError().toStdString());
    }
    const QByteArray line = m_python.readLine().trimmed();
    if (!line.startsWith("PORT "))
        throw std::runtime_error("aiosmtpd said " + line.toStdString());
    // mid(5) skips "PORT ", so "PORT 40123" gives 40123; text that is not a number gives 0.
    m_port = std::uint16_t(line.mid(5).toUInt());
}

AiosmtpdServer::~AiosmtpdServer()
{
    // Standard input is closed first, and the process gets 10 seconds to end on its own before it
    // is killed.
    m_python.closeWriteChannel();
    if (!m_python.waitForFinished(10000)) {
        m_python.kill();
        m_python.waitForFinished();
    }
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(m_directory, ignored);
}

std::vector<std::filesystem::path> AiosmtpdServer::messages() const
{
    std::vector<std::filesystem::path> found;
    // Directory iteration order is unspecified, hence the sort below.
    for (const auto &entry : std::filesystem::directory_iterator(m_directory)) {
        if (entry.path().extension() == ".eml")
            found.push_back(entry.path());
    }
    // Sorts by the numeric stem, so "10.eml" comes after "2.eml"; a stem that is not a number
    // makes stoi throw.
    std::sort(found.begin(), found.end(),
              [](const auto &a, const auto &b) { return std::stoi(a.stem().string()) < std::stoi(b.stem().string()); });
    return found;
}

std::vector<std::string> AiosmtpdServer::envelope(const std::filesystem::path &message)
{
    // The envelope sits beside the message with the extension swapped, "3.eml" to "3.env"; a
    // missing file gives an empty vector.
    std::ifstream in(std::filesystem::path(message).replace_extension(".env"), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> ParsedMessage::header(const std::string &name) const
{
    std::vector<std::string> values;
    for (const auto &[headerName, value] : headers) {
        // Converting both names to QString gives a case-insensitive comparison.
        if (QString::fromStdString(headerName).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
            values.push_back(value);
    }
    return values;
}

ParsedMessage parseMessage(const std::filesystem::path &message)
{
    // Each call dumps into a fresh directory, removed once all files are read.
    const std::filesystem::path directory = makeTempDirectory("vorpa-mime");
    runPythonScript((supportDirectory / "mime_dump.py").string(),
                    {QString::fromStdString(message.string()), QString::fromStdString(directory.string())});
    ParsedMessage parsed;
    // One header per line as name, tab, value; a line without a tab gets an empty value, but an
    // empty line makes fields.at(0) throw.
    std::istringstream headers(TempDir::readFile(directory / "headers"));
    for (std::string line; std::getline(headers, line);) {
        const auto fields = splitFields(line);
        parsed.headers.emplace_back(fields.at(0), fields.size() > 1 ? fields[1] : std::string());
    }
    std::istringstream addresses(TempDir::readFile(directory / "addresses"));
    for (std::string line; std::getline(addresses, line);) {
        auto fields = splitFields(line);
        // resize(3) pads missing trailing fields with empty strings, so a short line gives an
        // empty name or address.
        fields.resize(3);
        parsed.addresses.push_back({fields[0], fields[1], fields[2]});
    }
    parsed.body = TempDir::readFile(directory / "body");
    std::istringstream parts(TempDir::readFile(directory / "parts"));
    for (std::string line; std::getline(parts, line);) {
        auto fields = splitFields(line);
        // A parts line holds the stem of the data file, then content type, file name, transfer
        // encoding, name and description; missing fields become empty, and the data is read from
        // "<stem>.bin".
        fields.resize(6);
        parsed.parts.push_back({fields[1], fields[2], fields[3], TempDir::readFile(directory / (fields[0] + ".bin")),
                                fields[4], fields[5]});
    }
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
    return parsed;
}
