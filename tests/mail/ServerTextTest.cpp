// What an SMTP_Server text names, and what a send does with it: connects to an address, looks a
// name up, and refuses what is neither before it starts anything.

#include "mail/ServerText.h"
#include "mail/SendMail.h"

#include "tests/mail/DialogueScript.h"
#include "tests/support/MailRecorder.h"
#include "tests/support/RowName.h"
#include "tests/support/ScriptedLineServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace std::literals;
using testing::ElementsAreArray;

namespace {

struct ServerTextCase {
    const char *name;
    std::string text;
    ServerText kind;
};

class ServerTextTest : public testing::TestWithParam<ServerTextCase> {};

TEST_P(ServerTextTest, NamesAnAddressAHostOrNeither)
{
    EXPECT_EQ(classifyServerText(GetParam().text), GetParam().kind);
}

using enum ServerText;

INSTANTIATE_TEST_SUITE_P(
    Rows, ServerTextTest,
    testing::Values(
        ServerTextCase{"loopback_address", "127.0.0.1", DottedAddress},
        ServerTextCase{"highest_address", "255.255.255.255", DottedAddress},
        ServerTextCase{"zeros", "0.0.0.0", DottedAddress},
        ServerTextCase{"three_digit_parts", "192.168.100.200", DottedAddress},
        ServerTextCase{"name", "mail.example.org", HostName},
        ServerTextCase{"single_label_name", "localhost", HostName},
        ServerTextCase{"name_that_begins_with_a_digit", "1and1.example", HostName},
        ServerTextCase{"digits_then_a_name", "10.mail.example", HostName},
        ServerTextCase{"name_with_the_root", "1and1.example.", HostName},
        // Texts that do not begin with a digit were always names; the lookup judges them.
        ServerTextCase{"letter_then_digits", "x.1.2.3", HostName}, ServerTextCase{"five_numbers", "1.2.3.4.5", Neither},
        ServerTextCase{"address_with_a_letter_after_it", "127.0.0.1x", Neither},
        ServerTextCase{"number_over_255", "300.1.2.3", Neither}, ServerTextCase{"three_numbers", "127.0.1", Neither},
        ServerTextCase{"two_numbers", "127.1", Neither}, ServerTextCase{"one_number", "2130706433", Neither},
        ServerTextCase{"leading_zero_that_would_be_octal", "010.0.0.1", Neither},
        ServerTextCase{"four_digit_part", "0127.0.0.1", Neither}, ServerTextCase{"empty_part", "127..0.1", Neither},
        ServerTextCase{"trailing_dot_after_an_address", "127.0.0.1.", Neither},
        ServerTextCase{"with_a_port", "127.0.0.1:25", Neither}, ServerTextCase{"hexadecimal", "0x7f.0.0.1", Neither},
        ServerTextCase{"single_label_beginning_with_a_digit", "1mail", Neither},
        ServerTextCase{"address_then_a_blank", "127.0.0.1 ", Neither}),
    RowName());

class SendMailServerTest : public testing::Test {
protected:
    void send()
    {
        mail.setTO_Address("bob@example.org");
        mail.setAction(TMailAction::Send_Mail);
    }

    SendMail mail;
    MailRecorder recorder{mail};
};

// A text that is neither ends the send before the sockets library is even started, where it
// once went to 255.255.255.255 and came back as "Network unreachable". Writing an empty text
// keeps it, as it keeps any other; the next good text is used as usual.
TEST_F(SendMailServerTest, NeitherAnAddressNorANameIsRefusedBeforeAnythingStarts)
{
    const std::vector<std::string> refused = {"error Invalid_Address Invalid address specified", "done"};
    mail.setSMTP_Server("1.2.3.4.5");
    send();
    ASSERT_TRUE(recorder.waitForDone());
    EXPECT_THAT(recorder.events(), ElementsAreArray(refused));
    EXPECT_FALSE(mail.WinsockStarted());

    recorder.clear();
    mail.setSMTP_Server("");
    send();
    ASSERT_TRUE(recorder.waitForDone(2));
    EXPECT_THAT(recorder.events(), ElementsAreArray(refused));

    ScriptedLineServer server(opening()
                              + Script{"C: RCPT TO:<bob@example.org>", "S: 250 ok", "C: DATA", "S: 354 go",
                                       "D:", "S: 250 queued", "C: QUIT", "S: 221 bye", "X: close"});
    recorder.clear();
    configure(mail, server);
    send();
    ASSERT_TRUE(recorder.waitForDone(3));
    EXPECT_THAT(recorder.events(), ElementsAreArray({host, "info Recipient_Sent bob@example.org"s,
                                                     "info Mail_Accepted "s, "info Server_Disconnected "s, "done"s}));
}

// A name that begins with a digit goes to the lookup (once taken as an address without one).
// Longer than a host name may be, it is refused by the lookup itself without asking any name
// server.
TEST_F(SendMailServerTest, ANameThatBeginsWithADigitIsLookedUp)
{
    const std::string name = "1and1." + std::string(60, 'm') + ".example";
    mail.setSMTP_Server(name);
    send();
    ASSERT_TRUE(recorder.waitForDone());
    EXPECT_THAT(recorder.events(),
                ElementsAreArray({"info Resolving_Host " + name,
                                  "error Address_Resolution_Error Address resolution error"s, "done"s}));
}

} // namespace
