/*
 * Tests mimeParameter, which writes a "; name=value" parameter. Plain names are quoted, with each
 * quote and backslash escaped by a backslash. Names holding 8-bit bytes or a tab, or too long to
 * quote, take ISO-8859-1 percent encoding, split into numbered sections when long. A second test
 * folds Content-Type and Content-Disposition fields holding such parameters, checks that each line
 * fits in 253 characters, and has Python's email package read each name back.
 */
#include "mail/mime/MimeParameter.h"

#include "mail/mime/HeaderFolding.h"

#include "tests/support/Python.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

namespace {

struct ParameterCase {
    const char *name;
    std::string value;
    std::string expected;
};

class MimeParameterTest : public testing::TestWithParam<ParameterCase> {};

TEST_P(MimeParameterTest, Writes)
{
    EXPECT_EQ(mimeParameter("filename", GetParam().value), GetParam().expected);
}

// Escaping the quotes keeps "evil\"; filename=..." one parameter. In percent form, space,
// apostrophe and percent are escaped as %20, %27 and %25, alongside é as %E9. With 38 a's, adding
// %E9 would make 41, so both escapes open section 1. The 260 plain x's are too long to quote and
// fill six sections of 40 and one of 20.
INSTANTIATE_TEST_SUITE_P(
    Rows, MimeParameterTest,
    testing::Values(
        ParameterCase{"plain_name_unchanged", "report.txt", "; filename=\"report.txt\""},
        ParameterCase{"blank_kept_in_quotes", "my notes.txt", "; filename=\"my notes.txt\""},
        ParameterCase{"quotes_escaped", "my \"q\".txt", "; filename=\"my \\\"q\\\".txt\""},
        ParameterCase{"parameter_injection_escaped", "evil\"; filename=\"x.exe",
                      "; filename=\"evil\\\"; filename=\\\"x.exe\""},
        ParameterCase{"backslash_escaped", "a\\b", "; filename=\"a\\\\b\""},
        ParameterCase{"eight_bit_rfc_2231", "caf\xe9 'n%.txt", "; filename*=ISO-8859-1''caf%E9%20%27n%25.txt"},
        ParameterCase{"tab_rfc_2231", "a\tb", "; filename*=ISO-8859-1''a%09b"},
        // Sections of 40 encoded characters; a "%XX" is never split.
        ParameterCase{"long_eight_bit_in_sections", std::string(38, 'a') + "\xe9\xe9" + std::string(10, 'b'),
                      "; filename*0*=ISO-8859-1''" + std::string(38, 'a') + "; filename*1*=%E9%E9"
                          + std::string(10, 'b')},
        ParameterCase{"too_long_to_quote", std::string(260, 'x'),
                      "; filename*0*=ISO-8859-1''" + std::string(40, 'x') + "; filename*1*=" + std::string(40, 'x')
                          + "; filename*2*=" + std::string(40, 'x') + "; filename*3*=" + std::string(40, 'x')
                          + "; filename*4*=" + std::string(40, 'x') + "; filename*5*=" + std::string(40, 'x')
                          + "; filename*6*=" + std::string(20, 'x')}),
    RowName());

// Python's email package reads back every name, on a folded line as the writer sends it, from
// both the Content-Disposition and the Content-Type parameter.
TEST(MimeParameterDecodeTest, PythonReadsTheName)
{
    // The names mix quotes and parameter separators, Latin-1 text, and 255-character runs, both
    // 8-bit and plain, that need sections.
    const std::vector<std::string> names = {"report.txt",
                                            "my \"q\".txt",
                                            "evil\"; filename=\"x.exe",
                                            "back\\slash; (x) <y>",
                                            "caf\xe9 cr\xe8me br\xfbl\xe9"
                                            "e.txt",
                                            std::string(255, '\xe9'),
                                            std::string(255, 'n')};
    std::string messages;
    for (const std::string &name : names) {
        // Each name goes out as name= on Content-Type and filename= on Content-Disposition, so the
        // reader sees both spellings.
        for (const std::string &field : {"Content-Type: text/plain" + mimeParameter("name", name),
                                         "Content-Disposition: attachment" + mimeParameter("filename", name)}) {
            for (const std::string &line : foldHeaderLine(field)) {
                // Sections keep every folded line within the 253 characters foldHeaderLine allows
                // a plain line, even for 255-character names.
                EXPECT_LE(line.size(), 253u);
                messages += line + "\r\n";
            }
        }
        // A blank line closes each message, which is where the script splits the input.
        messages += "\r\n";
    }
    // collapse_rfc2231_value turns a sectioned or percent-encoded value into text. The assert
    // checks that get_filename gives the same name, and names print as Latin-1 to match the input
    // bytes.
    const std::string script = "import sys, email, email.utils\n"
                               "for raw in sys.stdin.buffer.read().split(b'\\r\\n\\r\\n')[:-1]:\n"
                               "    part = email.message_from_bytes(raw + b'\\r\\n\\r\\n')\n"
                               "    name = email.utils.collapse_rfc2231_value(part.get_param('name'))\n"
                               "    assert name == part.get_filename(), (name, part.get_filename())\n"
                               "    sys.stdout.buffer.write(name.encode('latin-1') + b'\\n')\n";
    std::string expected;
    for (const std::string &name : names)
        expected += name + "\n";
    EXPECT_EQ(runPython(script, messages), expected);
}

} // namespace
