#include "platform/Modules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtDebug>

#include <dlfcn.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace {

std::atomic<UINT> errorMode = 0;

// The modules loaded and how often, so that a handle that is none is refused, not followed.
std::mutex modulesMutex;
std::map<HMODULE, int> loadedModules;

bool isLoaded(HMODULE module)
{
    std::lock_guard lock(modulesMutex);
    return loadedModules.count(module) != 0;
}

std::string moduleFileName(std::string name)
{
    for (char &c : name)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0)
        name.replace(name.size() - 4, 4, ".so");
    else if (name.find('.') == std::string::npos)
        name += ".so";
    return name;
}

// The folder of the file that holds this code: the platform library. Programs find that
// library by a run path relative to themselves, so its folder is known in the build tree and
// wherever the programs are installed, without a path written into the code.
QString platformLibraryDirectory()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void *>(&moduleFileName), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

// Where a module named without a path is found: beside the program, then beside the platform
// library, where the build and an installation both put the modules that come with it.
std::string modulePath(const std::string &name)
{
    const QString file = QString::fromStdString(moduleFileName(name));
    QStringList directories;
    if (QCoreApplication::instance())
        directories << QCoreApplication::applicationDirPath();
    if (const QString library = platformLibraryDirectory(); !library.isEmpty())
        directories << library;
    for (const QString &directory : directories) {
        const QFileInfo candidate(QDir(directory), file);
        if (candidate.isFile())
            return candidate.filePath().toStdString();
    }
    return file.toStdString();
}

} // namespace

UINT SetErrorMode(UINT mode)
{
    return errorMode.exchange(mode);
}

std::string moduleFilePath(const char *fileName)
{
    const std::string name = fileName ? fileName : "";
    return name.find('/') == std::string::npos ? modulePath(name) : name;
}

HMODULE LoadLibraryA(const char *fileName)
{
    const std::string name = fileName ? fileName : "";
    const std::string path = moduleFilePath(fileName);
    void *handle = name.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (!(errorMode & SEM_NOOPENFILEERRORBOX))
            qWarning("Cannot load module %s: %s", name.c_str(), name.empty() ? "no name" : dlerror());
        return 0;
    }
    const auto module = reinterpret_cast<HMODULE>(handle);
    std::lock_guard lock(modulesMutex);
    ++loadedModules[module];
    return module;
}

FARPROC GetProcAddress(HMODULE module, unsigned ordinal)
{
    if (ordinal == 0 || !isLoaded(module))
        return nullptr;
    const auto *table = static_cast<const ExportEntry *>(dlsym(reinterpret_cast<void *>(module), exportTableSymbol));
    for (; table && table->ordinal != 0; ++table) {
        if (table->ordinal == ordinal)
            return table->address;
    }
    return nullptr;
}

BOOL FreeLibrary(HMODULE module)
{
    {
        std::lock_guard lock(modulesMutex);
        const auto it = loadedModules.find(module);
        if (it == loadedModules.end())
            return FALSE;
        if (--it->second == 0)
            loadedModules.erase(it);
    }
    return dlclose(reinterpret_cast<void *>(module)) == 0;
}
