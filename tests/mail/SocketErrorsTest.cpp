// Every Windows Sockets error number the mail component meets, as it reports it.

#include "mail/SocketErrors.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks that mapSocketError turns each Windows Sockets error number into the component's
// SendMailError code and its report text. Each row groups every number expected to share one code
// and one text, so a single parameterised test covers many numbers. The test body walks a row's
// numbers and checks both fields of the returned MappedSocketError, streaming the number into any
// failure message so the failing one can be told apart. The last row holds numbers expected to
// match no group and land on Unknown_Error.
struct MappingCase {
    // The row's label, given to RowName as the name of the generated test.
    const char *name;
    // Several numbers per row state that a whole group maps alike; an empty list would check
    // nothing and pass.
    std::vector<int> socketErrors;
    SendMailError code;
    std::string text;
};

class SocketErrorMappingTest : public testing::TestWithParam<MappingCase> {};

TEST_P(SocketErrorMappingTest, ReportsCodeAndText)
{
    for (const int socketError : GetParam().socketErrors) {
        const MappedSocketError mapped = mapSocketError(socketError);
        EXPECT_EQ(mapped.code, GetParam().code) << socketError;
        EXPECT_EQ(mapped.text, GetParam().text) << socketError;
    }
}

// Each row adds one test; adding a number to a row's list adds a check without adding a test.
INSTANTIATE_TEST_SUITE_P(
    Rows, SocketErrorMappingTest,
    testing::Values(
        MappingCase{"not_initialised", {10093}, SendMailError::Winsock_Not_Initialized, "Winsock not initialized"},
        MappingCase{"network_down", {10050}, SendMailError::Network_Down, "Network down"},
        MappingCase{"access", {10013}, SendMailError::Invalid_Address, "Invalid address specified"},
        MappingCase{"internal",
                    {10004, 10014, 10022, 10036, 10038, 10040, 10045, 10047, 10048, 10056, 10057, 10058},
                    SendMailError::Internal_Error,
                    "Unexpected internal error in component"},
        MappingCase{"general", {10052, 10055}, SendMailError::General_Winsock_Error, "General Winsock Error"},
        MappingCase{"aborted",
                    {10053},
                    SendMailError::Connection_Aborted,
                    "Connection aborted due to timeout or other failure"},
        MappingCase{"reset", {10054}, SendMailError::Connection_Reset, "Connection reset by remote side"},
        MappingCase{"timed_out", {10060}, SendMailError::Timeout, "timeout"},
        MappingCase{"out_of_sockets", {10024}, SendMailError::Out_Of_Sockets, "Out of sockets"},
        MappingCase{"unreachable_network", {10051}, SendMailError::Network_Unreachable, "Network unreachable"},
        MappingCase{"address_not_available", {10049}, SendMailError::Address_Not_Available, "Address not available"},
        MappingCase{"refused", {10061}, SendMailError::Connection_Refused, "Connection Refused"},
        MappingCase{"resolution",
                    {11001, 11002, 11003, 11004},
                    SendMailError::Address_Resolution_Error,
                    "Address resolution error"},
        MappingCase{"unreachable_host", {10065}, SendMailError::Host_Unreachable, "Host Unreachable"},
        MappingCase{
            "in_no_row", {10035, 10009, 10064, 10091, 11005, 1}, SendMailError::Unknown_Error, "Unknown Error"}),
    RowName());

} // namespace
