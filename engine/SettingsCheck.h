#pragma once

#include "engine/EngineOptions.h"
#include "engine/Settings.h"
#include "enginefiles/IniSettings.h"
#include "enginefiles/TrustedCertificates.h"

#include <QString>

#include <cstdio>

// vorpa-filter --check FILE: the servers of the settings in FILE (a config.txt, as the setup
// window writes one before it is saved), tried step by step, each step printed on a line of
// its own as it passes or fails, so that a window can show them as they come. The news session
// opens as a pass's does (NntpSession: MODE READER, CAPABILITIES, the stored login), and each
// group is asked for with GROUP. A filter term that cannot be used comes first, as a failed step
// (the pass would leave it out):
//   terms: the term "regex:(a" of the general list cannot be used: regex: unbalanced parenthesis at 7
//   news: connected to HOST:PORT over TLS 1.3, certificate for NAME
//   news: logged in as USER
//   news: group NAME found, N articles       news: no such group NAME
//   mail: connected to HOST:PORT            mail: greeting: 220 ...
//   mail: STARTTLS: TLSv1.3 ...             mail: logged in as USER
//   mail: sender ADDRESS accepted           mail: recipient ADDRESS accepted
//   mail: test mail accepted for ADDRESS
// The mail server is logged in to as vorpa.ini of the working directory says ([mail] login): with
// an OAuth2 token the steps say where it came from (with what a command wrote to its standard
// error) and whether the server took it:
//   mail: the command token-helper said: TEXT
//   mail: token from the command token-helper
//   mail: logged in as USER with an OAuth2 token
//   mail: the server refused the OAuth2 token from the command token-helper: Authentication failed: 535 ...
//   mail: no OAuth2 token: FAILURE
// A password refused by a provider that takes no more passwords says so, with the reply:
//   mail: this provider no longer accepts passwords: sign in with OAuth2 (Log in..., Online account): 535 5.7.139 ...
// A value of vorpa.ini that cannot be used is a line of its own ("settings: vorpa.ini: ...").
// A failed step's line says what failed in words for the user (a wrong password, a certificate
// for another name, no such group, a group this user may not read, too many connections for
// the user, a server that will not relay without a login) with the
// server's own reply after it. A certificate that was not trusted has a line of its own before
// it (ServerCertificate.h), which the window reads to offer it for trust:
//   news: certificate of HOST:PORT: for "NAME", issued by "NAME", valid from ... not trusted: self-signed
// The certificates the user trusts (TrustedCertificates.h) are those of the working directory
// the check was started in. Nothing is scanned, and no mail goes out but the test mail of
// --send-test-mail: without it the mail dialogue ends once the server has answered RCPT TO for
// the user's own address, before DATA. The check works in a temporary folder of its own,
// so no file of the working directory (log, marks, journal) is touched; every wait is bounded
// by the engine's limits (--timeout).
class SettingsCheck {
public:
    enum ExitStatus {
        AllPassed = 0,
        StepFailed = 1,
        FileUnreadable = 2,
    };

    SettingsCheck(const EngineOptions &options, std::FILE *out);

    int run();

private:
    bool checkNews(const Settings &settings);
    bool checkMail(const Settings &settings, const IniSettings::MailLogin &login);
    void step(const QString &line);

    EngineOptions m_options;
    std::FILE *m_out = stdout;
    TrustedCertificates m_trusted;
};
