/*
 * Looks the widgets up by object name and stops at the first one still empty, so it can be polled
 * while an answer arrives.
 */
#include "FilledDialog.h"

#include <QChart>
#include <QChartView>
#include <QPieSeries>
#include <QTabWidget>
#include <QTableWidget>

using namespace QtCharts;

bool FilledDialog::Filled(const QWidget* dialog)
{
    // The dialog must have children with these names and types, as the pointers are used directly.
    const auto* models = dialog->findChild<QTableWidget*>(QStringLiteral("tblWidProject"));
    const auto* cams = dialog->findChild<QTableWidget*>(QStringLiteral("tblWidCam"));
    if (models->rowCount() == 0 || cams->rowCount() == 0)
        return false;
    const auto* tabs = dialog->findChild<QTabWidget*>(QStringLiteral("tabWidItem"));
    for (int station = 0; station < tabs->count(); ++station) {
        const auto* items = qobject_cast<QTableWidget*>(tabs->widget(station));
        // A tab that is not a table counts as unfilled.
        if (!items || items->rowCount() == 0)
            return false;
    }
    const QList<QAbstractSeries*> series = dialog->findChild<QChartView*>()->chart()->series();
    const auto* pie = series.isEmpty() ? nullptr : qobject_cast<QPieSeries*>(series.first());
    return pie && pie->count() > 0;
}
