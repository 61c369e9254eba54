#pragma once

#include <string>
#include <vector>

// Rows of a scripted mail server's dialogue with the engine (ScriptedLineServer.h).

// The greeting and the answer to HELO.
inline const std::vector<std::string> mailGreeting = {"S: 220 ready", "C: HELO", "S: 250 hello"};

// The greeting, STARTTLS and the EHLO over TLS of a server that offers AUTH PLAIN.
inline const std::vector<std::string> startTlsGreeting = {"S: 220 ready",
                                                          "C: EHLO",
                                                          "S: 250-hi\r\n250-STARTTLS\r\n250 AUTH PLAIN",
                                                          "C: STARTTLS",
                                                          "S: 220 go ahead",
                                                          "X: tls",
                                                          "C: EHLO",
                                                          "S: 250-hi\r\n250 AUTH PLAIN"};

// A mail server's side of one mail after the greeting, up to the end of its data.
inline std::vector<std::string> upToTheData(const std::string &recipientReply = "250 ok")
{
    return {"C: MAIL", "S: 250 ok", "C: RCPT", "S: " + recipientReply, "C: DATA", "S: 354 go on", "D:"};
}

// One script after the other.
inline std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
