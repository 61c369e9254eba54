/*
 * Opens a DurableFile that may fall back to rewriting config.txt in place, and raises its failure
 * as IoError at each step: right after opening, and whenever write or commit returns false.
 */
#include "config/FileSave.h"

#include "config/Errors.h"

namespace {

DurableFile::Options configOptions()
{
    DurableFile::Options options;
    options.inPlace = DurableFile::InPlace::WhenNoNewFile;
    return options;
}

} // namespace

std::string FileSave::newFilePrefix(const std::string &name)
{
    return DurableFile::newFilePrefix(name);
}

FileSave::FileSave(const std::string &name)
    : m_file(name, configOptions())
{
    raiseFailure();
}

void FileSave::write(std::string_view bytes)
{
    if (!m_file.write(bytes))
        raiseFailure();
}

void FileSave::commit()
{
    if (!m_file.commit())
        raiseFailure();
}

void FileSave::raiseFailure() const
{
    switch (m_file.failure()) {
    case DurableFile::Failure::None:
        return;
    case DurableFile::Failure::NotRegularFile:
    case DurableFile::Failure::ReadOnly:
        throw IoError(IoError::FileAccessDenied);
    case DurableFile::Failure::Create:
    case DurableFile::Failure::Write:
    case DurableFile::Failure::Sync:
    case DurableFile::Failure::Rename:
        break;
    }
    // Create, write, sync and rename failures keep their system error number, mapped through
    // fromErrno; the two refusals above become FileAccessDenied instead.
    throw IoError::fromErrno(m_file.errorNumber());
}
