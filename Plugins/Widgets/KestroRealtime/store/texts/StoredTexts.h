#pragma once

#include "HistorySums.h"

#include <QtGlobal>

#include <optional>

class QByteArray;
class QJsonValue;
class QString;
class QVariant;

namespace kestro {

// The rules by which stored rows are read back: a count column, a camData
// text and a detect-item text. Every history answer, whether summed from the
// rows or from the hourly sums, goes through these, so both agree on any file.
namespace StoredTexts {
// The largest integer every JSON reader keeps exact (2^53 - 1); larger
// counts may have been rounded, and a few of them would overflow a sum,
// so such a value adds nothing.
inline constexpr qint64 MaxCount = (qint64(1) << 53) - 1;

// An integer within +-MaxCount: an integer value, a real that is exactly
// one, or a text holding one. Anything else (null, fraction, blob, too
// large) is no count.
std::optional<qint64> Count(const QVariant& value);
std::optional<qint64> Count(const QJsonValue& value);
// In line: the fast readers ask it of every count they add.
inline std::optional<qint64> Count(qint64 value)
{
    if (value < -MaxCount || value > MaxCount)
        return std::nullopt;
    return value;
}

// Adds a camData text: a JSON array of objects, each naming its camera by
// an exact integer "camID"; missing or inexact counts add nothing. A text
// that is not an array, and an element without such a camera, add nothing.
void AddCamData(const QString& text, CamSums& sums);

// Adds a detect-item text: a JSON object whose members named by a station
// index ("0", "1", ...) hold arrays of {"name","value"} objects. Returns
// false, adding nothing, when the text is not a JSON object. A text in
// which an object names a member twice is not the expected JSON either.
bool AddDetectItems(const QString& text, ItemSums& sums);

// The same rules read by a general JSON parser; the two above take the
// faster CanonicalTexts path for the form the store writes and fall back
// to these for any other.
void AddAnyCamData(const QByteArray& utf8, CamSums& sums);
bool AddAnyDetectItems(const QByteArray& utf8, ItemSums& sums);
} // namespace StoredTexts

} // namespace kestro
