#include "UserParams.h"

#include "SysInterfaceImpl.h"

namespace kestro {

UserParams::UserParams(SysInterfaceImpl* host)
    : host(host)
{
}

std::optional<double> UserParams::Number(const QString& name) const
{
    UserParamValue value;
    // A number of 0 is passed on as a value, not as absent.
    if (!host->userParam(name, value))
        return std::nullopt;
    return value.number;
}

std::optional<QString> UserParams::Text(const QString& name) const
{
    UserParamValue value;
    if (!host->userParam(name, value) || value.text.isEmpty())
        return std::nullopt;
    return value.text;
}

} // namespace kestro
