#include "PlantAddress.h"

#include <QSqlDatabase>
#include <QStringList>
#include <QUrl>

namespace kestro {

namespace {

bool IsUri(const QString& text)
{
    return text.startsWith(QLatin1String("postgresql://"))
        || text.startsWith(QLatin1String("postgres://"));
}

QString Decoded(const QString& part)
{
    // Decoding works on UTF-8 bytes, so %C3%A9 becomes one é. A plus sign stays a plus sign and is
    // not read as a space.
    return QUrl::fromPercentEncoding(part.toUtf8());
}

// The driver joins its options with ';' turned into spaces, so a value is
// quoted the way libpq reads it.
QString Quoted(const QString& value)
{
    QString escaped = value;
    // Backslashes are doubled first; the other way round, the ones added before quotes would be
    // doubled as well. So a\b becomes 'a\\b' and it's becomes 'it\'s'.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

} // namespace

PlantAddress PlantAddress::Parse(const QString& text)
{
    PlantAddress address;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        address.Fail(QStringLiteral("empty connection string"));
    else if (IsUri(trimmed))
        address.ParseUri(trimmed);
    else
        address.ParseKeywords(trimmed);
    for (const auto& param : qAsConst(address.params)) {
        if (param.second.contains(QLatin1Char(';')))
            address.Fail(QStringLiteral("a value holds ';': %1").arg(param.first));
    }
    return address;
}

bool PlantAddress::ParseUri(const QString& text)
{
    // The text is cut before its pieces are decoded: options after the first '?', then the
    // database after the first '/', then the user before the '@'. An encoded %2F or %40 is
    // therefore part of a value and never a separator.
    QString rest = text.mid(text.indexOf(QLatin1String("://")) + 3);
    const int query = rest.indexOf(QLatin1Char('?'));
    const QString options = query < 0 ? QString() : rest.mid(query + 1);
    rest = query < 0 ? rest : rest.left(query);
    const int slash = rest.indexOf(QLatin1Char('/'));
    const QString db = slash < 0 ? QString() : rest.mid(slash + 1);
    QString authority = slash < 0 ? rest : rest.left(slash);
    // The last '@' ends the user part and the first ':' inside it ends the name, so a password may
    // hold both characters unencoded. Without a ':' no password is set at all, which differs from
    // an empty one.
    const int at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        const QString user = authority.left(at);
        const int colon = user.indexOf(QLatin1Char(':'));
        Set(QStringLiteral("user"), Decoded(colon < 0 ? user : user.left(colon)));
        if (colon >= 0)
            Set(QStringLiteral("password"), Decoded(user.mid(colon + 1)));
        authority = authority.mid(at + 1);
    }
    QStringList hosts;
    QStringList ports;
    for (const QString& hostPort : authority.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const bool bracketed = hostPort.startsWith(QLatin1Char('['));
        const int close = bracketed ? hostPort.indexOf(QLatin1Char(']')) : -1;
        if (bracketed && close < 0)
            return Fail(QStringLiteral("unclosed '[' in the host"));
        // In a bracketed host the search for the port starts at the ']', past the colons of the
        // IPv6 text. For [a::b]:5433 close is 5 and colon is 6, which gives the host a::b and the
        // port 5433.
        const int colon = hostPort.indexOf(QLatin1Char(':'), bracketed ? close : 0);
        hosts << Decoded(
            bracketed ? hostPort.mid(1, close - 1) : (colon < 0 ? hostPort : hostPort.left(colon)));
        if (colon >= 0)
            ports << hostPort.mid(colon + 1);
    }
    if (!hosts.isEmpty())
        Set(QStringLiteral("host"), hosts.join(QLatin1Char(',')));
    if (!ports.isEmpty())
        Set(QStringLiteral("port"), ports.join(QLatin1Char(',')));
    if (!db.isEmpty())
        Set(QStringLiteral("dbname"), Decoded(db));
    // The options come last, so one that names user or host replaces the value read from the front
    // of the URI. An empty value is accepted; a missing '=' or an empty name is not.
    for (const QString& option : options.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const int eq = option.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return Fail(QStringLiteral("a parameter without a value: %1").arg(option));
        Set(Decoded(option.left(eq)), Decoded(option.mid(eq + 1)));
    }
    return true;
}

bool PlantAddress::ParseKeywords(const QString& text)
{
    int i = 0;
    const int n = text.size();
    // Each turn moves i past one keyword, its '=' and its value. Blanks are allowed on both sides
    // of the '=', so dbname = 'line one' gives the key dbname and the value line one.
    while (i < n) {
        while (i < n && text.at(i).isSpace())
            ++i;
        if (i == n)
            break;
        const int eq = text.indexOf(QLatin1Char('='), i);
        if (eq < 0)
            return Fail(QStringLiteral("a keyword without '=': %1").arg(text.mid(i)));
        const QString key = text.mid(i, eq - i).trimmed();
        // A space inside the key means that a word without its own '=' came before it, as in "abc
        // host=db", where the key reads "abc host".
        if (key.isEmpty() || key.contains(QLatin1Char(' ')))
            return Fail(QStringLiteral("a malformed keyword before '='"));
        i = eq + 1;
        while (i < n && text.at(i).isSpace())
            ++i;
        QString value;
        if (i < n && text.at(i) == QLatin1Char('\'')) {
            // Inside quotes blanks belong to the value, and a backslash takes the next character
            // as it is, so \' does not end it. Reaching the end of the text means the closing
            // quote never came.
            for (++i; i < n && text.at(i) != QLatin1Char('\''); ++i) {
                if (text.at(i) == QLatin1Char('\\') && i + 1 < n)
                    ++i;
                value += text.at(i);
            }
            if (i == n)
                return Fail(QStringLiteral("an unclosed quote in the value of %1").arg(key));
            ++i;
        } else {
            // The blanks after '=' are already skipped, so an empty value has to be written as ''.
            // In "user= port=5433" the user would be read as "port=5433".
            for (; i < n && !text.at(i).isSpace(); ++i) {
                if (text.at(i) == QLatin1Char('\\') && i + 1 < n)
                    ++i;
                value += text.at(i);
            }
        }
        Set(key, value);
    }
    if (params.isEmpty())
        return Fail(QStringLiteral("no parameter"));
    return true;
}

void PlantAddress::Set(const QString& key, const QString& value)
{
    // Keys stay unique: a repeated one keeps its place in the list and takes the later value, so
    // "host=a host=b" ends as host=b.
    for (auto& param : params) {
        if (param.first == key) {
            param.second = value;
            return;
        }
    }
    params.append({ key, value });
}

bool PlantAddress::Fail(const QString& reason)
{
    // The first reason is kept, as later ones may only follow from it. The constant false lets the
    // parsers stop with a single return.
    if (error.isEmpty())
        error = reason;
    params.clear();
    return false;
}

bool PlantAddress::IsValid() const
{
    return error.isEmpty();
}

QString PlantAddress::ErrorText() const
{
    return error;
}

QString PlantAddress::Value(const QString& key) const
{
    for (const auto& param : params) {
        if (param.first == key)
            return param.second;
    }
    // A missing key and an empty value look the same to the caller; PlantForwarder adds its own
    // default in both cases.
    return QString();
}

QString PlantAddress::Shown() const
{
    QStringList shown;
    for (const auto& param : params) {
        if (param.first != QLatin1String("password"))
            shown << param.first + QLatin1Char('=') + Quoted(param.second);
    }
    return shown.join(QLatin1Char(' '));
}

void PlantAddress::ApplyTo(QSqlDatabase& db) const
{
    QStringList options;
    bool timeoutNamed = false;
    // Four keys have setters of their own and the rest travel as options. The port is among those,
    // because ParseUri may have joined several with commas, which the integer of setPort could not
    // hold.
    for (const auto& param : params) {
        if (param.first == QLatin1String("host"))
            db.setHostName(param.second);
        else if (param.first == QLatin1String("dbname"))
            db.setDatabaseName(param.second);
        else if (param.first == QLatin1String("user"))
            db.setUserName(param.second);
        else if (param.first == QLatin1String("password"))
            db.setPassword(param.second);
        else
            options << param.first + QLatin1Char('=') + Quoted(param.second);
        timeoutNamed = timeoutNamed || param.first == QLatin1String("connect_timeout");
    }
    // Opening blocks the calling thread, so a host that never answers needs a limit. A string that
    // names its own connect_timeout keeps it.
    if (!timeoutNamed)
        options << QStringLiteral("connect_timeout=%1").arg(DefaultConnectTimeoutS);
    // This replaces any options the connection had. PlantForwarder::Connect splits the result at
    // ';' again to append its defaults, so it has to run after this call.
    db.setConnectOptions(options.join(QLatin1Char(';')));
}

} // namespace kestro
