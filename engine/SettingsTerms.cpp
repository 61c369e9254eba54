/*
 * Reads every general and group term with readTerm. Usable terms are kept with their owner: -1 for
 * the general list, else the group's index in settings.groups. Each term that cannot be read gets
 * one refusal line naming its list.
 */
#include "engine/SettingsTerms.h"

#include "config/AnsiText.h"
#include "terms/TermReader.h"

SettingsTerms readSettingsTerms(const Settings &settings)
{
    SettingsTerms read;
    auto readList = [&read](const std::vector<std::string> &lines, int owner, const QString &list) {
        for (const std::string &bytes : lines) {
            const QString line = fromAnsi(bytes);
            TermReading reading = readTerm(line);
            if (!reading.term) {
                read.refusals += QStringLiteral("the term \"%1\" %2 cannot be used: %3").arg(line, list, reading.error);
                continue;
            }
            // A term read with empty text is dropped without a refusal line, and its line is not
            // kept.
            if (reading.term->text.isEmpty())
                continue;
            read.terms.push_back({std::move(*reading.term), owner});
            read.lines += line;
        }
    };
    readList(settings.generalTerms, -1, QStringLiteral("of the general list"));
    for (std::size_t i = 0; i < settings.groups.size(); ++i)
        readList(settings.groups[i].terms, int(i), QStringLiteral("of group ") + fromAnsi(settings.groups[i].name));
    return read;
}
