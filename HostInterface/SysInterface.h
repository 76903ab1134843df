#pragma once

#include "SysInterfaceImpl.h"

#include <QObject>

// The plug-in's relay for the host's system object: the plug-in's widgets
// connect only to this object, and reach the host's operations via sysImpl.
// One per panel; deleting it ends every relay of that panel.
class SysInterface : public QObject {
    Q_OBJECT

public:
    explicit SysInterface(QObject* host);
    ~SysInterface() override;

    // Not owned; the host object outlives every proxy.
    SysInterfaceImpl* const sysImpl;

signals:
    void curRunningModeChanged(CurMode mode);
    void userParamChanged(const QString& var);
    void inputIOTriggered(int port);
    void outputIOChange(int port, bool highLevel);
    void cameraReady(int camera, bool ready);
    void captureReady(int camera);
    void captureFinished(int camera);
    void cycleResultsUpdated(const ImageProcessData& data);
    void cameraDetectionCompleted(const ProductProcessData& data);
    void productDetectionCompleted(const ProductProcessData& data);
    void updateProductDataValues(int msTodayCount, int msTodayOKCount, QString customYieldValue,
        int pipelineTypes, QVector<QMap<QString, QVariant>> seriesList,
        QVector<QPair<QString, int>> realMssort);
    void productJudgeSettingsUpdated(QList<QString> productDataTitles);
    void reportDataUpdated(QVector<QMap<QString, QVariant>> productDatas,
        QList<QString> productDataTitles, QString rstr);
    void cameraStatUpdated(const QVariantMap& stats);
    void productStatUpdated(const QVariantMap& stats);
    // Travels the other way: emitting it makes the host emit its own.
    void resetCountData();
    void parserRecvData(QString peerName, QByteArray data);
    void scanCode(QString code);
    void signal_SaveImageCompleted(QString code, QString fileName, QString filePath);
    void Signal_TaskManagerReqResetCounter(int resetID);
};
