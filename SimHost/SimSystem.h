#pragma once

#include "SysInterfaceImpl.h"

#include <QHash>
#include <QList>
#include <QMutex>

#include <functional>

class QThread;

// A stand-in for the host's system object: answers the host operations from
// values a test or the demo sets, and keeps every product result it is sent.
class SimSystem : public SysInterfaceImpl {
    Q_OBJECT

public:
    explicit SimSystem(QObject* parent = nullptr);
    ~SimSystem() override;

    void setCameraCount(int count);
    void setDataDir(const QString& dir);
    void setTaskName(const QString& name);
    // A parameter userParam() answers with; unknown names answer false.
    void setUserParam(const QString& name, double number);
    void setUserParamText(const QString& name, const QString& text);
    void removeUserParam(const QString& name);

    int cameraCount() override;
    bool userParam(const QString& name, UserParamValue& value) override;
    void sendProductResult(ProductResultMessage message) override;
    QString dataDir() override;
    QString currentTaskName() override;

    QList<ProductResultMessage> productResults() const;
    // The thread each product result was sent from, in the same order.
    QList<QThread*> productResultThreads() const;
    int productResultCount() const;
    void clearProductResults();
    // Called with every product result, on the thread that sent it.
    void setProductResultObserver(std::function<void(const ProductResultMessage&)> observer);

private:
    mutable QMutex mutex;
    int cameras = 3;
    QString dir;
    QString taskName;
    QHash<QString, UserParamValue> params;
    QList<ProductResultMessage> results;
    QList<QThread*> resultThreads;
    std::function<void(const ProductResultMessage&)> resultObserver;
};
