/*
 * Drives a news server through a shell script and NNTP. The constructor runs the script's "start"
 * action and reads its key-value output for ports, credentials and the CA file. The destructor,
 * and a start that fails, run the stop action. newGroup goes through the script's "tool" action.
 * describeGroup appends to the server's newsgroups file directly. postAll connects to the plain
 * port, reads the greeting, sends MODE READER, then sends POST and a dot-stuffed article for each
 * article, collecting each Message-ID from its 240 reply.
 */
#include "tests/support/InnServer.h"

#include "tests/support/ServerScript.h"

#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <fstream>
#include <map>
#include <stdexcept>

namespace {

const QString script = QStringLiteral(VORPA_TEST_SUPPORT_DIR "/inn_server.sh");

// A reply line from the server, without its CR LF.
std::string readReply(QTcpSocket &socket)
{
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(10000))
            throw std::runtime_error("the news server did not answer");
    }
    return socket.readLine().trimmed().toStdString();
}

} // namespace

InnServer::InnServer(const std::vector<std::string> &groups, LocalClient localClient)
{
    // The temporary directory only reserves a unique name: auto-removal is off and the directory
    // is removed at once so that the script can create it.
    QTemporaryDir base;
    base.setAutoRemove(false);
    if (!base.isValid())
        throw std::runtime_error("no temporary directory");
    m_directory = base.path().toStdString();
    std::filesystem::remove(m_directory); // the script makes it, and removes it if the start fails
    QStringList arguments{QStringLiteral("start"), QStringLiteral(VORPA_INN_CACHE),
                          QString::fromStdString(m_directory.string())};
    for (const std::string &group : groups)
        arguments += QString::fromStdString(group);
    std::string output;
    try {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The peer mode reaches the script only through INN_LOCAL_PEER in its environment.
        if (localClient == LocalClient::PeerUntilModeReader)
            environment.insert(QStringLiteral("INN_LOCAL_PEER"), QStringLiteral("1"));
        // The start gets 120 seconds; a failure throws after the stop action has run on the same
        // directory.
        output = runServerScript(script, arguments, 120000, environment);
    } catch (const std::runtime_error &) {
        // A start that was cut short stops what it had started.
        stopServerScript(script, m_directory);
        throw;
    }
    const std::map<std::string, std::string> values = serverScriptValues(output);
    // at() throws when the script printed no such key, and stoi throws on a value that is not a
    // number.
    m_port = std::uint16_t(std::stoi(values.at("PORT")));
    m_tlsPort = std::uint16_t(std::stoi(values.at("TLS_PORT")));
    m_user = values.at("USER");
    m_password = values.at("PASSWORD");
    m_caFile = values.at("CA_FILE");
}

InnServer::~InnServer()
{
    stopServerScript(script, m_directory);
}

void InnServer::newGroup(const std::string &group)
{
    // The group is created through the server's control program, with a 30-second limit on the
    // script.
    runServerScript(script,
                    {QStringLiteral("tool"), QString::fromStdString(m_directory.string()), QStringLiteral("ctlinnd"),
                     QStringLiteral("-t"), QStringLiteral("10"), QStringLiteral("newgroup"),
                     QString::fromStdString(group), QStringLiteral("y")},
                    30000);
}

void InnServer::describeGroup(const std::string &group, const std::string &description)
{
    // nnrpd reads the file at each LIST NEWSGROUPS; appending keeps its owner and mode.
    std::ofstream file(m_directory / "db" / "newsgroups", std::ios::app | std::ios::binary);
    file << group << '\t' << description << '\n';
    if (!file.flush())
        throw std::runtime_error("cannot write the newsgroups file of the news server");
}

std::string InnServer::post(const std::string &article)
{
    return postAll({article}).front();
}

std::vector<std::string> InnServer::postAll(const std::vector<std::string> &articles)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    if (!socket.waitForConnected(10000))
        throw std::runtime_error("cannot connect to the news server");
    // The greeting is read and dropped without checking its code.
    readReply(socket);
    // A peer in transit mode may not POST until it asks to read.
    socket.write("MODE READER\r\n");
    const std::string reading = readReply(socket);
    // Any 20x reply is taken as success, so both 200 and 201 pass.
    if (!reading.starts_with("20"))
        throw std::runtime_error("MODE READER refused: " + reading);
    std::vector<std::string> messageIds;
    for (const std::string &article : articles) {
        socket.write("POST\r\n");
        const std::string go = readReply(socket);
        if (!go.starts_with("340"))
            throw std::runtime_error("POST refused: " + go);
        // RFC 3977 3.1.1: CR LF line ends, a line starting with "." gets another.
        std::string wire;
        size_t start = 0;
        // Splits on "\n" and ends each line with CR LF, doubling a leading dot: "a\n.b" becomes
        // "a\r\n..b\r\n.\r\n". A trailing "\n" adds no empty line, and an empty article sends only
        // ".\r\n".
        while (start < article.size()) {
            size_t end = article.find('\n', start);
            if (end == std::string::npos)
                end = article.size();
            const std::string line = article.substr(start, end - start);
            wire += (line.starts_with('.') ? "." : "") + line + "\r\n";
            start = end + 1;
        }
        wire += ".\r\n";
        socket.write(wire.data(), qint64(wire.size()));
        const std::string done = readReply(socket);
        if (!done.starts_with("240"))
            throw std::runtime_error("article refused: " + done);
        // The Message-ID is the text from the first '<' to the next '>', so "240 <x@y> posted"
        // gives "<x@y>"; a reply without '<' gives an empty string.
        const size_t open = done.find('<');
        messageIds.push_back(open == std::string::npos ? std::string()
                                                       : done.substr(open, done.find('>', open) - open + 1));
    }
    // QUIT is sent without reading its reply; the wait lets the bytes go out before the socket is
    // destroyed.
    socket.write("QUIT\r\n");
    socket.waitForBytesWritten(1000);
    return messageIds;
}

// Each header becomes "Name: value\n", then an empty line, then the body unchanged, which is the
// form post expects.
std::string makeArticle(const std::vector<std::pair<std::string, std::string>> &headers, const std::string &body)
{
    std::string article;
    for (const auto &[name, value] : headers)
        article += name + ": " + value + "\n";
    return article + "\n" + body;
}
