/*
 * Records what a SendMail reports, as text lines in m_events, and counts its done callbacks.
 * waitForDone and runFor pump the Qt event loop so that those callbacks can arrive. Two free
 * functions derive the local host name and a dotted name for HELO.
 */
#include "tests/support/MailRecorder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <netdb.h>
#include <unistd.h>

MailRecorder::MailRecorder(SendMail &mail, Record record)
{
    // The callbacks capture this, so the recorder must outlive their use. Everything keeps
    // Data_Sent; WithoutDataAndReplies also drops Reply_Received; any other mode drops only
    // Data_Sent.
    mail.setOnMailInfo([this, record](SendMail *, SendMailInfo info, std::string text) {
        if (record != Record::Everything && info == SendMailInfo::Data_Sent)
            return;
        if (record == Record::WithoutDataAndReplies && info == SendMailInfo::Reply_Received)
            return;
        m_events.push_back("info " + std::string(sendMailInfoName(info)) + " " + text);
    });
    mail.setOnMailError([this](SendMail *, SendMailError error, std::string text) {
        m_events.push_back("error " + std::string(sendMailErrorName(error)) + " " + text);
    });
    mail.setOnDone([this](QObject *) {
        m_events.push_back("done");
        // m_done counts every done callback, which waitForDone compares with its target.
        ++m_done;
    });
}

bool MailRecorder::waitForDone(int count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The repeating timer makes WaitForMoreEvents return at least every 20 ms, so the deadline is
    // checked even when nothing else happens.
    QTimer wake; // bounds each wait for an event
    wake.start(20);
    while (m_done < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return m_done >= count;
}

void MailRecorder::runFor(int ms)
{
    const QDeadlineTimer deadline(ms);
    QTimer wake;
    wake.start(10);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

std::string localHostName()
{
    // The zeroed buffer, with one byte held back from gethostname, keeps the name terminated even
    // when truncated.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

std::string qualifiedHeloName()
{
    std::string name = localHostName();
    if (name.find('.') == std::string::npos) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_flags = AI_CANONNAME;
        addrinfo *found = nullptr;
        const bool known = ::getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0;
        name = known && found->ai_canonname ? found->ai_canonname : "";
        if (found)
            ::freeaddrinfo(found);
    }
    return name.find('.') != std::string::npos ? name : "[127.0.0.1]";
}
