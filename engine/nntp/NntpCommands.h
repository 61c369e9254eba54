#pragma once

#include "engine/nntp/NntpClient.h"

#include <QByteArrayView>

#include <functional>
#include <optional>

// Single commands of a reading session for the callers that scan nothing: the check of the
// settings and the listing of a server's groups. Lists are read line by line, never whole.

// GROUP (RFC 3977 6.1.1) and its reply, without a login on a 480: the session's opening has
// logged in when it could.
NntpReply selectGroup(NntpClient &nntp, QByteArrayView group);

// LIST ACTIVE (RFC 3977 7.6.3), or the plain LIST of RFC 977 servers, which is the same list:
// each group's name in the server's order. NntpError when the server lists no groups.
void readActiveGroups(NntpClient &nntp, const std::function<void(QByteArrayView name)> &onGroup);

// LIST NEWSGROUPS (RFC 3977 7.6.6): each group's name and its description as the server sent
// it. The reply when the server keeps no descriptions (anything but 215), else nothing.
std::optional<NntpReply>
readGroupDescriptions(NntpClient &nntp,
                      const std::function<void(QByteArrayView name, QByteArrayView description)> &onGroup);
