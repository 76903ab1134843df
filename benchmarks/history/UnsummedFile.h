#pragma once

#include <QString>

// A store file as an older version left it, without hourly sums, in a scratch
// folder that goes with the object: a copy of a given file with the sums
// dropped (the cached year file keeps its own), or a freshly generated one.
class UnsummedFile {
public:
    UnsummedFile() = default;
    ~UnsummedFile();
    UnsummedFile(const UnsummedFile&) = delete;
    UnsummedFile& operator=(const UnsummedFile&) = delete;

    // Copies sourceFolder/KestroData.db into folder; returns the error text.
    QString CopyOf(const QString& sourceFolder, const QString& folder);
    // Generates days of history into folder; returns the error text.
    QString Generated(int days, quint64 seed, const QString& folder);

    const QString& Folder() const { return folder; }
    QString DbPath() const;

private:
    QString DropSums() const;

    QString folder;
};
