// Any bytes as an article, as a news server may send one: composed into a mail without a
// crash, a hang or a sanitizer report, cut or whole. No header value of the mail holds a
// control character, and no line of a forwarded MIME entity a NUL or a CR.

#include "engine/compose/ArticleMail.h"
#include "engine/nntp/ScanListener.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char *>(data), size);
    FetchedArticle article;
    article.status = FetchedArticle::Status::Fetched;
    article.cut = !bytes.empty() && bytes.back() == '\x01';
    for (std::size_t end = bytes.find('\n'); !bytes.empty(); end = bytes.find('\n')) {
        article.text.append(bytes.substr(0, end));
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    }
    const ArticleMail mail = articleMail(QStringLiteral("alt.test"), QStringLiteral("term"), "<1@example.org>",
                                         QStringLiteral("subject"), article, 1024 * 1024);
    const auto control = [](char c) { return (c >= 0 && c < 32) || c == 127; };
    for (const std::string &header : mail.headers) {
        if (std::any_of(header.begin(), header.end(), control))
            std::abort();
    }
    if (mail.entity) {
        mail.text->forEach([](std::string_view line) {
            if (line.find('\0') != std::string_view::npos || line.find('\r') != std::string_view::npos)
                std::abort();
            return true;
        });
    }
    return 0;
}
