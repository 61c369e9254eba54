/*
 * Sets one flag per recognized label from a single line of the CAPABILITIES list, with one call
 * per line; unknown labels change nothing.
 */
#include "engine/nntp/NntpCapabilities.h"

#include <QByteArray>
#include <QList>

void NntpCapabilities::addLine(QByteArrayView line)
{
    const QList<QByteArray> words = line.toByteArray().toUpper().simplified().split(' ');
    const QByteArray &label = words.front();
    // The search starts at index 1, so the label never counts as its own argument; "AUTHINFO SASL
    // USER" sets authinfoUser.
    const auto lists = [&](const char *argument) { return words.indexOf(QByteArray(argument), 1) > 0; };
    if (label == "READER")
        reader = true;
    else if (label == "MODE-READER")
        modeReader = true;
    else if (label == "OVER")
        over = true;
    else if (label == "HDR")
        hdr = true;
    else if (label == "AUTHINFO")
        authinfoUser = lists("USER");
    else if (label == "COMPRESS")
        compressDeflate = lists("DEFLATE");
}
