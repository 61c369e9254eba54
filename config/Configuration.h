#pragma once

#include "config/ConfigFile.h"
#include "config/SettingsControls.h"
#include "config/Tgrouplist.h"

#include <string>

// Reading and writing config.txt: the twelve settings entries (key, value, empty line), the
// block of general filter terms and one block per newsgroup. Failures raise IoError; a text
// the file cannot carry raises UnstorableTextError before anything is written.

void WriteTextKey(ConfigFile &file, const std::string &key, const std::string &value);
void WriteFlagKey(ConfigFile &file, const std::string &key, bool flag);
void WriteGFilters(ConfigFile &file, const Tgrouplist &list);
void WriteGroups(ConfigFile &file, const Tgrouplist &list);

// Each lookup opens the file, scans it from its first line and closes it; the first occurrence
// of a key counts. A key that is not in the file leaves the value as it was.
void ReadTextKey(const std::string &key, std::string &value);
void ReadFlagKey(const std::string &key, bool &flag);
// The same lookup in the settings file at path; returns whether the key was found.
bool ReadTextKeyFrom(const std::string &path, const std::string &key, std::string &value);
// Reads the first block of general terms.
void ReadGFilters(Tgrouplist &list);
// Reads every newsgroup block, in file order.
void ReadGroups(Tgrouplist &list);

// path: where to write, config.txt of the working directory unless another file is named.
void SaveConfig(const SettingsControls &controls, const Tgrouplist &list,
                const std::string &path = ConfigFile::fileName);
// Adds to what the list holds; a control whose key is missing keeps its value.
void LoadConfig(SettingsControls &controls, Tgrouplist &list);
