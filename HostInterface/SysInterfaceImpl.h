#pragma once

#include "HostInterfaceExport.h"

#include <QBitArray>
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>

#include <memory>

// Running mode of the host's inspection task; only CurModeRunning means running.
enum CurMode {
    CurModeStopped = 0,
    CurModeRunning = 1,
    CurModeDebugging = 2,
};

// A value of one user parameter; the caller zeroes every member.
struct UserParamValue {
    int kind = 0;
    QString text;
    double number = 0.0;
    QByteArray bytes;
    bool flag = false;
};

// The verdict of one product cycle, handed back for the host's motion control.
struct ProductResultMessage {
    int index = 0;
    bool flag = false;
    QVariantList values;
    QJsonObject result;
    int kind = 0;
    int reserved = 0;
};

// Result of one inspection tool on one camera image.
struct ToolResult {
    QString toolName;
    bool enabled = true;
    QBitArray mask;
    bool passed = true;
    QVariantMap outputs;
    QList<std::shared_ptr<ToolResult>> subResults;
};

// What one camera image produced, tool results keyed by tool name.
struct CameraImageData {
    int cameraId = 0;
    int productId = 0;
    QMap<QString, ToolResult> toolResults;
};

// One camera result or one finished product cycle.
struct ProductProcessData {
    QList<CameraImageData> imageDatas;
    QVariantList valueList;
};

// Progress of one capture cycle.
struct ImageProcessData {
    int cameraId = 0;
    int productId = 0;
    int cycle = 0;
    QVariantMap values;
};

Q_DECLARE_METATYPE(CurMode)
Q_DECLARE_METATYPE(UserParamValue)
Q_DECLARE_METATYPE(ProductResultMessage)
Q_DECLARE_METATYPE(ToolResult)
Q_DECLARE_METATYPE(CameraImageData)
Q_DECLARE_METATYPE(ProductProcessData)
Q_DECLARE_METATYPE(ImageProcessData)

// The host's system object: announces what the inspection task does and
// answers the few questions a plug-in asks. A host subclasses it.
class HOSTINTERFACE_EXPORT SysInterfaceImpl : public QObject {
    Q_OBJECT

public:
    explicit SysInterfaceImpl(QObject* parent = nullptr);
    ~SysInterfaceImpl() override;

    // Registers the record types and CurMode so that signals carrying them
    // can be queued across threads. Idempotent; the constructor calls it.
    static void registerMetaTypes();

    virtual int cameraCount();
    virtual bool userParam(const QString& name, UserParamValue& value);
    virtual void sendProductResult(ProductResultMessage message);
    virtual QString dataDir();
    virtual QString currentTaskName();

signals:
    void curRunningModeChanged(CurMode mode);
    void userParamChanged(const QString& var);
    void inputIOTriggered(int port);
    void outputIOChange(int port, bool highLevel);
    void cameraReady(int camera, bool ready);
    void captureReady(int camera, int product, int cycle);
    void captureFinished(int camera, int product, int cycle);
    void cycleResultsUpdated(const ImageProcessData& data);
    void cameraDetectionCompleted(const ProductProcessData& data);
    void productDetectionCompleted(const ProductProcessData& data);
    void updateProductDataValues(int msTodayCount, int msTodayOKCount, QString customYieldValue,
        int pipelineTypes, QVector<QMap<QString, QVariant>> seriesList,
        QVector<QPair<QString, int>> realMssort);
    void updateProductDataTitles(QList<QString> productDataTitles);
    void reportDataUpdated(QVector<QMap<QString, QVariant>> productDatas,
        QList<QString> productDataTitles, QString rstr);
    void cameraStatUpdated(const QVariantMap& stats);
    void productStatUpdated(const QVariantMap& stats);
    void resetCountData();
    void parserRecvData(QString peerName, QByteArray data);
    void scanCode(QString code);
    void signal_SaveImageCompleted(QString code, QString fileName, QString filePath);
    void Signal_TaskManagerReqResetCounter(int resetID);
};
