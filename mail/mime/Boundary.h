#pragma once

#include <string>

// The boundary between the parts of a multipart message (RFC 2046 5.1.1): the component's own
// "==============ghyurgtfy573======___" followed by 24 random letters and digits, new for every
// message. No text or file of a message can then hold a line that a reader takes for one of its
// boundaries (a forged part), as long as the sender cannot guess the next one: the characters
// come from the system's random source. 59 characters, within the 70 RFC 2046 allows.
std::string newBoundary();
