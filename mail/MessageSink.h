#pragma once

#include "mail/SendMailTypes.h"

#include <cstddef>
#include <string_view>

// Where a message goes while it is written: the mail component's transmission primitives and
// its progress event. Once the send is aborted the sending operations send nothing; the
// writers look at aborted() where they may stop.
class MessageSink {
public:
    virtual ~MessageSink() = default;

    // The line's first 253 characters, then CR LF.
    virtual void SendLine(std::string_view text) = 0;
    // Text exactly as given.
    virtual void SendText(std::string_view text) = 0;
    // Bytes exactly as given.
    virtual void SendData(const char *data, std::size_t length) = 0;
    // A progress report (OnMailInfo).
    virtual void DoMailInfo(SendMailInfo info, std::string_view text) = 0;
    // Whether reports of this kind reach anyone. Where no one follows the reports of every
    // line, a writer may hand over many lines at once.
    virtual bool reported(SendMailInfo info) const = 0;
    // Whether the send has been aborted (an error, a cancel, the server gone).
    virtual bool aborted() const = 0;
};
