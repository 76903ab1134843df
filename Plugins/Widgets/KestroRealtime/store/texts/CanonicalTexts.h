#pragma once

#include "HistorySums.h"

#include <QByteArray>
#include <QVector>

namespace kestro {

// Reads the stored texts in exactly the compact form the store writes them,
// many times faster than a general JSON parser. A text in any other form
// (spaces, escapes, other members or orders, repeated stations, numbers that
// are not plain integers) is declined untouched and left to the general
// rules of StoredTexts, which give the same sums for the texts read here.
namespace CanonicalTexts {
struct Cam {
    qint64 id;
    qint64 ng;
    qint64 ok;
    qint64 total;
};
// An item's name is its UTF-8 bytes inside the text read.
struct Item {
    int station;
    const char* name;
    int size;
    qint64 value;
};

// [{"camID":n,"camNGCount":n,"camOKCount":n,"camTotalCount":n},...]
bool AddCamData(const QByteArray& text, CamSums& sums);
// {"0":[{"name":"..","value":n},...],"1":[...],...}
bool AddDetectItems(const QByteArray& text, ItemSums& sums);

// The same in two halves, for a caller that must know a text is read
// before it picks the sums to add it to: Read* fills *cams or *items
// (cleared first) or declines the text, Add* adds what was read.
bool ReadCamData(const QByteArray& text, QVector<Cam>* cams);
void AddCams(const QVector<Cam>& cams, CamSums& sums);
bool ReadDetectItems(const QByteArray& text, QVector<Item>* items);
void AddItems(const QVector<Item>& items, ItemSums& sums);
// What an item adds: its value, or nothing past StoredTexts::MaxCount.
qint64 ItemValue(const Item& item);
} // namespace CanonicalTexts

} // namespace kestro
