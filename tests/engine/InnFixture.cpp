/*
 * Keeps one InnServer for the whole test program and gives tests small helpers around it. A gtest
 * global environment creates the server before the first test and deletes it after the last, so
 * `inn` is null outside that span and the helpers that use it are for use inside tests only.
 * `freshGroup` makes a numbered group per call, `article` builds a posting's text, and `subjectOf`
 * and `subjectsOf` read back the subjects of the mails the aiosmtpd received.
 */
#include "tests/engine/InnFixture.h"

namespace {

InnServer *inn = nullptr;

class InnEnvironment : public ::testing::Environment {
public:
    void SetUp() override { inn = new InnServer(); }
    void TearDown() override
    {
        delete inn;
        inn = nullptr;
    }
};
// Registered while static objects are initialised, before gtest runs any test; gtest owns the
// environment object from here on.
const auto *const innEnvironment = ::testing::AddGlobalTestEnvironment(new InnEnvironment);

} // namespace

InnServer &innServer()
{
    return *inn;
}

std::string plainServer()
{
    return "127.0.0.1:" + std::to_string(inn->port());
}

std::string freshGroup(const std::string &name)
{
    static int counter = 0;
    // The counter keeps names unique within the process: two calls with "listed" give
    // "vorpa.test.listed.1" and "vorpa.test.listed.2".
    const std::string group = "vorpa.test." + name + "." + std::to_string(++counter);
    inn->newGroup(group);
    return group;
}

std::string article(const std::string &group, const std::string &subject, const std::string &extra,
                    const std::string &from)
{
    return "From: " + from + "\nNewsgroups: " + group + "\nSubject: " + subject + "\n" + extra + "\nThe body of \""
           + subject + "\".\n";
}

std::string subjectOf(const std::filesystem::path &mail)
{
    const std::vector<std::string> subjects = parseMessage(mail).header("Subject");
    if (subjects.size() != 1)
        return "(" + std::to_string(subjects.size()) + " subjects)";
    std::string subject = subjects[0];
    // Trailing blanks are cut, so tests compare the bare subject.
    while (subject.ends_with(' '))
        subject.pop_back();
    return subject;
}

std::vector<std::string> subjectsOf(const AiosmtpdServer &server)
{
    std::vector<std::string> found;
    for (const auto &mail : server.messages())
        found.push_back(subjectOf(mail));
    return found;
}
