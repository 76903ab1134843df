#pragma once

#include "HostInterfaceExport.h"
#include "SerializeInterface.h"

#include <QWidget>
#include <QtPlugin>

class QObject;

// The interface every widget plug-in of the host implements. The host loads
// the plug-in's root object, casts it by the identifier below and calls
// createWidget() for each panel it wants to embed.
class HOSTINTERFACE_EXPORT PluginWidget : public QWidget, public SerializeInterface {
public:
    explicit PluginWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~PluginWidget() override;

    // sysImpl is the host's SysInterfaceImpl; the caller owns the result.
    virtual PluginWidget* createWidget(QObject* sysImpl);
    virtual QString pluginIid() = 0;
    virtual QString displayName() = 0;
    virtual QString category() = 0;
    virtual bool pluginFlag();
};

#define PluginWidget_iid "com.kavro.lumetra.PluginWidget"
Q_DECLARE_INTERFACE(PluginWidget, PluginWidget_iid)
