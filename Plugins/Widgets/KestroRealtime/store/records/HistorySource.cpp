#include "HistorySource.h"

HistorySource::HistorySource(QObject* parent)
    : QObject(parent)
{
}

void HistorySource::FindLines() { }
