#pragma once

#include "PluginWidget.h"

class SysInterface;

// The plug-in's root object and its panels. The host casts the root to
// PluginWidget and calls createWidget() on it for every panel it embeds;
// each panel owns its proxy of the host object and one realtime view.
class KestroRealtime : public PluginWidget {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.kavro.lumetra.KestroRealtime")
    Q_INTERFACES(PluginWidget)

public:
    explicit KestroRealtime(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    // Deletes the proxy first, so no host signal reaches the dying view.
    ~KestroRealtime() override;

    PluginWidget* createWidget(QObject* sysImpl) override;
    QString pluginIid() override;
    QString displayName() override;
    QString category() override;

    // The plug-in keeps no settings of its own with the host's task.
    void serialize(QJsonObject& settings) override;
    void deserialize(const QJsonObject& settings) override;

private:
    // Null on the root object; owned by each panel.
    SysInterface* sysInterface = nullptr;
};
