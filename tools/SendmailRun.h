#pragma once

#include "mail/SendMailTypes.h"
#include "tools/SendmailOptions.h"

#include <cstdio>
#include <string>
#include <string_view>

class SendMail;

// One run of vorpa-sendmail: fills a SendMail from the options, starts the send, prints what
// happens, and once the send is done ends the event loop with the exit status.
class SendmailRun {
public:
    SendmailRun(SendMail &mail, const SendmailOptions &options, std::FILE *out, std::FILE *err);

    // Starts the send; false (with the reason on the error stream) when the message text or
    // an attachment cannot be read, before anything is sent.
    bool start();

    // 0 when the server accepted the message, 1 otherwise. Valid after OnDone.
    int exitStatus() const;

private:
    void printEvent(const char *kind, std::string_view member, const std::string &text);
    void onInfo(SendMailInfo info, const std::string &text);
    void onError(const std::string &text);
    void onDone();
    void drawProgress();

    SendMail &m_mail;
    const SendmailOptions &m_options;
    std::FILE *m_out;
    std::FILE *m_err;
    bool m_progressBar = false;

    // Progress
    std::string m_what;
    unsigned long long m_size = 0;
    unsigned long long m_done = 0;
    int m_shownPercent = -1;
    bool m_progressShown = false;

    // Outcome
    std::string m_errorText;
    std::string m_failedAttachments;
};
