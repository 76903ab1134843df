#pragma once

#include "SysInterfaceImpl.h"

#include <QList>
#include <QString>

// The system object of a host that compiles the host classes into itself:
// answers the plug-in's questions with fixed values and keeps every product
// result it is sent.
class HostSystem : public SysInterfaceImpl {
    Q_OBJECT

public:
    HostSystem(const QString& dataDir, int detectStep, QObject* parent = nullptr);
    ~HostSystem() override;

    int cameraCount() override;
    bool userParam(const QString& name, UserParamValue& value) override;
    void sendProductResult(ProductResultMessage message) override;
    QString dataDir() override;
    QString currentTaskName() override;

    QList<ProductResultMessage> productResults() const;

signals:
    void productResultSent();

private:
    QString dir;
    int detectStep = 0;
    QList<ProductResultMessage> results;
};
