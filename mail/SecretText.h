#pragma once

#include <string>
#include <string_view>

// Overwrites a text's bytes before it is cleared, so that a secret it held is not left in
// memory that is freed or reused.
void wipeText(std::string &text);

// A secret held in memory (a password): overwritten when it is replaced, wiped or destroyed,
// and while any such secret is held the process is not dumpable (no core image, and no other
// process of the same user may trace it or read its memory), as far as the system allows.
class SecretText {
public:
    SecretText() = default;
    ~SecretText();
    SecretText(const SecretText &) = delete;
    SecretText &operator=(const SecretText &) = delete;

    const std::string &text() const { return m_text; }
    void assign(std::string_view text);
    void wipe();

private:
    std::string m_text;
};
