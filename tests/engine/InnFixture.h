#pragma once

#include "tests/engine/EngineRun.h"
#include "tests/support/AiosmtpdServer.h"
#include "tests/support/InnServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// The INN of a test program: started before its first test and stopped after its last, as
// ctest runs each test in a process of its own.
InnServer &innServer();

// "127.0.0.1:port" of INN's plain port.
std::string plainServer();

// A group of its own for each test, so that tests never see each other's articles.
std::string freshGroup(const std::string &name);

std::string article(const std::string &group, const std::string &subject, const std::string &extra = {},
                    const std::string &from = "Ann Example <ann@example.test>");

// The mail's subject; the mail component ends the header line with two blanks.
std::string subjectOf(const std::filesystem::path &mail);
// The subjects of the server's mails, in the order they arrived.
std::vector<std::string> subjectsOf(const AiosmtpdServer &server);

// A test in a directory of its own, with INN for news and an aiosmtpd for mail.
class EngineInnTest : public ::testing::Test {
protected:
    EngineConfig config()
    {
        EngineConfig config;
        config.nntp = plainServer();
        config.smtp = "127.0.0.1:" + std::to_string(smtp.port());
        return config;
    }
    // The same, scanning the group alone for the general term "match".
    EngineConfig config(const std::string &group)
    {
        EngineConfig config = this->config();
        config.generalTerms = {"match"};
        config.groups = {{group, {}}};
        return config;
    }

    TempDir directory;
    AiosmtpdServer smtp;
};
