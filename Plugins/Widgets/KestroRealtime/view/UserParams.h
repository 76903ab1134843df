#pragma once

#include <QString>

#include <optional>

class SysInterfaceImpl;

namespace kestro {

// The host's user parameters, each asked for with a zeroed value as the host
// expects; a parameter the host does not know answers nothing.
class UserParams {
public:
    explicit UserParams(SysInterfaceImpl* host);

    std::optional<double> Number(const QString& name) const;
    // An empty text counts as absent.
    std::optional<QString> Text(const QString& name) const;

private:
    SysInterfaceImpl* host;
};

} // namespace kestro
