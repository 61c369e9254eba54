/*
 * Builds random subjects and posts numbered articles over an already connected NntpClient. Posting
 * needs a 340 reply to POST and then a 240 reply to the article; either refusal throws
 * std::runtime_error.
 */
#include "bench/ArticlePosting.h"

#include <stdexcept>

std::string randomSubject(std::mt19937 &random)
{
    const char *const words[] = {"release", "question", "offer", "meeting", "report", "update", "review", "notes"};
    // Two of the eight words around a raw draw of the generator, such as "offer 12345 notes".
    std::string subject = words[random() % 8];
    subject += " " + std::to_string(random()) + " ";
    return subject + words[random() % 8];
}

void postArticle(NntpClient &client, long long number, const std::string &newsgroups, const std::string &subject)
{
    if (client.command("POST").code != 340)
        throw std::runtime_error("POST refused");
    // The From address cycles through 97 posters by number (article 200 is poster6), and the final
    // "." line ends the article.
    client.sendCommand(QByteArray::fromStdString("From: poster" + std::to_string(number % 97)
                                                 + "@example.test\r\nNewsgroups: " + newsgroups + "\r\nSubject: "
                                                 + subject + "\r\n\r\nBody " + std::to_string(number) + "\r\n."));
    if (client.readReply().code != 240)
        throw std::runtime_error("article refused");
}
