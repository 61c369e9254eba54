#pragma once

#include "tests/engine/EngineRun.h"
#include "tests/support/AiosmtpdServer.h"
#include "tests/support/InnServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QProcess>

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

    // Where a mail server that kills the engine (AiosmtpdFaults::killPidFile) reads its number.
    std::filesystem::path enginePidFile() const { return directory.path() / "engine.pid"; }
    // A --once pass scanning `groups` for "match" and mailing to the server at `mailPort`, which
    // kills it (SIGKILL) at a message: the engine's number is in enginePidFile() once it runs.
    void runEngineToItsKill(std::uint16_t mailPort, const std::vector<std::string> &groups)
    {
        EngineConfig settings = config();
        settings.smtp = "127.0.0.1:" + std::to_string(mailPort);
        settings.generalTerms = {"match"};
        for (const std::string &group : groups)
            settings.groups.push_back({group, {}});
        settings.write();
        QProcess engine;
        prepareEngine(engine, {"--once"});
        engine.start();
        ASSERT_TRUE(engine.waitForStarted());
        TempDir::writeFile(enginePidFile(), std::to_string(engine.processId()));
        ASSERT_TRUE(engine.waitForFinished(60000));
        ASSERT_EQ(engine.exitStatus(), QProcess::CrashExit) << engineLog();
    }

    TempDir directory;
    AiosmtpdServer smtp;
};
