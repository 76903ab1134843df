#pragma once

#include "ReportFailure.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kestro {

// What kestro-report was asked for on its command line.
struct ReportOptions {
    enum class Format { Csv, Json, Table, Pdf };

    // The station count the dialog would have from a host with three cameras.
    static constexpr int DefaultCameras = 3;
    static constexpr int MaxCameras = 1000;
    // How the range bounds are written, as the dialog sends them.
    static const QString TimeFormat;

    // Reads the arguments, the program's name first. A mistake gives no
    // options and a Usage failure naming it.
    static std::optional<ReportOptions> Parse(const QStringList& arguments, ReportFailure* failure);

    bool helpWanted = false;
    QString helpText;
    QString db;
    // A plant server instead of a file (its 全厂 source): a libpq URI or
    // key=value text without a password.
    QString server;
    QString from;
    QString to;
    // Empty for every model, as the dialog's 所有型号; --model "" says the same.
    QString model;
    int cameras = DefaultCameras;
    Format format = Format::Table;
    // --audit: the recorded clears instead of a find; only --db and --format apply.
    bool audit = false;
    // The file to write instead of standard output; a PDF needs one.
    QString out;
    // Over the plant the line filter, empty for every line; for a file the
    // line the PDF's title names, this machine's name unless given.
    QString line;
};

} // namespace kestro
