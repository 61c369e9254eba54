// Logins with an OAuth2 token against a real server that checks tokens (OAuthMailServer:
// Postfix submission with Dovecot's XOAUTH2 and OAUTHBEARER asking an endpoint of the test's
// own): each mechanism with each answer of the endpoint, through STARTTLS as a user would send.

#include "mail/SendMail.h"

#include "tests/support/MailRecorder.h"
#include "tests/support/OAuthMailServer.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

using testing::Contains;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

using State = OAuthMailServer::TokenState;

struct TokenLoginCase {
    const char *name;
    const char *offered; // the mechanisms the server offers ("" for all four)
    const char *mechanism; // the one the component must choose
    State state;
    bool tokenOfAnotherUser; // the endpoint names another user than the one who logs in
    // The "status" of the server's error challenge, as the failure's words give it ("" for a
    // refusal without challenge, nullptr for a login that succeeds); Dovecot 2.4 (Debian 13)
    // answers some cases otherwise than 2.3 (Debian 12): nullptr there for alike.
    const char *status;
    const char *statusOnDovecot24 = nullptr;
};

// clang-format off
const TokenLoginCase tokenLoginCases[] = {
    {"oauthbearer_preferred_active_token", "", "OAUTHBEARER", State::Active, false, nullptr},
    {"xoauth2_active_token", "xoauth2", "XOAUTH2", State::Active, false, nullptr},
    {"oauthbearer_expired_token", "", "OAUTHBEARER", State::Expired, false, "status invalid_token"},
    {"xoauth2_expired_token", "xoauth2", "XOAUTH2", State::Expired, false, "status 401"},
    // Dovecot 2.4 refuses a token of another user without a challenge.
    {"oauthbearer_token_of_another_user", "", "OAUTHBEARER", State::Active, true, "status invalid_token", ""},
    {"xoauth2_token_of_another_user", "xoauth2", "XOAUTH2", State::Active, true, "status 401", ""},
    // Dovecot 2.3 refuses a token it could not check without a challenge; 2.4 sends one.
    {"oauthbearer_endpoint_fails", "", "OAUTHBEARER", State::EndpointFails, false, "", "status internal_failure"},
    {"xoauth2_endpoint_fails", "xoauth2", "XOAUTH2", State::EndpointFails, false, "", "status 500"},
};
// clang-format on

class SendMailOAuthTest : public testing::TestWithParam<TokenLoginCase> {};

TEST_P(SendMailOAuthTest, LogsInWithTheTokenOrTellsWhyNot)
{
    const TokenLoginCase &row = GetParam();
    OAuthMailServer server(row.offered);
    const std::string token = std::string("token-") + row.name;
    server.setToken(token, row.tokenOfAnotherUser ? "someone-else@example.test" : server.user(), row.state);

    SendMail mail;
    MailRecorder recorder(mail, MailRecorder::Record::Everything);
    mail.setSMTP_Server("127.0.0.1");
    mail.setSMTP_Port(server.port());
    mail.setSecurity(SmtpSecurity::StartTls);
    mail.setCaFile(server.caFile().string());
    // No Auth_User: the sender logs in.
    mail.setFROM_Address(server.user());
    mail.setTO_Address("someone@example.org");
    mail.setSubject(std::string("Token ") + row.name);
    mail.setMailText({"Sent with a token."});
    mail.setAuth_Token(token);
    mail.setTimeoutReply(30);
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(recorder.waitForDone(1, 60000)) << server.logs();

    const std::vector<std::string> &events = recorder.events();
    EXPECT_THAT(events, Contains("info Data_Sent AUTH " + std::string(row.mechanism) + " ********\r\n"));
    for (const std::string &event : events)
        EXPECT_THAT(event, Not(HasSubstr(token)));
    const bool dovecot24 = !server.dovecotVersion().starts_with("2.3.");
    const char *status = dovecot24 && row.statusOnDovecot24 ? row.statusOnDovecot24 : row.status;
    if (!status) {
        EXPECT_TRUE(mail.MailSent()) << server.logs();
        EXPECT_THAT(events, Contains("info Authenticated " + server.user()));
        const std::vector<std::filesystem::path> messages = server.waitForMessages(1);
        ASSERT_EQ(messages.size(), 1U) << server.logs();
        EXPECT_THAT(TempDir::readFile(messages.front()), HasSubstr(std::string("Subject: Token ") + row.name));
        return;
    }
    // The challenge (when one came) is answered as the mechanism defines it, the 535 that follows
    // is the one error, with the challenge's status in its words, and QUIT ends the session.
    const std::string refusal = "error Authentication_Failed Authentication failed: 535 5.7.8 ";
    const std::string answer = std::string(row.mechanism) == "OAUTHBEARER" ? "AQ==" : "";
    const auto error = std::find_if(events.begin(), events.end(),
                                    [](const std::string &event) { return event.starts_with("error "); });
    ASSERT_NE(error, events.end()) << server.logs();
    EXPECT_THAT(*error, StartsWith(refusal));
    if (*status) {
        EXPECT_THAT(events, Contains("info Data_Sent " + answer + "\r\n"));
        EXPECT_THAT(*error, HasSubstr("(" + std::string(row.mechanism) + " token refused: " + status));
    } else {
        EXPECT_THAT(*error, Not(HasSubstr("token refused")));
    }
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const std::string &event) { return event.starts_with("error "); }),
              1);
    EXPECT_THAT(std::vector<std::string>(error + 1, events.end()),
                testing::ElementsAre("info Data_Sent QUIT\r\n", "info Reply_Received 221 2.0.0 Bye",
                                     "info Server_Disconnected ", "done"));
    EXPECT_EQ(mail.lastCommand(), "AUTH " + std::string(row.mechanism) + " ********");
    EXPECT_THAT(mail.lastReply(), StartsWith("535 5.7.8 "));
    EXPECT_FALSE(mail.MailSent());
}

INSTANTIATE_TEST_SUITE_P(Rows, SendMailOAuthTest, testing::ValuesIn(tokenLoginCases), RowName());

} // namespace
