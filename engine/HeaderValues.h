#pragma once

#include "engine/match/HeaderValue.h"
#include "engine/nntp/ScanListener.h"

#include <vector>

// The header fields of a scanned article for the terms to look in, as views into the article,
// which must outlive them (HeaderValue.h says what each holds). From the overview: Subject,
// and From, Organization and Newsgroups when they were read, as bare values, ticked as the
// boxes of `fields` say (Newsgroups has no box: never ticked). From a whole header: each of its
// lines, "Name: value", all ticked, its value after the colon and the blanks that follow it,
// with the field of the four named headers (the name in any letter case).
std::vector<HeaderValue> headerValues(const ScannedArticle &article, const ScanFields &fields);
