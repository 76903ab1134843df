#pragma once

class QJsonObject;

// Lets the host save and restore a plug-in's own settings with its task.
class SerializeInterface {
public:
    virtual ~SerializeInterface() = default;

    virtual void serialize(QJsonObject& settings) = 0;
    virtual void deserialize(const QJsonObject& settings) = 0;
};
