/*
 * Turns vorpa-sendmail's argument vector into SendmailOptions, and writes its --help text, both
 * from the one table optionRows. parseSendmailOptions walks the arguments, finds each one's row by
 * long or short name, and hands the row's read function an OptionReader, which may consume the
 * next argument by advancing the shared index. Single-option checks (numbers, encodings, server,
 * HELO name, header lines) throw std::invalid_argument as each option is read. Checks between
 * options run after the loop, unless --help or --version was given. Attachment options apply to
 * the most recent --attach, so their order on the command line matters.
 */
#include "tools/SendmailOptions.h"

#include "mail/FieldCheck.h"
#include "mail/ServerText.h"
#include "mail/TextFields.h"

#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace {

// Parses text as a decimal int between low and high inclusive, or throws an error that names the
// option and the text. Example: --port 70000 passes from_chars but is above 65535, so it throws.
int parseNumber(const std::string &option, const std::string &text, int low, int high)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // An empty text gives an error code, a number too big for int gives result_out_of_range, and
    // trailing characters such as the x in "25x" leave end short. Each of these, and each value
    // out of range, throws.
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        throw std::invalid_argument(option + " wants a number from " + std::to_string(low) + " to "
                                    + std::to_string(high) + ", not \"" + text + "\"");
    return value;
}

// The words must match exactly, case included. "auto" gives NotChosen, which leaves the choice of
// encoding to later code, and any other word, such as "Base64", throws.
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

// A server that is neither a host name nor a dotted address is refused here, before the mail
// component would refuse it.
std::string serverText(std::string server)
{
    if (classifyServerText(server) == ServerText::Neither)
        throw std::invalid_argument("--server wants a host name or a dotted IPv4 address, not \"" + server + "\"");
    return server;
}

// A name for HELO: a domain or an address literal, which a blank or a control character would
// break.
std::string heloName(std::string name)
{
    if (name.empty())
        throw std::invalid_argument("--helo wants a name, not an empty text");
    // unsendableHeloName gives an empty text for a good name, else a phrase that follows "--helo "
    // in the error.
    const std::string fault = unsendableHeloName(name);
    if (!fault.empty())
        throw std::invalid_argument("--helo " + fault);
    return name;
}

// An extra header line, refused unless it is "NAME: value": an empty line or one without a field
// name would end the header block or continue the line before it.
std::string headerLine(std::string line)
{
    if (!isHeaderLine(line))
        throw std::invalid_argument(
            "--header wants \"NAME: VALUE\", NAME of printable ASCII without blanks or colons, not \"" + line + "\"");
    return line;
}

// One option being read: the option as written, the arguments after it, and the options
// read so far.
class OptionReader {
public:
    // The reader lives for one row's read call. m_option refers to the vector element the option
    // was found at, so it still names the option after next() has moved the shared index on to its
    // value.
    OptionReader(const std::vector<std::string> &arguments, std::size_t &index, SendmailOptions &read)
        : options(read)
        , m_arguments(arguments)
        , m_index(index)
        , m_option(arguments[index])
    {
    }

    // The argument after the option, as ISO-8859-1 text.
    std::string value() { return toLatin1(next("a value"), m_option); }
    // The argument after the option as it is: a file name.
    std::string fileName() { return next("a file"); }
    // The argument after the option as it is: a login, sent in UTF-8 as AUTH wants it.
    std::string login() { return next("a value"); }
    // The value goes through toLatin1 first, which leaves decimal digits as they are, and then
    // parseNumber checks its range.
    int number(int low, int high) { return parseNumber(m_option, value(), low, high); }
    // The attachment that the options after --attach describe.
    AttachmentSlot &lastAttachment()
    {
        // --name, --encoding, --content-type, --disposition and --description set the most recent
        // --attach; given before any --attach, they throw.
        if (options.attachments.empty())
            throw std::invalid_argument(m_option + " belongs after an --attach");
        return options.attachments.back();
    }

    SendmailOptions &options;

private:
    // Hands over the next argument and moves the parse loop's index onto it, so the loop's own ++i
    // then skips past the value. Example: {"-s", "host"} at index 0 reads index 1, and the loop
    // ends at 2.
    const std::string &next(const char *wanted)
    {
        // An option that is the last argument has no value, so it throws.
        if (m_index + 1 >= m_arguments.size())
            throw std::invalid_argument(m_option + " wants " + wanted);
        return m_arguments[++m_index];
    }

    const std::vector<std::string> &m_arguments;
    std::size_t &m_index;
    const std::string &m_option;
};

// An option of the command line: how it is written, how --help describes it and what reading
// it does. The parser and --help both read this table, so they cannot disagree.
struct OptionRow {
    const char *section; // the heading of the group in --help that this option starts, or null
    const char *shortName; // "-s", or null
    const char *longName;
    const char *valueName; // what --help shows after the name, or null for an option without value
    const char *help; // lines after the first are indented under the first in --help
    // Every row's read is a lambda without captures, which converts to this plain function
    // pointer. It reads any value through the reader and stores the result in reader.options.
    void (*read)(OptionReader &reader);
};

// One day, 24 × 60 × 60 seconds, is the largest of the three timeouts. 0 is allowed, and the
// section heading calls it no limit.
constexpr int largestTimeoutSeconds = 86400;

// --starttls and --tls: one mode or the other.
void chooseSecurity(SendmailOptions &options, SmtpSecurity security)
{
    // Giving the same mode twice is accepted; only a second, different mode throws. So --tls --tls
    // passes and --starttls --tls does not.
    if (options.security != SmtpSecurity::None && options.security != security)
        throw std::invalid_argument("--starttls and --tls exclude each other");
    options.security = security;
}

// Rows appear in the order --help prints them, and a non-null section starts a new heading. Names
// are looked up in row order and the first match wins, so a name used twice would only ever reach
// its first row.
const OptionRow optionRows[] = {
    {"Server and sender", "-s", "--server", "HOST", "SMTP server: a host name, or a dotted IPv4 address",
     [](OptionReader &r) { r.options.server = serverText(r.value()); }},
    {nullptr, "-p", "--port", "N", "server port (default 25; 587 with --starttls,\n465 with --tls)",
     [](OptionReader &r) { r.options.port = std::uint16_t(r.number(1, 65535)); }},
    {nullptr, "-f", "--from", "ADDRESS", "sender's address",
     [](OptionReader &r) { r.options.fromAddress = r.value(); }},
    {nullptr, nullptr, "--from-name", "NAME", "sender's display name",
     [](OptionReader &r) { r.options.fromName = r.value(); }},
    {nullptr, nullptr, "--helo", "NAME",
     "the name HELO and EHLO give for this system (default: its\n"
     "fully qualified name, else its address, as \"[192.0.2.7]\")",
     [](OptionReader &r) { r.options.heloName = heloName(r.value()); }},

    {"Encryption and login", nullptr, "--starttls", nullptr,
     "ask the server for TLS (STARTTLS) before anything else;\n"
     "a server that does not offer it gets nothing",
     [](OptionReader &r) { chooseSecurity(r.options, SmtpSecurity::StartTls); }},
    {nullptr, nullptr, "--tls", nullptr, "TLS from the first byte (a server on port 465)",
     [](OptionReader &r) { chooseSecurity(r.options, SmtpSecurity::ImplicitTls); }},
    {nullptr, nullptr, "--user", "USER",
     "log in (AUTH) as USER; the password comes from --password-file,\n"
     "else from the environment variable VORPA_SMTP_PASSWORD, else from\n"
     "\"machine HOST login USER password PASSWORD\" in ~/.netrc",
     [](OptionReader &r) {
         // The login is kept as given, not passed through toLatin1, and an empty one is refused.
         r.options.user = r.login();
         if (r.options.user.empty())
             throw std::invalid_argument("--user wants a login, not an empty text");
     }},
    {nullptr, nullptr, "--password-file", "FILE", "the password for --user: the first line of FILE",
     [](OptionReader &r) { r.options.passwordFile = r.fileName(); }},
    {nullptr, nullptr, "--oauth2-command", "CMD",
     "log in with the OAuth2 access token that CMD prints (a script\n"
     "that refreshes it, a helper the provider documents) instead of a\n"
     "password, as --user or else the sender; CMD runs without a shell\n"
     "unless it names one (sh -c '...'), for 30 s at most, and its\n"
     "error output is shown; needs --starttls or --tls",
     [](OptionReader &r) {
         // The command text is transcoded like other values and then refused if it is empty.
         r.options.oauth2Command = r.value();
         if (r.options.oauth2Command->empty())
             throw std::invalid_argument("--oauth2-command wants a command, not an empty text");
     }},
    {nullptr, nullptr, "--oauth2-online-account", nullptr,
     "log in with the OAuth2 access token of the desktop's online\n"
     "account (GNOME Settings, Online Accounts) whose address is --from,\n"
     "as --user, else the account's SMTP user, else the sender; it has\n"
     "30 s to answer; needs --starttls or --tls",
     [](OptionReader &r) { r.options.oauth2OnlineAccount = true; }},
    {nullptr, nullptr, "--cafile", "FILE", "trust the certificates in FILE (PEM) besides the system's",
     [](OptionReader &r) { r.options.caFile = r.fileName(); }},
    {nullptr, nullptr, "--insecure", nullptr,
     "do not check the server's certificate: for tests only, as anyone\n"
     "between can then read the message and the password",
     [](OptionReader &r) { r.options.insecure = true; }},

    {"Recipients (each repeatable; RECIPIENT is ADDRESS or \"ADDRESS|NAME\")", "-t", "--to", "RECIPIENT",
     "named in a To: line; the first --to is the first recipient",
     [](OptionReader &r) { r.options.to.push_back(r.value()); }},
    {nullptr, "-c", "--cc", "RECIPIENT", "named in a cc: line",
     [](OptionReader &r) { r.options.cc.push_back(r.value()); }},
    {nullptr, "-b", "--bcc", "RECIPIENT", "receives the message without being named",
     [](OptionReader &r) { r.options.bcc.push_back(r.value()); }},

    {"Message", "-S", "--subject", "TEXT", "the subject", [](OptionReader &r) { r.options.subject = r.value(); }},
    {nullptr, "-H", "--header", "\"NAME: VALUE\"",
     "an extra header line (repeatable); a Date: or Message-ID:\n"
     "given here stands for the one that is otherwise added",
     [](OptionReader &r) { r.options.headers.push_back(headerLine(r.value())); }},
    {nullptr, "-T", "--text", "FILE", "the message text, from FILE, or \"-\" for standard input",
     [](OptionReader &r) { r.options.textFile = r.fileName(); }},
    {nullptr, "-a", "--attach", "FILE", "attach FILE (repeatable); these options after it describe it:",
     [](OptionReader &r) {
         // Each --attach adds a fresh slot holding only the path; the later per-attachment options
         // fill in the rest of this last slot.
         AttachmentSlot slot;
         slot.path = r.fileName();
         r.options.attachments.push_back(slot);
     }},
    {nullptr, nullptr, "--name", "NAME", "the name the message gives the file (default: its file name)",
     [](OptionReader &r) { r.lastAttachment().name = r.value(); }},
    {nullptr, nullptr, "--encoding", "ENCODING",
     "auto (default), base64, quoted-printable, plain or uuencode;\n"
     "auto picks one that carries the file unchanged",
     [](OptionReader &r) { r.lastAttachment().encoding = parseEncoding(r.value()); }},
    {nullptr, nullptr, "--content-type", "TYPE",
     "default: what the file's name and content suggest,\n"
     "or application/octet-stream",
     [](OptionReader &r) { r.lastAttachment().contentType = r.value(); }},
    {nullptr, nullptr, "--disposition", "WORD", "default attachment (inline, ...)",
     [](OptionReader &r) { r.lastAttachment().disposition = r.value(); }},
    {nullptr, nullptr, "--description", "TEXT", "a Content-Description line",
     [](OptionReader &r) { r.lastAttachment().description = r.value(); }},

    {"Time limits in seconds (0: no limit)", nullptr, "--lookup-timeout", "N",
     "for looking up the server's name (default 30)",
     [](OptionReader &r) { r.options.lookupTimeout = r.number(0, largestTimeoutSeconds); }},
    {nullptr, nullptr, "--connect-timeout", "N", "for connecting (default 30)",
     [](OptionReader &r) { r.options.connectTimeout = r.number(0, largestTimeoutSeconds); }},
    {nullptr, nullptr, "--reply-timeout", "N",
     "for each reply, and for the server to take more of the\n"
     "message (default 60)",
     [](OptionReader &r) { r.options.replyTimeout = r.number(0, largestTimeoutSeconds); }},

    {"Output", nullptr, "--events", nullptr,
     "print every event on its own line to standard output:\n"
     "  info MEMBER ADDINFO\n"
     "  error MEMBER ADDINFO\n"
     "  done\n"
     "where MEMBER names the progress or error code and ADDINFO is\n"
     "its text with backslash, CR, LF and tab written \\\\, \\r, \\n and\n"
     "\\t, and other bytes below 32 or above 126 as \\xHH\n"
     "Without it: a progress bar on standard error when that is a\n"
     "terminal, and one line with the result.",
     [](OptionReader &r) { r.options.events = true; }},
    {nullptr, "-h", "--help", nullptr, "this text", [](OptionReader &r) { r.options.help = true; }},
    {nullptr, nullptr, "--version", nullptr, "the version", [](OptionReader &r) { r.options.version = true; }},
};

// A linear, exact match on the long or short name. "--port=25" or a bundled "-sp" is not found, so
// it counts as an unknown option.
const OptionRow *findOption(const std::string &written)
{
    for (const OptionRow &row : optionRows) {
        if (written == row.longName || (row.shortName && written == row.shortName))
            return &row;
    }
    return nullptr;
}

// One option's lines in --help: its names in the first columns, its description beside them.
std::string helpLines(const OptionRow &row)
{
    // Example: "      --oauth2-online-account" is 29 characters, and 29 + 2 exceeds 30, so its
    // help starts on the next line, indented 30 spaces. "  -s, --server HOST" is 19 characters, so
    // it is padded out to column 30.
    constexpr std::size_t descriptionColumn = 30;
    std::string text = row.shortName ? std::string("  ") + row.shortName + ", " : std::string(6, ' ');
    text += row.longName;
    if (row.valueName)
        text += std::string(" ") + row.valueName;
    // A name too long for its column has its help begin on the next line.
    if (text.size() + 2 > descriptionColumn)
        text += "\n" + std::string(descriptionColumn, ' ');
    else
        text.resize(descriptionColumn, ' ');
    // Copies the help byte by byte and indents after each newline by the description column, so a
    // help text's later lines line up under its first.
    for (const char *c = row.help; *c; ++c) {
        text += *c;
        if (*c == '\n')
            text += std::string(descriptionColumn, ' ');
    }
    return text + "\n";
}

} // namespace

// Decodes the bytes as UTF-8; bytes that are not valid UTF-8 come back unchanged, as the help's
// footer says. Valid text becomes one byte per character if every character is at most U+00FF: "é"
// as C3 A9 becomes E9, while "€" throws, naming what.
std::string toLatin1(const std::string &bytes, const std::string &what)
{
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (utf8.hasError())
        return bytes;
    std::string latin1;
    latin1.reserve(std::size_t(text.size()));
    // QString holds UTF-16 units, and a character beyond U+FFFF is a surrogate pair whose units
    // are above 0xFF, so it throws too.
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
    // i is shared with the reader by reference. A row that reads a value advances it, so each
    // value is consumed and never taken for an option.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const OptionRow *row = findOption(arguments[i]);
        if (!row)
            throw std::invalid_argument("unknown option \"" + arguments[i] + "\" (see --help)");
        OptionReader reader(arguments, i, options);
        row->read(reader);
    }
    // --help and --version end parsing before the required-option checks, so neither needs
    // --server, --from or a recipient.
    if (options.help || options.version)
        return options;
    if (options.server.empty())
        throw std::invalid_argument("--server is missing");
    if (options.fromAddress.empty())
        throw std::invalid_argument("--from is missing");
    // A recipient on any one of the three lists is enough.
    if (options.to.empty() && options.cc.empty() && options.bcc.empty())
        throw std::invalid_argument("no recipient: give --to, --cc or --bcc");
    if (options.attachments.size() > attachmentSlotCount)
        throw std::invalid_argument("at most " + std::to_string(attachmentSlotCount) + " attachments");
    // Certificate options mean nothing without TLS; if both are given, the message names
    // --insecure.
    if (options.security == SmtpSecurity::None && (!options.caFile.empty() || options.insecure))
        throw std::invalid_argument(std::string(options.insecure ? "--insecure" : "--cafile")
                                    + " belongs with --starttls or --tls");
    if (options.passwordFile && options.user.empty())
        throw std::invalid_argument("--password-file belongs with --user");
    if (options.oauth2Command && options.oauth2OnlineAccount)
        throw std::invalid_argument("--oauth2-command and --oauth2-online-account exclude each other");
    if (options.oauth2()) {
        // The option named in these messages is --oauth2-command when that was given, else
        // --oauth2-online-account.
        const std::string option = options.oauth2Command ? "--oauth2-command" : "--oauth2-online-account";
        // An access token is as good as a password for an hour: it never goes in the clear.
        if (options.security == SmtpSecurity::None)
            throw std::invalid_argument(option + " belongs with --starttls or --tls");
        // An access token takes the password's place, so a password file with either OAuth2 option
        // throws.
        if (options.passwordFile)
            throw std::invalid_argument(option + " and --password-file exclude each other");
    }
    return options;
}

std::string sendmailHelp()
{
    // The usage lines come first, then each row's help lines with a heading where a section
    // starts, then the footer on texts and exit status.
    std::string text = "Usage: vorpa-sendmail --server HOST --from ADDRESS --to RECIPIENT [options]\n"
                       "\n"
                       "Sends one e-mail message over SMTP, with MIME attachments.\n";
    for (const OptionRow &row : optionRows) {
        if (row.section)
            text += std::string("\n") + row.section + ":\n";
        text += helpLines(row);
    }
    // Shifting right by 20 divides by 1,048,576, so the text limit is shown in whole MB, rounded
    // down.
    return text
           + "\n"
             "Texts given in UTF-8 are sent as ISO-8859-1; other bytes are sent as they are.\n"
             "Exit status:\n"
             "  0  the server accepted the message for every recipient\n"
             "  1  the message was not sent: the server did not accept it, or an attachment\n"
             "     could not be read whole while it was sent (the reason is on standard error)\n"
             "  2  nothing was sent: a command line that makes no sense, a message text that\n"
             "     cannot be read or is longer than "
           + std::to_string(largestMessageTextBytes >> 20)
           + " MB, or an attachment that cannot be read\n"
             "     or is not a regular file (a pipe, a device, a directory), or no OAuth2\n"
             "     token came (--oauth2-command, --oauth2-online-account)\n"
             "  3  the server accepted the message, but refused some recipients (each is named\n"
             "     on standard error)\n";
}
