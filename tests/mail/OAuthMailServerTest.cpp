// The mail server that checks OAuth2 tokens (OAuthMailServer), driven by Python's smtplib: what
// Postfix and Dovecot answer to each mechanism and token, as the mail component's tests will
// meet them. Every expected line is the server's own reply.

#include "tests/support/OAuthMailServer.h"
#include "tests/support/Python.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using testing::ElementsAreArray;
using testing::HasSubstr;

namespace {

// Logs in with one mechanism and prints, one a line: the AUTH mechanisms of the last EHLO ("-"
// for none), the reply to AUTH, and for a 334 the "status" of its challenge's JSON (RFC 7628
// 3.2.2) and the reply to the client's answer (RFC 7628 3.2.3: "\x01" for OAUTHBEARER; an
// empty line for XOAUTH2), then "sent" with the reply to the end of data after a login, and
// the reply to QUIT.
// Arguments: port, CA file, mechanism, user, token (the password for PLAIN), STARTTLS first
// ("1") or not, subject.
const char *const loginScript = R"(
import base64, json, smtplib, ssl, sys
port, ca_file, mechanism, user, token, starttls, subject = sys.argv[1:8]
def line(reply):
    print(reply[0], reply[1].decode())
def b64(text):
    return base64.b64encode(text.encode()).decode()
client = smtplib.SMTP("127.0.0.1", int(port), timeout=30)
client.ehlo("client.test")
if starttls == "1":
    client.starttls(context=ssl.create_default_context(cafile=ca_file))
    client.ehlo("client.test")
print("AUTH", client.esmtp_features.get("auth", "-").strip())
if mechanism == "XOAUTH2":
    initial, answer = "user=%s\x01auth=Bearer %s\x01\x01" % (user, token), ""
elif mechanism == "OAUTHBEARER":
    initial, answer = "n,a=%s,\x01host=127.0.0.1\x01port=%s\x01auth=Bearer %s\x01\x01" % (user, port, token), b64("\x01")
else:
    initial, answer = "\0%s\0%s" % (user, token), ""
reply = client.docmd("AUTH", mechanism + " " + b64(initial))
if reply[0] == 334:
    print(334, "status=" + json.loads(base64.b64decode(reply[1]))["status"])
    reply = client.docmd(answer)
line(reply)
if reply[0] == 235:
    client.mail(user)
    client.rcpt("someone@example.org")
    code, _ = client.data(("Subject: %s\r\n\r\nSent with %s.\r\n" % (subject, mechanism)).encode())
    print("sent", code)
line(client.docmd("QUIT"))
)";

using State = OAuthMailServer::TokenState;

struct LoginCase {
    const char *name;
    const char *mechanism;
    State state;
    bool tokenOfAnotherUser; // the endpoint names another user than the one who logs in
    bool startTls;
    std::vector<std::string> replies;
    // Where Dovecot 2.4 (Debian 13) answers otherwise than 2.3 (Debian 12); empty: alike.
    std::vector<std::string> repliesOnDovecot24 = {};
};

const std::string offered = "AUTH PLAIN LOGIN XOAUTH2 OAUTHBEARER";
const std::string accepted = "235 2.7.0 Authentication successful";
const std::string refused = "535 5.7.8 Error: authentication failed: (reason unavailable)";
const std::string notBeforeTls = "503 5.5.1 Error: authentication not enabled";
const std::string sent = "sent 250";
const std::string bye = "221 2.0.0 Bye";
// Dovecot's challenges: XOAUTH2's status is an HTTP status, OAUTHBEARER's one of RFC 6750 3.1.
const std::string xoauth2Unauthorized = "334 status=401";
const std::string oauthbearerInvalid = "334 status=invalid_token";

// clang-format off
const LoginCase loginCases[] = {
    {"xoauth2_active_token", "XOAUTH2", State::Active, false, true, {offered, accepted, sent, bye}},
    {"oauthbearer_active_token", "OAUTHBEARER", State::Active, false, true, {offered, accepted, sent, bye}},
    {"xoauth2_expired_token", "XOAUTH2", State::Expired, false, true, {offered, xoauth2Unauthorized, refused, bye}},
    {"oauthbearer_expired_token", "OAUTHBEARER", State::Expired, false, true, {offered, oauthbearerInvalid, refused, bye}},
    // Dovecot 2.4 refuses a token of another user without a challenge.
    {"xoauth2_token_of_another_user", "XOAUTH2", State::Active, true, true, {offered, xoauth2Unauthorized, refused, bye},
     {offered, refused, bye}},
    {"oauthbearer_token_of_another_user", "OAUTHBEARER", State::Active, true, true,
     {offered, oauthbearerInvalid, refused, bye}, {offered, refused, bye}},
    // Dovecot 2.3 refuses a token it could not check without a challenge; 2.4 sends one.
    {"xoauth2_endpoint_fails", "XOAUTH2", State::EndpointFails, false, true, {offered, refused, bye},
     {offered, "334 status=500", refused, bye}},
    {"oauthbearer_endpoint_fails", "OAUTHBEARER", State::EndpointFails, false, true, {offered, refused, bye},
     {offered, "334 status=internal_failure", refused, bye}},
    {"xoauth2_before_starttls", "XOAUTH2", State::Active, false, false, {"AUTH -", notBeforeTls, bye}},
    {"oauthbearer_before_starttls", "OAUTHBEARER", State::Active, false, false, {"AUTH -", notBeforeTls, bye}},
    {"plain_password", "PLAIN", State::Active, false, true, {offered, accepted, sent, bye}},
};
// clang-format on

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> split;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        split.push_back(line);
    return split;
}

class OAuthMailServerTest : public testing::TestWithParam<LoginCase> {
protected:
    OAuthMailServer server;
};

TEST_P(OAuthMailServerTest, AnswersLoginAsPostfixAndDovecotDo)
{
    const LoginCase &row = GetParam();
    const std::string token = std::string("token-") + row.name;
    const bool password = std::string(row.mechanism) == "PLAIN";
    if (!password)
        server.setToken(token, row.tokenOfAnotherUser ? "someone-else@example.test" : server.user(), row.state);
    const std::string subject = std::string("Login ") + row.name;
    const std::string output = runPython(
        loginScript, {},
        {QString::number(server.port()), QString::fromStdString(server.caFile().string()), row.mechanism,
         QString::fromStdString(server.user()), QString::fromStdString(password ? server.password() : token),
         row.startTls ? "1" : "0", QString::fromStdString(subject)});
    const bool dovecot24 = !server.dovecotVersion().starts_with("2.3.");
    const std::vector<std::string> &replies = dovecot24 && !row.repliesOnDovecot24.empty() ? row.repliesOnDovecot24
                                                                                           : row.replies;
    EXPECT_THAT(lines(output), ElementsAreArray(replies)) << "Dovecot " << server.dovecotVersion() << "\n"
                                                          << server.logs();
    // A login that sent a mail delivered it into the server's maildir.
    if (std::find(replies.begin(), replies.end(), sent) != replies.end()) {
        const std::vector<std::filesystem::path> messages = server.waitForMessages(1);
        ASSERT_EQ(messages.size(), 1U) << server.logs();
        EXPECT_THAT(TempDir::readFile(messages.front()), HasSubstr("Subject: " + subject));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, OAuthMailServerTest, testing::ValuesIn(loginCases), RowName());

} // namespace
