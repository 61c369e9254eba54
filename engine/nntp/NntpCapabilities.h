#pragma once

#include <QByteArrayView>

// What a news server says it can do, from its answer to CAPABILITIES (RFC 3977 5.2): the
// capabilities a reader asks for, instead of learning them by trial.
struct NntpCapabilities {
    bool reader = false; // READER: the reading commands, without MODE READER
    bool modeReader = false; // MODE-READER: reading only after MODE READER
    bool over = false; // OVER (RFC 3977 8.3)
    bool hdr = false; // HDR (RFC 3977 8.5)
    bool authinfoUser = false; // AUTHINFO USER (RFC 4643 2.3)
    bool compressDeflate = false; // COMPRESS DEFLATE (RFC 8054)

    // Adds what one line of the list says; capability labels and their arguments are read
    // without letter case.
    void addLine(QByteArrayView line);
};
