#pragma once

#include "ProdResult.h"

#include <QMap>
#include <QString>
#include <QtGlobal>

#include <memory>

namespace kestro {

// Pending position verdicts of one camera, waiting for product results.
struct CamResult {
    // Camera images received since the record was created; image k starts
    // at position rowsPerDetect * k.
    int imageCount = 0;
    QMap<quint64, std::shared_ptr<ProdResult>> prodResults;
    // Cumulative NG pieces per dominant category since the last reset.
    QMap<QString, int> ngCategoryCounts;
};

} // namespace kestro
