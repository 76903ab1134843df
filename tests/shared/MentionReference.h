#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// The category a position is counted under, worked out the plain way with a
// map of names: the reference the plug-in's own counting must match.
namespace MentionReference {

// Most mentions; a tie goes to the name that sorts first, and the empty name
// counts as a name.
inline QString Dominant(const QStringList& names)
{
    QMap<QString, int> counts;
    for (const QString& name : names)
        ++counts[name];
    QString pick;
    int best = 0;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (it.value() > best) {
            best = it.value();
            pick = it.key();
        }
    }
    return pick;
}

} // namespace MentionReference
