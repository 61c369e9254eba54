#pragma once

// Dialogue scripts for ScriptedLineServer and the table test that plays them: the exact lines
// the component sends and the exact events it raises. SendMailDialogueTest.cpp defines the
// test; each file of rows instantiates it.

#include "mail/SendMail.h"

#include "tests/support/MailRecorder.h"
#include "tests/support/ScriptedLineServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

using Script = std::vector<std::string>;

inline Script operator+(Script a, const Script &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The lines the component must have sent: the "C:" rows of the script.
inline std::vector<std::string> clientLines(const Script &script)
{
    std::vector<std::string> lines;
    for (const std::string &row : script) {
        if (row.starts_with("C: "))
            lines.push_back(row.substr(3));
    }
    return lines;
}

// Greeting, HELO and MAIL FROM, answered.
inline Script opening()
{
    return {"S: 220 sink ready", "C: HELO " + localHostName(), "S: 250 hello", "C: MAIL FROM:<ann@example.org>",
            "S: 250 sender ok"};
}

// The end of the data accepted, QUIT answered.
inline const Script closing = {"C: .", "S: 250 queued", "C: QUIT", "S: 221 bye", "X: close"};

inline void configure(SendMail &mail, const ScriptedLineServer &server)
{
    mail.setSMTP_Server("127.0.0.1");
    mail.setSMTP_Port(server.port());
    mail.setFROM_Address("ann@example.org");
    mail.setFROM_Name("Ann");
    mail.setTimeoutReply(10);
}

inline const std::string host = "info Server_Connected 127.0.0.1";
inline const std::vector<std::string> delivered = {"info Mail_Accepted ", "info Server_Disconnected ", "done"};

struct DialogueCase {
    const char *name;
    std::function<void(SendMail &)> setup;
    Script script;
    std::vector<std::string> events; // without Data_Sent and Reply_Received
};

class SendMailDialogueTest : public testing::TestWithParam<DialogueCase> {};
