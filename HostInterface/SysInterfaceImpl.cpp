/*
 * Supplies the answers a host gives when it overrides nothing: no cameras, no parameter found,
 * empty texts, and a product result that is dropped. The constructor registers the meta types,
 * before the object can queue a signal.
 */
#include "SysInterfaceImpl.h"

SysInterfaceImpl::SysInterfaceImpl(QObject* parent)
    : QObject(parent)
{
    registerMetaTypes();
}

SysInterfaceImpl::~SysInterfaceImpl() = default;

void SysInterfaceImpl::registerMetaTypes()
{
    qRegisterMetaType<CurMode>("CurMode");
    qRegisterMetaType<UserParamValue>("UserParamValue");
    qRegisterMetaType<ProductResultMessage>("ProductResultMessage");
    qRegisterMetaType<ToolResult>("ToolResult");
    qRegisterMetaType<CameraImageData>("CameraImageData");
    qRegisterMetaType<ProductProcessData>("ProductProcessData");
    qRegisterMetaType<ImageProcessData>("ImageProcessData");
    // The name is written in Qt's normalized form, which queued connections look up.
    qRegisterMetaType<QVector<QPair<QString, int>>>("QVector<QPair<QString,int> >");
}

int SysInterfaceImpl::cameraCount()
{
    return 0;
}

bool SysInterfaceImpl::userParam(const QString& /*name*/, UserParamValue& /*value*/)
{
    return false;
}

void SysInterfaceImpl::sendProductResult(ProductResultMessage /*message*/) { }

QString SysInterfaceImpl::dataDir()
{
    return QString();
}

QString SysInterfaceImpl::currentTaskName()
{
    return QString();
}
