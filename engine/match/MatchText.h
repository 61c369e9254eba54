#pragma once

#include <QString>
#include <QStringView>

#include <string>
#include <string_view>
#include <vector>

enum class LetterCase { Sensitive, Insensitive };

// The bytes a text is matched as: its UTF-8 form, every character case folded first when
// letter case is ignored, and every run of white space written as one character: a line break
// when the run ends with one (fields of a text are lines), else one space, so that a term
// matches across a folded header line, a double space or a tab as it does across one space
// (servers store folded subjects with two spaces, or with a tab). Terms and texts go through
// this one function, so a term occurs in a text's bytes exactly where its characters, white
// space counted so, occur among the text's characters.
//
// Why a byte match cannot start or end inside a character: UTF-8 is self-synchronising. A lead
// byte (0xxxxxxx, 110xxxxx, 1110xxxx, 11110xxx) never equals a continuation byte (10xxxxxx), so
// a term, which begins with a lead byte, can only be found where a character of the text begins;
// from there both byte sequences decode in step, so the term ends where a character ends.
//
// Folding is Unicode's full case folding (ICU's default, without the Turkic rules): "É" and "é"
// become "é", "ß" and "ẞ" become "ss", "ﬁ" becomes "fi", "Σ", "σ" and "ς" become "σ". It is
// the same for each character wherever it stands, so a text folds character by character. A
// surrogate that is not part of a pair is encoded as the three bytes its code would take, so it
// matches only the same lone surrogate.
//
// writeMatchBytes() writes them to out, which has room for maxMatchBytes(text.size()) bytes, and
// returns the end of what it wrote; matchBytes() returns them as a string.
char *writeMatchBytes(QStringView text, LetterCase letterCase, char *out);
std::string matchBytes(QStringView text, LetterCase letterCase);
// The same bytes written into buffer, grown as needed and reused from text to text, so that a
// scan of many texts allocates once.
std::string_view matchBytes(QStringView text, LetterCase letterCase, std::vector<char> &buffer);

// The text with Unicode's full case folding, as the bytes above have it.
QString foldedCase(QStringView text);

// An ASCII letter, digit or underscore: Unicode's word boundaries never fall between two of
// them, and a regular expression reads them as themselves.
constexpr bool isAsciiWordByte(char byte)
{
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte == '_';
}

// A character of the Basic Multilingual Plane is one UTF-16 code unit; it folds to at most
// three characters of at most six bytes in all ("ΐ", U+0390, is two bytes and folds to three
// characters of two); a character beyond it is two code units and folds to one of four bytes.
constexpr qsizetype maxMatchBytes(qsizetype codeUnits)
{
    return codeUnits * 6;
}
