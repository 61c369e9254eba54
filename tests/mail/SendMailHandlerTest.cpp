// Owner handlers that reach into the component while it runs them: a handler that assigns
// another handler to its own event, and an owner that destroys the component from a handler.
// Run under AddressSanitizer, a component that touched freed memory fails these tests.

#include "mail/SendMail.h"

#include "tests/support/AiosmtpdServer.h"
#include "tests/support/MailRecorder.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <optional>

using namespace std::literals;

namespace {

// A port on 127.0.0.1 that refuses connections for as long as the object lives: bound, never
// listening.
class RefusingPort {
public:
    RefusingPort()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~RefusingPort() { ::close(m_socket); }
    RefusingPort(const RefusingPort &) = delete;
    RefusingPort &operator=(const RefusingPort &) = delete;

    std::uint16_t port() const { return m_port; }

private:
    int m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    std::uint16_t m_port = 0;
};

// Runs the event loop until `done` or about ten seconds have passed.
bool waitUntil(const std::function<bool()> &done)
{
    const QDeadlineTimer deadline(10000);
    QTimer wake;
    wake.start(10);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

// Where a send goes: a real server, or a port that refuses.
enum class Target { Server, RefusingPort, Nowhere };

struct HandlerCase {
    const char *name;
    Target target;
    // Installs the handler under test; it calls `act` (once) at the point the row chooses.
    std::function<void(SendMail &, std::function<void(SendMail *)> act)> install;
};

void infoAt(SendMail &mail, SendMailInfo wanted, std::function<void(SendMail *)> act)
{
    mail.setOnMailInfo([=](SendMail *sender, SendMailInfo info, std::string) {
        if (info == wanted)
            act(sender);
    });
}

void errorAt(SendMail &mail, std::function<void(SendMail *)> act)
{
    mail.setOnMailError([=](SendMail *sender, SendMailError, std::string) { act(sender); });
}

void feedAt(SendMail &mail, std::function<void(SendMail *)> act)
{
    mail.setOnFeedData([=](SendMail *sender, std::string &) { act(sender); });
}

// The points at which the owner's code runs inside the component.
const auto handlerCases = testing::Values(
    HandlerCase{"error_before_connecting", Target::Nowhere,
                [](SendMail &m, auto act) {
                    m.setTO_Address("");
                    errorAt(m, act);
                }},
    HandlerCase{"error_from_the_event_loop", Target::RefusingPort, [](SendMail &m, auto act) { errorAt(m, act); }},
    HandlerCase{"info_on_a_recipient", Target::Server,
                [](SendMail &m, auto act) { infoAt(m, SendMailInfo::Recipient_Sent, act); }},
    HandlerCase{"info_on_data_in_the_message", Target::Server,
                [](SendMail &m, auto act) {
                    m.setMailText({"a line of text"});
                    infoAt(m, SendMailInfo::Text_Progress, act);
                }},
    HandlerCase{"info_on_data_sent", Target::Server,
                [](SendMail &m, auto act) { infoAt(m, SendMailInfo::Data_Sent, act); }},
    HandlerCase{"info_on_acceptance", Target::Server,
                [](SendMail &m, auto act) { infoAt(m, SendMailInfo::Mail_Accepted, act); }},
    HandlerCase{"info_on_disconnection", Target::Server,
                [](SendMail &m, auto act) { infoAt(m, SendMailInfo::Server_Disconnected, act); }},
    HandlerCase{"feed", Target::Server, [](SendMail &m, auto act) { feedAt(m, act); }});

class HandlerTest : public testing::TestWithParam<HandlerCase> {
protected:
    // A component aimed at the row's target, with a recipient.
    void aim(SendMail &mail)
    {
        if (GetParam().target == Target::Server)
            server.emplace();
        mail.setSMTP_Server("127.0.0.1");
        mail.setSMTP_Port(server ? server->port() : refusing.port());
        mail.setFROM_Address("ann@example.org");
        mail.setTO_Address("bob@example.org");
        mail.setTimeoutReply(10);
    }

    std::optional<AiosmtpdServer> server;
    RefusingPort refusing;
};

class OwnerDestroysTheComponent : public HandlerTest {};

// The owner deletes the component in its handler: the component stops where it is, touching
// nothing of itself, and nothing more is reported.
TEST_P(OwnerDestroysTheComponent, NothingRunsOnTheDestroyedComponent)
{
    auto *mail = new SendMail;
    aim(*mail);
    bool destroyed = false;
    int eventsAfter = 0;
    mail->setOnDone([&](QObject *) { eventsAfter += destroyed; });
    GetParam().install(*mail, [&](SendMail *sender) {
        if (destroyed) {
            ++eventsAfter;
            return;
        }
        EXPECT_EQ(sender, mail);
        destroyed = true;
        delete sender;
    });
    mail->setAction(TMailAction::Send_Mail);
    EXPECT_TRUE(waitUntil([&] { return destroyed; }));
    MailRecorder::runFor(200);
    EXPECT_EQ(eventsAfter, 0);
    if (!destroyed)
        delete mail;
}

INSTANTIATE_TEST_SUITE_P(Rows, OwnerDestroysTheComponent, handlerCases, RowName());

class HandlerReplacesItself : public HandlerTest {};

// A handler that assigns a new handler to its own event goes on running with what it holds,
// and the send ends as usual.
TEST_P(HandlerReplacesItself, OldHandlerRunsToItsEnd)
{
    SendMail mail;
    aim(mail);
    MailRecorder recorder(mail);
    // The row's handler replaces itself by one that does nothing, then reads what it holds.
    const auto install = GetParam().install;
    const std::string mark(64, 'm');
    int runs = 0;
    install(mail, [&, install, mark](SendMail *sender) {
        ++runs;
        install(*sender, [](SendMail *) {});
        EXPECT_EQ(mark, std::string(64, 'm')); // read after the closure was replaced
    });
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(recorder.waitForDone(1, 30000));
    EXPECT_EQ(runs, 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, HandlerReplacesItself, handlerCases, RowName());

} // namespace
