#include "SysInterface.h"

// Not qobject_cast: the host compiles the host classes into itself, so its
// object's meta-object is not the one compiled here and the cast would fail.
// The connections below match the host's signals by index, which both copies
// number alike, and the host operations are virtual, so calls reach the host.
SysInterface::SysInterface(QObject* host)
    : QObject(nullptr)
    , sysImpl(static_cast<SysInterfaceImpl*>(host))
{
    using Host = SysInterfaceImpl;
    connect(sysImpl, &Host::curRunningModeChanged, this, &SysInterface::curRunningModeChanged);
    connect(sysImpl, &Host::userParamChanged, this, &SysInterface::userParamChanged);
    connect(sysImpl, &Host::inputIOTriggered, this, &SysInterface::inputIOTriggered);
    connect(sysImpl, &Host::outputIOChange, this, &SysInterface::outputIOChange);
    connect(sysImpl, &Host::cameraReady, this, &SysInterface::cameraReady);
    connect(sysImpl, &Host::captureReady, this, &SysInterface::captureReady);
    connect(sysImpl, &Host::captureFinished, this, &SysInterface::captureFinished);
    connect(sysImpl, &Host::cycleResultsUpdated, this, &SysInterface::cycleResultsUpdated);
    connect(
        sysImpl, &Host::cameraDetectionCompleted, this, &SysInterface::cameraDetectionCompleted);
    connect(
        sysImpl, &Host::productDetectionCompleted, this, &SysInterface::productDetectionCompleted);
    connect(sysImpl, &Host::updateProductDataValues, this, &SysInterface::updateProductDataValues);
    connect(
        sysImpl, &Host::updateProductDataTitles, this, &SysInterface::productJudgeSettingsUpdated);
    connect(sysImpl, &Host::reportDataUpdated, this, &SysInterface::reportDataUpdated);
    connect(sysImpl, &Host::cameraStatUpdated, this, &SysInterface::cameraStatUpdated);
    connect(sysImpl, &Host::productStatUpdated, this, &SysInterface::productStatUpdated);
    connect(this, &SysInterface::resetCountData, sysImpl, &Host::resetCountData);
    connect(sysImpl, &Host::parserRecvData, this, &SysInterface::parserRecvData);
    connect(sysImpl, &Host::scanCode, this, &SysInterface::scanCode);
    connect(
        sysImpl, &Host::signal_SaveImageCompleted, this, &SysInterface::signal_SaveImageCompleted);
    connect(sysImpl, &Host::Signal_TaskManagerReqResetCounter, this,
        &SysInterface::Signal_TaskManagerReqResetCounter);
}

SysInterface::~SysInterface() = default;
