// The socket component's layers: window messages through the event loop, and bytes through
// TMirtSocket and the sockets library over loopback, in blocks of the size the mail
// component hands to SendBuffer.
#include "mail/TMirtSocket.h"
#include "tests/support/EventLoop.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/WinsockApi.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Measures how fast posted window messages pass through the event loop. Each iteration posts
// range(0) messages to a recorder window and pumps pending messages until the recorder holds that
// many.
void PostedMessages(benchmark::State &state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    MessageRecorder window;
    for (auto _ : state) {
        // Clearing first makes the wait below count only this iteration's messages; otherwise
        // every later iteration would end at once.
        window.clear();
        for (std::size_t i = 0; i < count; ++i)
            PostMessageA(window.handle(), WM_USER + 2, i, 0);
        while (window.received().size() < count)
            processPendingMessages();
    }
    // Items are messages: with Arg(10000) and 50 iterations, 500000 are reported.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(PostedMessages)->Arg(10000)->Unit(benchmark::kMillisecond);

void LoopbackBlocks(benchmark::State &state)
{
    const auto blockSize = static_cast<std::size_t>(state.range(0));
    QObject owner;
    auto *socket = new TMirtSocket(&owner);
    WinsockApi peerApi;
    LoopbackPeer peer(peerApi);
    bool connected = false;
    // A connect that reports an error never sets connected, so the wait below cannot succeed on
    // it.
    socket->OnConnect = [&](QObject *) { connected = socket->LastError() == 0; };
    socket->StartWinsock();
    socket->CreateSocket();
    socket->SetAddress("127.0.0.1");
    socket->SetPort(peer.port());
    socket->Connect();
    if (!runEventLoopUntil([&] { return connected; }) || !peer.accept()) {
        state.SkipWithError("no loopback connection");
        return;
    }
    const std::string block(blockSize, 'x');
    for (auto _ : state) {
        std::size_t sent = 0;
        // SendBuffer may take less than asked; sent advances by what it returned, and the rest is
        // offered again after pending messages are processed.
        while (sent < block.size()) {
            processPendingMessages();
            sent += static_cast<std::size_t>(
                socket->SendBuffer(block.data() + sent, static_cast<std::int32_t>(block.size() - sent)));
        }
        // The whole block must reach the peer before the next iteration starts.
        if (peer.receive(block.size()).size() != block.size()) {
            state.SkipWithError("the peer received less");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * blockSize));
}
BENCHMARK(LoopbackBlocks)->Arg(2048)->Arg(64 * 1024)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Created first, so it outlives every benchmark run below.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
