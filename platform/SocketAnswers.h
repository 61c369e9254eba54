#pragma once

#include <QString>

// Whether a server accepts connections at a socket address: a connection is opened and closed
// at once, nothing is sent. No answer within timeoutMs counts as none.

// A Unix domain socket, by its path, or by its name in Linux's abstract namespace (the name
// alone, without the leading zero byte).
enum class SocketNamespace { Path, Abstract };
bool unixSocketAnswers(const QString &name, SocketNamespace space);

// A TCP port of a host (a name or an address), at any of the addresses the name resolves to.
bool tcpPortAnswers(const QString &host, quint16 port, int timeoutMs);
