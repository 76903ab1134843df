#include "ReportOptions.h"

#include "PlantAddress.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDate>
#include <QDateTime>
#include <QSysInfo>
#include <QTime>

namespace kestro {

// Each field is zero-padded and ordered from year to second, which lets Parse compare two bounds
// as plain strings.
const QString ReportOptions::TimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

namespace {

// Gives back the empty optional, so a check can record its message and leave Parse in one return.
std::optional<ReportOptions> Mistake(ReportFailure* failure, const QString& message)
{
    *failure = { ReportFailure::Usage, message };
    return std::nullopt;
}

// Only the exact form the dialog writes, so the bound compares as the
// dialog's would; read without a time zone, as the store keeps local texts.
bool IsBound(const QString& text)
{
    // Characters 0 to 9 are the date and those from 11 on the time. UTC has no daylight-saving
    // gap, so an hour that the local zone skips is still accepted.
    const QDateTime time(QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd")),
        QTime::fromString(text.mid(11), QStringLiteral("hh:mm:ss")), Qt::UTC);
    // Writing the time back catches what the two halves miss: "2024-01-05T08:00:00" parses, but
    // comes back with a space at index 10 and is refused.
    return time.isValid() && time.toString(ReportOptions::TimeFormat) == text;
}

// The match is case-sensitive, so "PDF" gives no format.
std::optional<ReportOptions::Format> FormatNamed(const QString& name)
{
    if (name == QLatin1String("csv"))
        return ReportOptions::Format::Csv;
    if (name == QLatin1String("json"))
        return ReportOptions::Format::Json;
    if (name == QLatin1String("table"))
        return ReportOptions::Format::Table;
    if (name == QLatin1String("pdf"))
        return ReportOptions::Format::Pdf;
    return std::nullopt;
}

// The options with the chosen output format, or a Usage failure naming it.
std::optional<ReportOptions> WithFormat(
    ReportOptions options, const QString& name, ReportFailure* failure)
{
    const std::optional<ReportOptions::Format> chosen = FormatNamed(name);
    if (!chosen)
        return Mistake(
            failure, QStringLiteral("输出格式只能是 csv、json、table 或 pdf：%1").arg(name));
    options.format = *chosen;
    // Reads options.out, so Parse must have stored it before calling this function.
    if (options.format == ReportOptions::Format::Pdf && options.out.isEmpty())
        return Mistake(failure, QStringLiteral("pdf 格式需要 --out FILE"));
    return options;
}

} // namespace

std::optional<ReportOptions> ReportOptions::Parse(
    const QStringList& arguments, ReportFailure* failure)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("按时间范围和型号输出历史统计数据，与历史数据对话框查找所示相同。"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption db(QStringLiteral("db"),
        QStringLiteral("统计数据库文件（KestroData.db），只读打开。"), QStringLiteral("FILE"));
    const QCommandLineOption from(QStringLiteral("from"),
        QStringLiteral("开始时间，写作 yyyy-MM-dd hh:mm:ss。"), QStringLiteral("TIME"));
    const QCommandLineOption to(QStringLiteral("to"),
        QStringLiteral("结束时间，写作 yyyy-MM-dd hh:mm:ss。"), QStringLiteral("TIME"));
    const QCommandLineOption model(QStringLiteral("model"),
        QStringLiteral("只查该型号；不写则查所有型号，并显示第一个型号的工位数据。"),
        QStringLiteral("NAME"));
    // The default goes through the same conversion and range check as a typed number, while isSet
    // stays false for it, so --audit does not reject it.
    const QCommandLineOption cameras(QStringLiteral("cameras"),
        QStringLiteral("工位（相机）数量，默认 %1。").arg(DefaultCameras), QStringLiteral("N"),
        QString::number(DefaultCameras));
    const QCommandLineOption format(QStringLiteral("format"),
        QStringLiteral(
            "输出格式：csv（带BOM）、json、table（对齐文本，默认）或 pdf（A4 报表，需 --out）。"),
        QStringLiteral("csv|json|table|pdf"), QStringLiteral("table"));
    const QCommandLineOption out(QStringLiteral("out"),
        QStringLiteral("写入该文件而不是标准输出；pdf 格式必须给出。"), QStringLiteral("FILE"));
    const QCommandLineOption server(QStringLiteral("server"),
        QStringLiteral("全厂服务器（libpq 的 URI 或 key=value），代替 --db；密码只写在 libpq "
                       "的密码文件（PGPASSFILE）中。"),
        QStringLiteral("URI"));
    const QCommandLineOption line(QStringLiteral("line"),
        QStringLiteral(
            "产线名称。与 --server 同用：只查该产线，不写则查所有产线并输出产线统计数据；"
            "与 --db 同用：PDF 标题中的产线，默认本机名称。"),
        QStringLiteral("NAME"));
    const QCommandLineOption audit(QStringLiteral("audit"),
        QStringLiteral("输出清空记录的审计（最新的在前），代替按时间范围查找。"));
    parser.addOptions({ db, from, to, model, cameras, format, out, server, line, audit });

    // parse() only reports an error; process() would print it and exit the program itself.
    if (!parser.parse(arguments))
        return Mistake(failure, parser.errorText());
    ReportOptions options;
    options.helpText = parser.helpText();
    // Help wins over missing or conflicting options, as it returns before those checks. "help-all"
    // is asked for by name because addHelpOption returns only the plain help option.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        options.helpWanted = true;
        return options;
    }
    // Catches an unquoted time: --from 2024-01-05 08:00:00 leaves "08:00:00" over as an extra
    // argument.
    if (!parser.positionalArguments().isEmpty())
        return Mistake(failure,
            QStringLiteral("多余的参数：%1")
                .arg(parser.positionalArguments().join(QLatin1Char(' '))));
    options.out = parser.value(out);
    // Over the plant no line means every line; a file's report names this machine.
    if (parser.isSet(line))
        options.line = parser.value(line);
    else if (!parser.isSet(server))
        options.line = QSysInfo::machineHostName();
    // An empty name would otherwise look like a missing --out and send the result to standard
    // output.
    if (parser.isSet(out) && options.out.isEmpty())
        return Mistake(failure, QStringLiteral("--out 的文件名为空"));
    if (parser.isSet(audit)) {
        for (const QCommandLineOption& findOnly : { from, to, model, cameras }) {
            if (parser.isSet(findOnly))
                return Mistake(failure,
                    QStringLiteral("--audit 不能与 --%1 同用").arg(findOnly.names().first()));
        }
        if (!parser.isSet(db))
            return Mistake(failure,
                QStringLiteral("缺少选项 --%1 %2").arg(db.names().first(), db.valueName()));
        options.audit = true;
        options.db = parser.value(db);
        // Tested before WithFormat, which would accept pdf as soon as --out is given.
        if (parser.value(format) == QLatin1String("pdf"))
            return Mistake(failure, QStringLiteral("--audit 只能输出 csv、json 或 table"));
        return WithFormat(options, parser.value(format), failure);
    }
    if (parser.isSet(db) && parser.isSet(server))
        return Mistake(failure, QStringLiteral("--db 与 --server 只能给出其一"));
    if (parser.isSet(server)) {
        // Parsed here only to check it; the options keep the text, and PlantReportQuery::Run
        // parses it again to connect.
        const PlantAddress address = PlantAddress::Parse(parser.value(server));
        if (!address.IsValid())
            return Mistake(failure, QStringLiteral("服务器地址无效：%1").arg(address.ErrorText()));
        if (!address.Value(QStringLiteral("password")).isEmpty())
            return Mistake(failure,
                QStringLiteral("密码不能写在 --server 中，请写入 libpq 的密码文件（PGPASSFILE）"));
    }
    // The first missing option is the one named: with neither --db nor --server given, that is
    // --db.
    for (const QCommandLineOption& required : { parser.isSet(server) ? server : db, from, to }) {
        if (!parser.isSet(required))
            return Mistake(failure,
                QStringLiteral("缺少选项 --%1 %2")
                    .arg(required.names().first(), required.valueName()));
    }

    // At most one of db and server is filled, as giving both was refused above; main takes the
    // plant path when server is not empty.
    options.db = parser.value(db);
    options.server = parser.value(server);
    options.from = parser.value(from);
    options.to = parser.value(to);
    options.model = parser.value(model);
    for (const QString& bound : { options.from, options.to }) {
        if (!IsBound(bound))
            return Mistake(failure,
                QStringLiteral("时间格式错误：%1（应写作 yyyy-MM-dd hh:mm:ss）").arg(bound));
    }
    // Fixed-width texts: comparing them compares the times.
    if (options.to < options.from)
        return Mistake(
            failure, QStringLiteral("开始时间 %1 晚于结束时间 %2").arg(options.from, options.to));

    // toInt returns 0 for text such as "3.5", and 0 is a valid count, so only this flag tells the
    // two apart.
    bool number = false;
    options.cameras = parser.value(cameras).toInt(&number);
    if (!number || options.cameras < 0 || options.cameras > MaxCameras)
        return Mistake(failure,
            QStringLiteral("工位数量应为 0 到 %1 的整数：%2")
                .arg(QString::number(MaxCameras), parser.value(cameras)));
    return WithFormat(options, parser.value(format), failure);
}

} // namespace kestro
