// What an owner of a SendMail can reach: its properties, and none of the socket's event slots
// or operations, which the component uses for itself. Checked when this file compiles.

#include "mail/SendMail.h"

namespace {

template <typename Component>
concept AssignsOnConnect = requires(Component &c) { c.OnConnect = TNotifyEvent(); };
template <typename Component>
concept AssignsOnRead = requires(Component &c) { c.OnRead = TNotifyEvent(); };
template <typename Component>
concept AssignsOnDisconnect = requires(Component &c) { c.OnDisconnect = TNotifyEvent(); };
template <typename Component>
concept AssignsOnTimeout = requires(Component &c) { c.OnTimeout = TNotifyEvent(); };
template <typename Component>
concept AssignsOnMessage = requires(Component &c) { c.OnMessage = TMessageEvent(); };
template <typename Component>
concept ClosesSocket = requires(Component &c) { c.Close(); };
template <typename Component>
concept SetsTimeouts = requires(Component &c) {
    c.setTimeoutConnect(1);
    c.setTimeoutArp(1);
    { c.TimeoutConnect() } -> std::same_as<std::int32_t>;
    { c.TimeoutArp() } -> std::same_as<std::int32_t>;
    { c.WinsockStarted() } -> std::same_as<bool>;
};

// The socket itself offers all of them: the checks below fail for the right reason only.
static_assert(AssignsOnConnect<TMirtSocket> && AssignsOnRead<TMirtSocket> && AssignsOnDisconnect<TMirtSocket>
              && AssignsOnTimeout<TMirtSocket> && AssignsOnMessage<TMirtSocket> && ClosesSocket<TMirtSocket>);

static_assert(!AssignsOnConnect<SendMail>);
static_assert(!AssignsOnRead<SendMail>);
static_assert(!AssignsOnDisconnect<SendMail>);
static_assert(!AssignsOnTimeout<SendMail>);
static_assert(!AssignsOnMessage<SendMail>);
static_assert(!ClosesSocket<SendMail>);
static_assert(SetsTimeouts<SendMail>);

} // namespace
