#pragma once

#include "config/GroupControls.h"

#include <memory>
#include <string>
#include <utility>

// One newsgroup to check, with its own filter terms; a link in the list's chain of groups.
class TNewsgroup {
public:
    void AddFilter(std::string term)
    {
        // A group usually has a handful of terms: room for them in one allocation.
        if (SFilters.empty())
            SFilters.reserve(4);
        SFilters.push_back(std::move(term));
    }

    std::string Name; // always lower case
    std::unique_ptr<TNewsgroup> Next;
    StringList SFilters; // in the order they were added
};
