#include "PendingFile.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

#include <cerrno>

#include <fcntl.h>

namespace kestro {

namespace {

// WithCounts and Parse pair these with total, ng and ok by index, so the three orders must stay
// the same.
const QLatin1String CountKeys[] = { QLatin1String("pageTotalCount"), QLatin1String("pageNGCount"),
    QLatin1String("pageOKCount") };

// Qt writes JSON numbers as doubles; counts are written as digits so that
// every 64-bit count comes back exactly.
QByteArray WithCounts(QByteArray object, const PendingBatch& batch)
{
    const qint64 counts[] = { batch.total, batch.ng, batch.ok };
    // Drops the closing brace to add the counts behind the last member: {"a":"x"} with 5, 1 and 4
    // becomes {"a":"x","pageTotalCount":5,"pageNGCount":1,"pageOKCount":4}. The leading comma
    // needs an object with at least one member.
    object.chop(1);
    for (int i = 0; i < 3; ++i)
        object += ",\"" + QByteArray(CountKeys[i].data()) + "\":" + QByteArray::number(counts[i]);
    return object + '}';
}

// An exact integer of 64 bits; 1.5 or 1e30 is no count.
bool ReadCount(const QJsonValue& value, qint64* count)
{
    // A missing key gives an invalid variant, so it is refused like a fraction.
    const QVariant number = value.toVariant();
    if (number.userType() != QMetaType::LongLong)
        return false;
    *count = number.toLongLong();
    return true;
}

} // namespace

PendingFile::PendingFile(QString path, std::shared_ptr<FileCalls> calls)
    : path(std::move(path))
    , calls(std::move(calls))
{
}

PendingFile::~PendingFile()
{
    Release();
}

QString PendingFile::Error()
{
    // Must run before any other call that can change errno.
    lastErrno = errno;
    return FileCalls::Reason(lastErrno);
}

bool PendingFile::Create(QString* error)
{
    // O_EXCL refuses a file that already exists. O_APPEND puts each write at the current end, so
    // after Rewrite cuts the file to 0 the next bytes start at 0 and not at the old offset.
    fd = calls->Open(path, O_RDWR | O_CREAT | O_EXCL | O_APPEND);
    if (fd < 0 || !calls->Lock(fd) || !calls->SyncFolder(QFileInfo(path).absolutePath())) {
        *error = Error();
        Release();
        return false;
    }
    return true;
}

PendingFile::Taken PendingFile::TakeOver(QString* error)
{
    fd = calls->Open(path, O_RDWR);
    if (fd < 0) {
        *error = Error();
        return errno == ENOENT ? Taken::Gone : Taken::Failed;
    }
    if (!calls->Lock(fd)) {
        // Taken before Release, because closing can change errno.
        const bool held = errno == EWOULDBLOCK;
        *error = Error();
        Release();
        return held ? Taken::HeldByAnother : Taken::Failed;
    }
    // The store that held it may have removed it between our open and lock.
    if (calls->Identity(fd) != calls->Identity(path)) {
        Release();
        return Taken::Gone;
    }
    return Taken::Yes;
}

bool PendingFile::Read(
    QVector<PendingBatch>* batches, QVector<QByteArray>* unreadable, QString* error)
{
    QVector<QByteArray> lines;
    if (!ReadLines(&lines, error))
        return false;
    for (const QByteArray& line : lines) {
        PendingBatch batch;
        // Only the parsed copy is trimmed; an unreadable line is handed on with its bytes
        // unchanged.
        if (Parse(line.trimmed(), &batch))
            batches->append(batch);
        else
            unreadable->append(line);
    }
    return true;
}

bool PendingFile::ReadLines(QVector<QByteArray>* lines, QString* error)
{
    QByteArray text;
    if (!ReadAll(&text, error))
        return false;
    for (const QByteArray& line : text.split('\n')) {
        // The newline that ends the last line leaves an empty piece after the split, which is
        // dropped here.
        if (!line.trimmed().isEmpty())
            lines->append(line);
    }
    return true;
}

bool PendingFile::ReadAll(QByteArray* bytes, QString* error)
{
    if (!calls->Read(fd, bytes)) {
        *error = Error();
        return false;
    }
    return true;
}

bool PendingFile::ReadWritten(QByteArray* bytes, QString* error)
{
    // When exact is false this returns false without setting error.
    if (!exact || !ReadAll(bytes, error))
        return false;
    // Drops the tail of a failed append: with 120 bytes written and 150 in the file, the first 120
    // remain.
    bytes->truncate(int(written));
    return true;
}

bool PendingFile::Append(const QVector<PendingBatch>& batches, QString* error)
{
    return AppendBytes(Lines(batches), error);
}

bool PendingFile::AppendBytes(const QByteArray& lines, QString* error)
{
    CutTorn();
    // What could not be cut off stays in the file before this.
    exact = exact && !torn;
    // The newline closes a half line left in front, so only that line becomes unreadable and the
    // new ones parse. It counts towards written too.
    const QByteArray bytes = torn ? '\n' + lines : lines;
    // A failed sync counts as torn even if all bytes were written, because they may not have
    // reached the disk.
    torn = !calls->Write(fd, bytes) || !calls->Sync(fd);
    if (torn) {
        *error = Error();
        return false;
    }
    written += bytes.size();
    return true;
}

bool PendingFile::Rewrite(const QByteArray& lines, QString* error)
{
    if (!calls->Truncate(fd, 0)) {
        *error = Error();
        return false;
    }
    // The empty file holds no remains, so the state starts afresh and even a file that was no
    // longer exact can be read back by ReadWritten again.
    torn = false;
    exact = true;
    written = 0;
    return AppendBytes(lines, error);
}

void PendingFile::CutTorn()
{
    // If the cut or its sync fails, torn stays set and the next call tries again.
    if (torn && calls->Truncate(fd, written) && calls->Sync(fd))
        torn = false;
}

bool PendingFile::Remove()
{
    // A file another program put at the path meanwhile is not ours to remove.
    if (calls->Identity(fd) != calls->Identity(path) || !calls->Remove(path)) {
        // Called only to record lastErrno; the text is not used.
        Error();
        return false;
    }
    Release();
    // A false from here means the entry is gone and the lock released, but the removal may not
    // survive a crash.
    return calls->SyncFolder(QFileInfo(path).absolutePath());
}

void PendingFile::Release()
{
    if (fd >= 0)
        calls->Close(fd);
    // Makes a second Release, such as the destructor's after Remove, do nothing.
    fd = -1;
}

QByteArray PendingFile::Lines(const QVector<PendingBatch>& batches)
{
    QByteArray lines;
    for (const PendingBatch& batch : batches)
        lines += Line(batch);
    return lines;
}

QByteArray PendingFile::Line(const PendingBatch& batch)
{
    QJsonObject line { { QStringLiteral("table"), TableName(batch.table) },
        { QStringLiteral("time"), batch.key }, { QStringLiteral("prjName"), batch.prjName } };
    line.insert(
        batch.table == StoreTable::Stats ? QStringLiteral("camData") : QStringLiteral("detectItem"),
        batch.text);
    const QByteArray object = QJsonDocument(line).toJson(QJsonDocument::Compact);
    return (batch.table == StoreTable::Stats ? WithCounts(object, batch) : object) + '\n';
}

bool PendingFile::Parse(const QByteArray& text, PendingBatch* batch)
{
    // Text that is not a JSON object gives an empty object, which fails the key check below.
    const QJsonObject line = QJsonDocument::fromJson(text).object();
    const QString table = line.value(QLatin1String("table")).toString();
    const QJsonValue key = line.value(QLatin1String("time"));
    if (!key.isString()
        || (table != TableName(StoreTable::Stats) && table != TableName(StoreTable::Items)))
        return false;
    batch->table = table == TableName(StoreTable::Stats) ? StoreTable::Stats : StoreTable::Items;
    batch->key = key.toString();
    batch->prjName = line.value(QLatin1String("prjName")).toString(QLatin1String(""));
    // Makes BatchWriter look for the row in the database before inserting it.
    batch->replayed = true;
    if (batch->table == StoreTable::Items) {
        batch->text = line.value(QLatin1String("detectItem")).toString();
        return line.value(QLatin1String("detectItem")).isString();
    }
    qint64* counts[] = { &batch->total, &batch->ng, &batch->ok };
    for (int i = 0; i < 3; ++i) {
        if (!ReadCount(line.value(CountKeys[i]), counts[i]))
            return false;
    }
    batch->text = line.value(QLatin1String("camData")).toString();
    // The payload must be a string, though a missing prjName is accepted as empty. On false the
    // batch may be partly filled, and Read discards it.
    return line.value(QLatin1String("camData")).isString();
}

} // namespace kestro
