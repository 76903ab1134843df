#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kestro {

// One table as the user sees it: its title, header texts and cell texts.
struct HistoryExportTable {
    QString title;
    QStringList headers;
    QList<QStringList> rows;
};

} // namespace kestro
