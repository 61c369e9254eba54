#pragma once

#include "mail/SendMail.h"

#include <string>
#include <vector>

// Drives one SendMail on the event loop and records its events as text lines:
// "info <member> <addinfo>", "error <member> <addinfo>" and "done".
class MailRecorder {
public:
    enum class Record { Everything, WithoutData, WithoutDataAndReplies };

    explicit MailRecorder(SendMail &mail, Record record = Record::WithoutDataAndReplies);

    // Runs the event loop until `count` OnDone events have come in all, or `timeoutMs` passed.
    bool waitForDone(int count = 1, int timeoutMs = 15000);
    // Runs the event loop for a while (to see that nothing more happens).
    static void runFor(int ms);

    const std::vector<std::string> &events() const { return m_events; }
    int doneCount() const { return m_done; }
    void clear() { m_events.clear(); }

private:
    std::vector<std::string> m_events;
    int m_done = 0;
};

// This machine's host name, as HELO sends it.
std::string localHostName();

// What HELO sends with QualifiedHelo on a connection from 127.0.0.1: the host name when it has
// a domain, else the canonical name the resolver gives when that has one, else "[127.0.0.1]".
std::string qualifiedHeloName();
