/*
 * Converts a widget's text to Windows-1252 bytes, throwing UnstorableTextError rather than saving
 * a text that holds an unrepresentable character.
 */
#include "setup/WidgetText.h"

#include "config/AnsiText.h"
#include "config/Errors.h"

std::string ansiText(const QString &text)
{
    if (std::optional<std::string> bytes = toAnsi(text))
        return *std::move(bytes);
    throw UnstorableTextError("A text holds a character that Windows-1252 cannot represent; it "
                              "cannot be saved");
}
