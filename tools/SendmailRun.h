#pragma once

#include "mail/SendMailTypes.h"
#include "tools/SendmailOptions.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class SendMail;

// What vorpa-sendmail's exit status says.
enum class SendmailExit {
    Accepted = 0, // the server accepted the message for every recipient
    NotSent = 1, // the server did not accept the message, or it was not sent whole
    Usage = 2, // a command line that makes no sense, or a text or file that cannot be sent; nothing
    // went to the server
    SomeRecipientsRefused = 3, // the message was accepted, but not for every recipient
};

// One run of vorpa-sendmail: fills a SendMail from the options, starts the send, prints what
// happens, and once the send is done ends the event loop with the exit status.
class SendmailRun {
public:
    SendmailRun(SendMail &mail, const SendmailOptions &options, std::FILE *out, std::FILE *err);

    // Starts the send; false (with the reason on the error stream) when the message text or
    // an attachment cannot be read or sent, --user has no password or no OAuth2 token comes
    // (--oauth2-command, --oauth2-online-account), before anything is sent.
    bool start();

    // Valid after OnDone.
    SendmailExit exitStatus() const;

private:
    bool setSecurity();
    bool fetchToken();
    bool readMessageText(const std::string &name);
    bool checkAttachments();
    void printEvent(const char *kind, std::string_view member, const std::string &text);
    void onInfo(SendMailInfo info, const std::string &text);
    void onError(const std::string &text);
    void nameSocketsLibrary();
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
    bool m_passwordsRefused = false; // the provider refused the password login for OAuth2's sake
    std::vector<std::string> m_failedAttachments;
    struct RefusedRecipient {
        std::string address;
        std::string reply; // the server's reply line that refused it
    };
    std::vector<RefusedRecipient> m_refusedRecipients; // each address once
    bool m_replyJustCame = false; // the last event was Reply_Received
};
