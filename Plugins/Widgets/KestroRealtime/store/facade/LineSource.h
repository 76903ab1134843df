#pragma once

#include "HistorySource.h"

class KestroDatas;

namespace kestro {

// The line's own file as the history dialog's source: each find goes through
// the facade to the store thread, and every answer the facade relays comes
// back here, the one that ends a clear among them.
class LineSource : public HistorySource {
    Q_OBJECT

public:
    explicit LineSource(KestroDatas* datas);

    void FindData(const QString& tmStart, const QString& tmEnd, const QString& prj,
        const QString& line) override;
    void FindItemData(const QString& tmStart, const QString& tmEnd, const QString& prj,
        const QString& line) override;
    void FindTrendData(const QString& tmStart, const QString& tmEnd, const QString& prj,
        const QString& line) override;

private:
    KestroDatas* datas;
};

} // namespace kestro
