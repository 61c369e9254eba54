#include "tools/SendmailOptions.h"

#include <QString>
#include <QStringDecoder>

#include <charconv>
#include <stdexcept>

namespace {

int parseNumber(const std::string &option, const std::string &text, int low, int high)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        throw std::invalid_argument(option + " wants a number from " + std::to_string(low) + " to "
                                    + std::to_string(high) + ", not \"" + text + "\"");
    return value;
}

AttachmentEncoding parseEncoding(const std::string &text)
{
    if (text == "auto")
        return AttachmentEncoding::NotChosen;
    if (text == "base64")
        return AttachmentEncoding::Base64;
    if (text == "quoted-printable")
        return AttachmentEncoding::QuotedPrintable;
    if (text == "plain")
        return AttachmentEncoding::PlainText;
    if (text == "uuencode")
        return AttachmentEncoding::Uuencode;
    throw std::invalid_argument("--encoding wants auto, base64, quoted-printable, plain or uuencode, not \"" + text
                                + "\"");
}

} // namespace

std::string toLatin1(const std::string &bytes, const std::string &what)
{
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (utf8.hasError())
        return bytes;
    std::string latin1;
    latin1.reserve(std::size_t(text.size()));
    for (const QChar c : text) {
        if (c.unicode() > 0xff)
            throw std::invalid_argument(what + " holds a character that ISO-8859-1 cannot write");
        latin1 += char(c.unicode());
    }
    return latin1;
}

SendmailOptions parseSendmailOptions(const std::vector<std::string> &arguments)
{
    SendmailOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &option = arguments[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= arguments.size())
                throw std::invalid_argument(option + " wants a value");
            return toLatin1(arguments[++i], option);
        };
        const auto lastAttachment = [&]() -> AttachmentSlot & {
            if (options.attachments.empty())
                throw std::invalid_argument(option + " belongs after an --attach");
            return options.attachments.back();
        };
        if (option == "-h" || option == "--help") {
            options.help = true;
        } else if (option == "-s" || option == "--server") {
            options.server = value();
        } else if (option == "-p" || option == "--port") {
            options.port = std::uint16_t(parseNumber(option, value(), 1, 65535));
        } else if (option == "-f" || option == "--from") {
            options.fromAddress = value();
        } else if (option == "--from-name") {
            options.fromName = value();
        } else if (option == "-t" || option == "--to") {
            options.to.push_back(value());
        } else if (option == "-c" || option == "--cc") {
            options.cc.push_back(value());
        } else if (option == "-b" || option == "--bcc") {
            options.bcc.push_back(value());
        } else if (option == "-S" || option == "--subject") {
            options.subject = value();
        } else if (option == "-H" || option == "--header") {
            options.headers.push_back(value());
        } else if (option == "-T" || option == "--text") {
            if (i + 1 >= arguments.size())
                throw std::invalid_argument(option + " wants a file");
            options.textFile = arguments[++i];
        } else if (option == "-a" || option == "--attach") {
            if (i + 1 >= arguments.size())
                throw std::invalid_argument(option + " wants a file");
            AttachmentSlot slot;
            slot.path = arguments[++i];
            options.attachments.push_back(slot);
        } else if (option == "--name") {
            lastAttachment().name = value();
        } else if (option == "--encoding") {
            lastAttachment().encoding = parseEncoding(value());
        } else if (option == "--content-type") {
            lastAttachment().contentType = value();
        } else if (option == "--disposition") {
            lastAttachment().disposition = value();
        } else if (option == "--description") {
            lastAttachment().description = value();
        } else if (option == "--connect-timeout") {
            options.connectTimeout = parseNumber(option, value(), 0, 86400);
        } else if (option == "--lookup-timeout") {
            options.lookupTimeout = parseNumber(option, value(), 0, 86400);
        } else if (option == "--reply-timeout") {
            options.replyTimeout = parseNumber(option, value(), 0, 86400);
        } else if (option == "--events") {
            options.events = true;
        } else {
            throw std::invalid_argument("unknown option \"" + option + "\" (see --help)");
        }
    }
    if (options.help)
        return options;
    if (options.server.empty())
        throw std::invalid_argument("--server is missing");
    if (options.fromAddress.empty())
        throw std::invalid_argument("--from is missing");
    if (options.to.empty() && options.cc.empty() && options.bcc.empty())
        throw std::invalid_argument("no recipient: give --to, --cc or --bcc");
    if (options.attachments.size() > attachmentSlotCount)
        throw std::invalid_argument("at most " + std::to_string(attachmentSlotCount) + " attachments");
    return options;
}

std::string sendmailHelp()
{
    return R"(Usage: vorpa-sendmail --server HOST --from ADDRESS --to RECIPIENT [options]

Sends one e-mail message over SMTP, with MIME attachments.

Server and sender:
  -s, --server HOST           SMTP server: a host name, or a dotted IPv4 address
  -p, --port N                server port (default 25)
  -f, --from ADDRESS          sender's address
      --from-name NAME        sender's display name

Recipients (each repeatable; RECIPIENT is ADDRESS or "ADDRESS|NAME"):
  -t, --to RECIPIENT          named in a To: line; the first --to is the first recipient
  -c, --cc RECIPIENT          named in a cc: line
  -b, --bcc RECIPIENT         receives the message without being named

Message:
  -S, --subject TEXT          the subject
  -H, --header "NAME: VALUE"  an extra header line (repeatable)
  -T, --text FILE             the message text, from FILE, or "-" for standard input
  -a, --attach FILE           attach FILE (repeatable); these options after it describe it:
      --name NAME             the name the message gives the file (default: its file name)
      --encoding ENCODING     auto (default), base64, quoted-printable, plain or uuencode;
                              auto picks one that carries the file unchanged
      --content-type TYPE     default application/octet-stream
      --disposition WORD      default attachment (inline, ...)
      --description TEXT      a Content-Description line

Time limits in seconds (0: no limit):
      --lookup-timeout N      for looking up the server's name (default 30)
      --connect-timeout N     for connecting (default 30)
      --reply-timeout N       for each reply, and for the server to take more of the
                              message (default 60)

Output:
      --events                print every event on its own line to standard output:
                                info MEMBER ADDINFO
                                error MEMBER ADDINFO
                                done
                              where MEMBER names the progress or error code and ADDINFO is
                              its text with backslash, CR, LF and tab written \\, \r, \n and
                              \t, and other bytes below 32 or above 126 as \xHH
                              Without it: a progress bar on standard error when that is a
                              terminal, and one line with the result.
  -h, --help                  this text

Texts given in UTF-8 are sent as ISO-8859-1; other bytes are sent as they are.
Exit status: 0 when the server accepted the message, 1 when it did not (the reason is on
standard error), 2 for a command line that makes no sense.
)";
}
