#pragma once

#include "HostInterfaceExport.h"

class QJsonObject;

// Lets the host save and restore a plug-in's own settings with its task.
class HOSTINTERFACE_EXPORT SerializeInterface {
public:
    virtual ~SerializeInterface() = default;

    virtual void serialize(QJsonObject& settings) = 0;
    virtual void deserialize(const QJsonObject& settings) = 0;
};
