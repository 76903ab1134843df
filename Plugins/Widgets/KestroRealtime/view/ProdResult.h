#pragma once

#include "CategoryMentions.h"

namespace kestro {

// Verdict and NG-category mentions of one position on the line, gathered
// over every camera image that covered it.
struct ProdResult {
    // One "NG" in any image makes the position NG for good.
    bool isOK = true;
    CategoryMentions categoryCounts;
};

} // namespace kestro
