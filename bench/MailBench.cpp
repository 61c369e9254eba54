// The mail benchmark: one message with a 1, 20 and 100 MB random attachment (base64) delivered
// to a fast local sink by vorpa-sendmail (with its default, the automatic choice of encoding,
// and with base64 asked for), by curl composing the MIME itself (-F), by curl uploading a
// prebuilt message (-T), and by Python's smtplib and email; then the largest once more through
// STARTTLS, to the same sink behind TLS. Every client runs as a process of its own, so that its
// CPU time and peak memory are its own. Prints Markdown tables.

#include "bench/MeasuredRun.h"
#include "bench/ServerProcess.h"
#include "mail/mime/Base64.h"
#include "tests/support/TestCertificate.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The median wall time of a few runs in `directory`, with the CPU time and peak memory of that
// run.
Run medianOf(int runs, const fs::path &directory, const std::vector<std::string> &arguments)
{
    // Each run is a process of its own, started in the given directory by runMeasured.
    std::vector<Run> measures;
    for (int i = 0; i < runs; ++i)
        measures.push_back(runMeasured(arguments, directory.string()));
    // Runs are sorted by wall time alone. The CPU time and peak memory reported are those of the
    // median wall run, not medians of their own.
    std::sort(measures.begin(), measures.end(), [](const Run &a, const Run &b) { return a.seconds < b.seconds; });
    // With the odd counts used here (3, 5 or 9), size / 2 is the middle run: index 2 of 5.
    return measures[measures.size() / 2];
}

std::string readReply(int fd)
{
    std::string reply;
    char c = 0;
    // One byte per recv, so nothing past the CRLF is taken from the socket; the next reply is left
    // for the next call. The loop stops on close or error with whatever it has read.
    while (::recv(fd, &c, 1, 0) == 1) {
        reply += c;
        if (reply.size() >= 2 && reply.ends_with("\r\n"))
            break;
    }
    return reply;
}

// The sink's own ceiling: a client that does nothing but hand it a prebuilt message in blocks
// of 1 MB. Returns MB/s of the message.
double sinkCeiling(int port, const fs::path &message)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect to the sink");
    // The greeting comes before HELO. Each reply is read but not checked, only waited for.
    readReply(fd);
    for (const char *command :
         {"HELO bench\r\n", "MAIL FROM:<a@example.org>\r\n", "RCPT TO:<b@example.org>\r\n", "DATA\r\n"}) {
        ::send(fd, command, std::strlen(command), 0);
        readReply(fd);
    }
    // The message can be sent as it is after DATA: no line of it starts with '.', and base64 has
    // no '.' in its alphabet.
    std::ifstream in(message, std::ios::binary);
    std::vector<char> block(1 << 20);
    // The clock starts after DATA and stops after the reply to the final dot. The connection and
    // envelope are left out; the sink's acceptance of the message is counted.
    const auto start = Clock::now();
    std::size_t total = 0;
    // A full block reads true; at the end, read fails but gcount() holds the last partial block. A
    // message of 1.5 MiB is sent as 1,048,576 bytes and then the rest.
    while (in.read(block.data(), std::streamsize(block.size())) || in.gcount() > 0) {
        const std::size_t count = std::size_t(in.gcount());
        // send may take only part of the block; the loop sends the remainder from where it
        // stopped.
        for (std::size_t sent = 0; sent < count;)
            sent += std::size_t(std::max<ssize_t>(0, ::send(fd, block.data() + sent, count - sent, 0)));
        total += count;
    }
    ::send(fd, ".\r\n", 3, 0);
    readReply(fd);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::send(fd, "QUIT\r\n", 6, 0);
    readReply(fd);
    ::close(fd);
    // Megabytes of 1,000,000 bytes of the whole message, headers and base64 included.
    return double(total) / 1e6 / seconds;
}

void writeRandomFile(const fs::path &path, std::size_t size)
{
    // Seeded with the size: a size gives the same bytes on every run, and different sizes give
    // different bytes.
    std::mt19937_64 random(size);
    // 1 << 17 words of 8 bytes is a block of 1,048,576 bytes.
    std::vector<std::uint64_t> block(1 << 17);
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < size;) {
        for (auto &word : block)
            word = random();
        // The last block is cut to what is left: 1,000,000 bytes write 1,000,000 of one block's
        // 1,048,576.
        const std::size_t count = std::min(size - written, block.size() * sizeof(std::uint64_t));
        out.write(reinterpret_cast<const char *>(block.data()), std::streamsize(count));
        written += count;
    }
}

// A whole message with the file as a base64 attachment, for curl -T and the sink's ceiling.
void writeMessage(const fs::path &message, const fs::path &attachment)
{
    std::ofstream out(message, std::ios::binary);
    out << "From: <a@example.org>\r\nTo: <b@example.org>\r\nSubject: bench\r\nMime-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
           "Content-Type: application/octet-stream; name=\"file.bin\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n";
    std::ifstream in(attachment, std::ios::binary);
    // 57 bytes make one line of 76 base64 characters, and 57 is a multiple of 3. A full block is
    // therefore 1,000 whole lines, and a group of three never spans two blocks; only the file's
    // last group can be short.
    std::vector<unsigned char> block(57 * 1000);
    std::string lines;
    while (in.read(reinterpret_cast<char *>(block.data()), std::streamsize(block.size())) || in.gcount() > 0) {
        const std::size_t count = std::size_t(in.gcount());
        lines.clear();
        for (std::size_t line = 0; line < count; line += 57) {
            // 57 / 3 * 4 = 76 characters fill the buffer exactly; no terminator is needed, because
            // append takes the length from end.
            char text[76];
            char *end = text;
            for (std::size_t i = line; i < std::min(count, line + 57); i += 3)
                end = encodeBase64Group(block.data() + i, std::min<std::size_t>(3, count - i), end);
            lines.append(text, std::size_t(end - text));
            lines += "\r\n";
        }
        out << lines;
    }
    // The last base64 line already ends in CRLF, so the closing boundary starts a line of its own.
    out << "--b--\r\n";
}

std::string row(const std::string &client, double megabytes, const Run &m)
{
    char text[256];
    // MB/s is the attachment's megabytes over wall seconds, not the message's. Peak RSS arrives in
    // KiB and is divided by 1024.
    std::snprintf(text, sizeof text, "| %s | %.3f s | %.3f s | %.1f MB/s | %.1f MB |", client.c_str(), m.seconds,
                  m.cpuSeconds, megabytes / m.seconds, double(m.peakRssKiB) / 1024);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    // Sizes are in units of 1,000,000 bytes. Arguments replace the defaults; atoi turns a
    // non-number into 0, an empty attachment.
    std::vector<std::size_t> sizes = {1, 20, 100};
    if (argc > 1) {
        sizes.clear();
        for (int i = 1; i < argc; ++i)
            sizes.push_back(std::size_t(std::atoi(argv[i])));
    }
    // mkdtemp rewrites the X's in place, so the pattern must be a writable array, not a string
    // literal.
    char pattern[] = "/tmp/vorpa-mail-bench-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    // One sink serves every size and every client of the plain runs.
    const ServerProcess sink({VORPA_SMTP_SINK});
    const std::string port = std::to_string(sink.port());
    const std::string url = "smtp://127.0.0.1:" + port;

    for (const std::size_t megabytes : sizes) {
        const fs::path file = dir / "file.bin";
        const fs::path message = dir / "message.eml";
        writeRandomFile(file, megabytes * 1000 * 1000);
        writeMessage(message, file);
        // Both counts are odd, so medianOf returns a single middle run.
        const int runs = megabytes >= 100 ? 3 : 5;
        std::printf("\n### %zu MB attachment (median of %d runs)\n\n", megabytes, runs);
        std::printf("| client | wall | CPU | attachment MB/s | peak RSS |\n|---|---|---|---|---|\n");
        // The sink's rate for the message, scaled to the attachment bytes it carries, so it reads
        // in the same unit as the rows. At 100 MB the message is about 100 × 78 / 57 ≈ 136.8 MB,
        // so 500 MB/s of message is about 365 MB/s of attachment.
        std::printf("| sink ceiling (raw client, prebuilt message) | | | %.0f MB/s | |\n",
                    sinkCeiling(sink.port(), message) * double(megabytes * 1000 * 1000)
                        / double(fs::file_size(message)));
        const double mb = double(megabytes);
        const std::vector<std::string> sendmail = {VORPA_SENDMAIL,  "-s", "127.0.0.1",     "-p", port,    "-f",
                                                   "a@example.org", "-t", "b@example.org", "-S", "bench", "-a",
                                                   file.string()};
        std::printf("%s\n", row("vorpa-sendmail (default: auto)", mb, medianOf(runs, dir, sendmail)).c_str());
        std::vector<std::string> base64 = sendmail;
        // The same command with the encoding asked for, appended after the attachment.
        base64.insert(base64.end(), {"--encoding", "base64"});
        std::printf("%s\n", row("vorpa-sendmail --encoding base64", mb, medianOf(runs, dir, base64)).c_str());
        std::printf("%s\n", row("curl -F (encoder=base64)", mb,
                                medianOf(runs, dir,
                                         {"/usr/bin/curl", "-sS", "--url", url, "--mail-from", "a@example.org",
                                          "--mail-rcpt", "b@example.org", "-H", "Subject: bench", "-F",
                                          "=@" + file.string() + ";encoder=base64"}))
                                .c_str());
        std::printf("%s\n", row("curl -T (prebuilt message)", mb,
                                medianOf(runs, dir,
                                         {"/usr/bin/curl", "-sS", "--url", url, "--mail-from", "a@example.org",
                                          "--mail-rcpt", "b@example.org", "-T", message.string()}))
                                .c_str());
        std::printf("%s\n", row("Python smtplib + email", mb,
                                medianOf(runs, dir, {"/usr/bin/python3", VORPA_PYTHON_SEND, port, file.string()}))
                                .c_str());
        // Each table appears as soon as it is done, even when the output goes to a pipe or a file.
        std::fflush(stdout);
    }

    // The largest attachment through STARTTLS: the sink behind TLS with a certificate made here,
    // which every client trusts through its CA file.
    {
        const std::size_t megabytes = *std::max_element(sizes.begin(), sizes.end());
        const fs::path file = dir / "file.bin";
        const fs::path message = dir / "message.eml";
        // Written again because the loop's last size need not be the largest when sizes are given
        // on the command line.
        writeRandomFile(file, megabytes * 1000 * 1000);
        writeMessage(message, file);
        const TestCertificate certificate(dir, "IP:127.0.0.1");
        const std::string cafile = certificate.certificate().string();
        // A second sink that offers STARTTLS with this certificate and key; tlsSink stops at the
        // end of this block.
        const ServerProcess tlsSink({VORPA_SMTP_SINK, "--starttls", cafile, certificate.key().string()});
        const std::string tlsPort = std::to_string(tlsSink.port());
        const int runs = 3;
        const double mb = double(megabytes);
        std::printf("\n### %zu MB attachment through STARTTLS (median of %d runs)\n\n", megabytes, runs);
        std::printf("| client | wall | CPU | attachment MB/s | peak RSS |\n|---|---|---|---|---|\n");
        std::printf("%s\n",
                    row("vorpa-sendmail --starttls (default: auto)", mb,
                        medianOf(runs, dir,
                                 {VORPA_SENDMAIL, "-s", "127.0.0.1", "-p", tlsPort, "--starttls", "--cafile", cafile,
                                  "-f", "a@example.org", "-t", "b@example.org", "-S", "bench", "-a", file.string()}))
                        .c_str());
        std::printf("%s\n", row("curl --ssl-reqd -T (prebuilt message)", mb,
                                medianOf(runs, dir,
                                         {"/usr/bin/curl", "-sS", "--ssl-reqd", "--cacert", cafile, "--url",
                                          "smtp://127.0.0.1:" + tlsPort, "--mail-from", "a@example.org", "--mail-rcpt",
                                          "b@example.org", "-T", message.string()}))
                                .c_str());
        std::printf("%s\n",
                    row("Python smtplib starttls() + email", mb,
                        medianOf(runs, dir,
                                 {"/usr/bin/python3", VORPA_PYTHON_SEND, tlsPort, file.string(), "--starttls", cafile}))
                        .c_str());
        std::fflush(stdout);
    }

    // A message without attachment: what is left is start-up and the dialogue, which must not
    // wait for delayed acknowledgements.
    const fs::path text = dir / "text.txt";
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before any run reads it.
    std::ofstream(text) << "Hello.\n";
    const fs::path small = dir / "small.eml";
    std::ofstream(small, std::ios::binary)
        << "From: <a@example.org>\r\nTo: <b@example.org>\r\nSubject: bench\r\n\r\nHello.\r\n";
    std::printf("\n### A message without attachment (median of 9 runs)\n\n");
    std::printf("| client | wall | CPU | peak RSS |\n|---|---|---|---|\n");
    const auto smallRow = [](const std::string &client, const Run &m) {
        std::printf("| %s | %.1f ms | %.1f ms | %.1f MB |\n", client.c_str(), m.seconds * 1e3, m.cpuSeconds * 1e3,
                    double(m.peakRssKiB) / 1024);
    };
    // Nine runs, an odd count, because the times are short and vary more.
    smallRow("vorpa-sendmail", medianOf(9, dir,
                                        {VORPA_SENDMAIL, "-s", "127.0.0.1", "-p", port, "-f", "a@example.org", "-t",
                                         "b@example.org", "-S", "bench", "-T", text.string()}));
    smallRow("curl -T", medianOf(9, dir,
                                 {"/usr/bin/curl", "-sS", "--url", url, "--mail-from", "a@example.org", "--mail-rcpt",
                                  "b@example.org", "-T", small.string()}));
    // The temporary folder goes with all files written in it.
    fs::remove_all(dir);
    return 0;
}
