#pragma once

#include "engine/nntp/NntpClient.h"

#include <random>
#include <string>

// The articles the engine benchmarks fill their news server with.

// Three words and a number, drawn from `random`.
std::string randomSubject(std::mt19937 &random);

// Posts article `number` with the subject to `newsgroups` over the client's connection; throws
// std::runtime_error when the server refuses it.
void postArticle(NntpClient &client, long long number, const std::string &newsgroups, const std::string &subject);
