#pragma once

#include <QMap>
#include <QString>

namespace kestro {

// Verdict and NG-category mentions of one position on the line, gathered
// over every camera image that covered it.
struct ProdResult {
    // One "NG" in any image makes the position NG for good.
    bool isOK = true;
    // Category name -> number of mentions.
    QMap<QString, int> categoryCounts;
};

} // namespace kestro
