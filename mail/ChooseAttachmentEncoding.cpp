/*
 * Feeds the file's bytes, block by block, into an EncodingScan until the scan has decided or the
 * file ends, then returns the scan's result. A file error thrown while opening, sizing or reading
 * gives base64.
 */
#include "mail/ChooseAttachmentEncoding.h"

#include "mail/AttachmentFile.h"
#include "mail/mime/EncodingScan.h"

AttachmentEncoding ChooseAttachmentEncoding(const std::string &path)
{
    try {
        AttachmentFile file(path);
        EncodingScan scan(file.size());
        unsigned char block[AttachmentFile::bufferSize];
        while (!scan.decided()) {
            const std::size_t count = file.readSome(block, sizeof block);
            // A count of 0 is the end of the file; the scan then answers from what it has seen.
            if (count == 0)
                break;
            scan.add(std::string_view(reinterpret_cast<const char *>(block), count));
        }
        return scan.result();
    } catch (const AttachmentFileError &) {
        return AttachmentEncoding::Base64;
    }
}
