/*
 * Serves the plug-in constants and the values given at construction, and collects the product
 * results it sends back, which callers read through productResults() as a list of their own.
 */
#include "HostSystem.h"

HostSystem::HostSystem(const QString& dataDir, int detectStep, QObject* parent)
    : SysInterfaceImpl(parent)
    , dir(dataDir)
    , detectStep(detectStep)
{
}

HostSystem::~HostSystem() = default;

int HostSystem::cameraCount()
{
    return 3;
}

bool HostSystem::userParam(const QString& name, UserParamValue& value)
{
    if (name != QStringLiteral("detect_step"))
        return false;
    value.number = detectStep;
    return true;
}

void HostSystem::sendProductResult(ProductResultMessage message)
{
    // Stored before the signal goes out, so a slot that reads productResults() already finds this
    // message.
    results.append(std::move(message));
    emit productResultSent();
}

QString HostSystem::dataDir()
{
    return dir;
}

QString HostSystem::currentTaskName()
{
    return QStringLiteral("KX-100");
}

QList<ProductResultMessage> HostSystem::productResults() const
{
    return results;
}
