/*
 * Builds Settings by letting the configuration reader fill PlainControls and a Tgrouplist, then
 * converting their texts: the interval into bounded seconds, #HEADNUM into a count, and the term
 * lists without their blank terms. Any value that cannot be used ends the read with a
 * SettingsError naming the config.txt key and the value. A clamped interval instead adds a line to
 * adjustments. Groups are put back into file order, and an empty news server or mail address is
 * refused last.
 */
#include "engine/Settings.h"

#include "config/Configuration.h"
#include "config/Errors.h"
#include "config/Tgrouplist.h"
#include "config/TimeUnits.h"
#include "engine/PlainControls.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace {

using Control = SettingsControls::Control;

// Builds "config.txt: KEY "value" why". [[noreturn]] lets callers such as secondsPerUnit end
// without a return statement.
[[noreturn]] void refuse(const char *key, const std::string &value, const char *why)
{
    throw SettingsError(std::string("config.txt: ") + key + " \"" + value + "\" " + why);
}

double secondsPerUnit(const std::string &unit)
{
    std::string names;
    // The list of names grows as the loop goes, so a unit that is not found reports every known
    // name. Three units give "a, b or c": no separator first, " or " before the last, ", "
    // otherwise.
    for (const TimeUnit &known : timeUnits) {
        if (unit == known.name)
            return double(known.seconds);
        names += std::string(names.empty()                 ? ""
                             : &known == &timeUnits.back() ? " or "
                                                           : ", ")
                 + std::string(known.name);
    }
    refuse("#EENHEID", unit, ("is not a unit (" + names + ")").c_str());
}

double intervalSeconds(const std::string &amount, const std::string &unit, std::vector<std::string> &adjustments)
{
    // Accepts a decimal comma, so " 1,5 " becomes "1.5". An empty amount means no interval.
    const QString text = QString::fromLatin1(amount).trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    if (text.isEmpty())
        return 0;
    bool number = false;
    const double value = text.toDouble(&number);
    if (!number || !std::isfinite(value) || value < 0)
        refuse("#TIJD", amount, "is not a number of 0 or more");
    // A zero amount returns before secondsPerUnit is called, so an unknown #EENHEID is refused
    // only when an amount above zero is set.
    if (value == 0)
        return 0;
    const double seconds = value * secondsPerUnit(unit);
    // Example: amount "30" in a unit worth 1 second gives 30, raised to 60 with an adjustment
    // line. Anything above 31622400 seconds (366 days) is brought down to it.
    const double bounded = std::clamp(seconds, Settings::shortestIntervalSeconds, Settings::longestIntervalSeconds);
    if (bounded != seconds) {
        adjustments.push_back("config.txt: #TIJD \"" + amount + "\" " + unit + " is "
                              + (bounded > seconds ? "shorter than a minute" : "longer than a year") + ": a pass every "
                              + (bounded > seconds ? "minute" : "366 days") + " instead");
    }
    return bounded;
}

bool isBlank(const std::string &term)
{
    // An empty term, or one of only spaces and tabs, counts as blank. Other whitespace such as a
    // carriage return does not.
    return term.find_first_not_of(" \t") == std::string::npos;
}

std::vector<std::string> withoutBlankTerms(std::vector<std::string> terms)
{
    terms.erase(std::remove_if(terms.begin(), terms.end(), isBlank), terms.end());
    return terms;
}

long long headnum(const std::string &text)
{
    // Surrounding blanks are trimmed first. Empty reads as 0, and a negative or non-integer value
    // is refused.
    const QString trimmed = QString::fromLatin1(text).trimmed();
    if (trimmed.isEmpty())
        return 0;
    bool number = false;
    const long long value = trimmed.toLongLong(&number);
    if (!number || value < 0)
        refuse("#HEADNUM", text, "is not a whole number of 0 or more");
    return value;
}

} // namespace

Settings readSettings()
{
    PlainControls controls;
    Tgrouplist list(controls);
    try {
        LoadConfig(controls, list);
    } catch (const IoError &error) {
        throw SettingsError(std::string("config.txt: ") + error.what());
    }
    Settings settings;
    settings.newsServer = controls.text(Control::ENewsServer);
    settings.smtpServer = controls.text(Control::ESMTPserver);
    settings.email = controls.text(Control::EEmailadres);
    settings.connectAtStart = controls.isChecked(Control::RConnectStartup);
    settings.intervalSeconds = intervalSeconds(controls.text(Control::Eamount), controls.text(Control::CTijdsEenheid),
                                               settings.adjustments);
    settings.headnum = headnum(controls.text(Control::EHeadnum));
    settings.fullHeader = controls.isChecked(Control::RFullHeader);
    settings.subject = controls.isChecked(Control::RSubject);
    settings.sender = controls.isChecked(Control::RSender);
    settings.organization = controls.isChecked(Control::ROrganization);
    settings.caseSensitive = controls.isChecked(Control::RCaseSensitive);
    settings.generalTerms = withoutBlankTerms(list.filters());
    // The list holds the most recently read group first.
    for (const TNewsgroup *group = list.groups(); group; group = group->Next.get())
        settings.groups.push_back({group->Name, withoutBlankTerms(group->SFilters)});
    std::reverse(settings.groups.begin(), settings.groups.end());
    // These two are checked after every other value, so a bad interval or #HEADNUM is reported
    // first. The mail address must hold more than blanks, while the server only has to be
    // non-empty.
    if (settings.newsServer.empty())
        refuse("#NNTP", settings.newsServer, "names no news server");
    if (QString::fromLatin1(settings.email).trimmed().isEmpty())
        refuse("#EMAIL", settings.email, "names no mail address");
    return settings;
}
