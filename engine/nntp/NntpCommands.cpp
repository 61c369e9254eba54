/*
 * Sends single commands through the client and reads their replies. GROUP hands its reply back as
 * it came. The two list commands pass each line of their block to a callback, and the group's name
 * ends at the first blank or tab.
 */
#include "engine/nntp/NntpCommands.h"

namespace {

// RFC 3977 3.1: the fields of a line are separated by blanks or tabs.
bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Where the first field of a list line ends.
qsizetype firstFieldEnd(QByteArrayView line)
{
    qsizetype end = 0;
    while (end < line.size() && !isBlank(line[end]))
        ++end;
    return end;
}

} // namespace

NntpReply selectGroup(NntpClient &nntp, QByteArrayView group)
{
    nntp.sendCommand("GROUP " + group.toByteArray());
    return nntp.readReply();
}

void readActiveGroups(NntpClient &nntp, const std::function<void(QByteArrayView name)> &onGroup)
{
    NntpReply reply = nntp.command("LIST ACTIVE");
    if (reply.code == NntpCode::UnknownCommand || reply.code == NntpCode::SyntaxError)
        reply = nntp.command("LIST");
    if (reply.code != NntpCode::ListFollows)
        throw NntpError("the server does not list its groups: " + reply.line.left(200).toStdString());
    nntp.readBlock([&](QByteArrayView line) {
        // A line that starts with a blank has an empty first field and is skipped.
        if (const qsizetype end = firstFieldEnd(line); end > 0)
            onGroup(line.first(end));
    });
}

std::optional<NntpReply>
readGroupDescriptions(NntpClient &nntp,
                      const std::function<void(QByteArrayView name, QByteArrayView description)> &onGroup)
{
    NntpReply reply = nntp.command("LIST NEWSGROUPS");
    if (reply.code != NntpCode::ListFollows)
        return reply;
    nntp.readBlock([&](QByteArrayView line) {
        const qsizetype end = firstFieldEnd(line);
        qsizetype start = end;
        // Skips the whole run of blanks after the name, so "misc.test\t\tTests" gives "Tests", and
        // a line with no description gives an empty view.
        while (start < line.size() && isBlank(line[start]))
            ++start;
        onGroup(line.first(end), line.sliced(start));
    });
    return std::nullopt;
}
