#include "config/Configuration.h"

#include "config/SettingKeys.h"
#include "config/TextRules.h"

#include <utility>

namespace {

constexpr const char *trueValue = "TRUE";
constexpr const char *falseValue = "FALSE";

// Scans from the first line for the key; returns whether it was found, with the line after it.
bool lookUp(const std::string &path, const std::string &key, std::string &value)
{
    ConfigFile file(path);
    file.OpenConfigRead();
    bool found = false;
    while (!file.atEnd()) {
        if (file.readLine() == key) {
            value = file.readLine();
            found = true;
            break;
        }
    }
    file.CloseConfig();
    return found;
}

// Refuses, before the file is touched, every text that would not come back as it is.
void checkStorable(const SettingsControls &controls, const Tgrouplist &list)
{
    for (const SettingKey &setting : settingKeys) {
        if (setting.kind == SettingKey::Kind::Text)
            checkSettingValue(setting.key, controls.text(setting.control));
    }
    for (const std::string &term : list.filters())
        checkGeneralTerm(term);
    for (const TNewsgroup *group = list.groups(); group; group = group->Next.get()) {
        checkGroupName(group->Name);
        for (const std::string &term : group->SFilters)
            checkGroupTerm(group->Name, term);
    }
}

} // namespace

void WriteTextKey(ConfigFile &file, const std::string &key, const std::string &value)
{
    file.writeLine(key);
    file.writeLine(value);
    file.writeLine({});
}

void WriteFlagKey(ConfigFile &file, const std::string &key, bool flag)
{
    WriteTextKey(file, key, flag ? trueValue : falseValue);
}

void WriteGFilters(ConfigFile &file, const Tgrouplist &list)
{
    if (list.filters().empty())
        return;
    file.writeLine(filterHeader);
    for (const std::string &term : list.filters())
        file.writeLine(term);
    file.writeLine({});
}

void WriteGroups(ConfigFile &file, const Tgrouplist &list)
{
    for (const TNewsgroup *group = list.groups(); group; group = group->Next.get()) {
        file.writeLine(groupHeader);
        file.writeLine(group->Name);
        for (const std::string &term : group->SFilters)
            file.writeLine(term);
        file.writeLine({});
    }
}

void ReadTextKey(const std::string &key, std::string &value)
{
    lookUp(ConfigFile::fileName, key, value);
}

bool ReadTextKeyFrom(const std::string &path, const std::string &key, std::string &value)
{
    return lookUp(path, key, value);
}

void ReadFlagKey(const std::string &key, bool &flag)
{
    std::string value;
    if (lookUp(ConfigFile::fileName, key, value))
        flag = value == trueValue;
}

void ReadGFilters(Tgrouplist &list)
{
    ConfigFile file;
    file.OpenConfigRead();
    while (!file.atEnd()) {
        if (file.readLine() != filterHeader)
            continue;
        while (!file.atEnd()) {
            std::string term = file.readLine();
            if (term.empty())
                break;
            list.AddGFilter(std::move(term));
        }
        break;
    }
    file.CloseConfig();
}

void ReadGroups(Tgrouplist &list)
{
    ConfigFile file;
    file.OpenConfigRead();
    while (!file.atEnd()) {
        if (file.readLine() != groupHeader)
            continue;
        // The list stores names in lower case; a name line written with capitals still names
        // the group its terms belong to.
        const std::string name = Tgrouplist::lowerCase(file.readLine());
        // A save never writes an empty name: in a hand-edited file the empty line ends the
        // block, and a group without a name, which no command could delete, is not made.
        if (name.empty())
            continue;
        list.AddNewsgroup(name);
        while (!file.atEnd()) {
            std::string term = file.readLine();
            if (term.empty())
                break;
            list.AddSFilter(name, std::move(term));
        }
    }
    file.CloseConfig();
}

void SaveConfig(const SettingsControls &controls, const Tgrouplist &list, const std::string &path)
{
    checkStorable(controls, list);
    ConfigFile file(path);
    file.OpenConfigWrite();
    for (const SettingKey &setting : settingKeys) {
        if (setting.kind == SettingKey::Kind::Text)
            WriteTextKey(file, setting.key, controls.text(setting.control));
        else
            WriteFlagKey(file, setting.key, controls.isChecked(setting.control));
    }
    WriteGFilters(file, list);
    WriteGroups(file, list);
    file.CloseConfig();
}

void LoadConfig(SettingsControls &controls, Tgrouplist &list)
{
    for (const int index : settingLoadOrder) {
        const SettingKey &setting = settingKeys[size_t(index)];
        if (setting.kind == SettingKey::Kind::Text) {
            std::string value = controls.text(setting.control);
            ReadTextKey(setting.key, value);
            controls.setText(setting.control, value);
        } else {
            bool flag = controls.isChecked(setting.control);
            ReadFlagKey(setting.key, flag);
            controls.setChecked(setting.control, flag);
        }
    }
    // Every addition refreshes the window; held back, the refreshes leave the same controls
    // in time linear in the file's size.
    Tgrouplist::DeferredRefresh refreshOnce(list);
    ReadGFilters(list);
    ReadGroups(list);
}
