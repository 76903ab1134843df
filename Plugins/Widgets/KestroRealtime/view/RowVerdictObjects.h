#pragma once

#include <QJsonObject>
#include <QVector>

namespace kestro {

// A camera's row verdicts as the product message carries them, {"0": "OK",
// "1": "NG", ...}, made from kept objects: all rows OK, or one row NG, with
// any further NG rows set in place. Setting a text member costs far more than
// copying an object, and on a line most products have no NG row or one.
class RowVerdictObjects {
public:
    // rows from 0 to 50; ngRows ascending, each below rows.
    QJsonObject Of(int rows, const QVector<int>& ngRows);

private:
    struct Sized {
        QJsonObject allOK;
        // Where each row's member sits in the object's own order: "0", "1", "10", ...
        QVector<int> memberOf;
        // Built the first time a product needs them.
        QVector<QJsonObject> oneNG;
    };

    Sized& SizedFor(int rows);
    static void SetNG(QJsonObject& verdicts, const Sized& sized, const int* first, const int* end);

    QVector<Sized> sizes;
};

} // namespace kestro
