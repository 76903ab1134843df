#pragma once

#include "ReportFailure.h"

#include <QString>
#include <QStringList>

#include <optional>

// What kestro-report was asked for on its command line.
struct ReportOptions {
    enum class Format { Csv, Json, Table };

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
    // key=value text without a password, and an optional line filter.
    QString server;
    QString line;
    QString from;
    QString to;
    // Empty for every model, as the dialog's 所有型号; --model "" says the same.
    QString model;
    int cameras = DefaultCameras;
    Format format = Format::Table;
};
