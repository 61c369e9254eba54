/*
 * Checks an attachment slot's texts before they go into headers. Each text must pass isHeaderSafe
 * and stay within its byte limit, and the first fault found is returned.
 */
#include "mail/AttachmentSlot.h"

#include "mail/TextFields.h"

#include <limits>

std::size_t largestAttachmentTextBytes(AttachmentText text)
{
    switch (text) {
    case AttachmentText::Name:
    case AttachmentText::Description:
        return 255;
    case AttachmentText::ContentType:
        return 80;
    case AttachmentText::Disposition:
        return 30;
    case AttachmentText::Path:
        break;
    }
    // Path has no limit of its own: the largest size_t means its length test never fails.
    return std::numeric_limits<std::size_t>::max();
}

std::optional<AttachmentSlotFault> findAttachmentSlotFault(const AttachmentSlot &slot)
{
    const std::pair<AttachmentText, const std::string &> texts[] = {
        {AttachmentText::Name, slot.name},
        {AttachmentText::ContentType, slot.contentType},
        {AttachmentText::Disposition, slot.disposition},
        {AttachmentText::Description, slot.description},
        {AttachmentText::Path, slot.path},
    };
    // Texts are checked in the array's order, and for each text the isHeaderSafe fault is reported
    // before the length fault.
    for (const auto &[text, value] : texts) {
        if (!isHeaderSafe(value))
            return AttachmentSlotFault{text, AttachmentTextFault::HoldsCrLfOrNul};
        if (value.size() > largestAttachmentTextBytes(text))
            return AttachmentSlotFault{text, AttachmentTextFault::TooLong};
    }
    return std::nullopt;
}
