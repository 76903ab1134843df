#include "RowVerdictObjects.h"

#include <QJsonValue>
#include <QStringList>

namespace kestro {

QJsonObject RowVerdictObjects::Of(int rows, const QVector<int>& ngRows)
{
    Sized& sized = SizedFor(rows);
    if (ngRows.isEmpty())
        return sized.allOK;
    QJsonObject& oneNG = sized.oneNG[ngRows.first()];
    if (oneNG.isEmpty()) {
        oneNG = sized.allOK;
        SetNG(oneNG, sized, ngRows.cbegin(), ngRows.cbegin() + 1);
    }
    // A copy, so the second and later NG rows do not reach the object kept for the first.
    QJsonObject verdicts = oneNG;
    SetNG(verdicts, sized, ngRows.cbegin() + 1, ngRows.cend());
    return verdicts;
}

RowVerdictObjects::Sized& RowVerdictObjects::SizedFor(int rows)
{
    if (sizes.size() <= rows)
        sizes.resize(rows + 1);
    Sized& sized = sizes[rows];
    if (sized.memberOf.size() == rows)
        return sized;
    const QString ok = QStringLiteral("OK");
    for (int row = 0; row < rows; ++row)
        sized.allOK.insert(QString::number(row), ok);
    sized.memberOf.resize(rows);
    int member = 0;
    // keys() follows the object's own order: with 12 rows it gives 0, 1, 10, 11, 2, so memberOf[2]
    // is 4.
    for (const QString& name : sized.allOK.keys())
        sized.memberOf[name.toInt()] = member++;
    sized.oneNG.resize(rows);
    return sized;
}

// Through the rows' known members: no name is looked up.
void RowVerdictObjects::SetNG(
    QJsonObject& verdicts, const Sized& sized, const int* first, const int* end)
{
    if (first == end)
        return;
    static const QJsonValue ng(QStringLiteral("NG"));
    const QJsonObject::iterator members = verdicts.begin();
    for (const int* row = first; row != end; ++row)
        (members + sized.memberOf.at(*row)).value() = ng;
}

} // namespace kestro
