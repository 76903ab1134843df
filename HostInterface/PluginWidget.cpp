/*
 * Gives plug-in widgets their defaults: createWidget() yields no panel and pluginFlag() answers
 * true.
 */
#include "PluginWidget.h"

PluginWidget::PluginWidget(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
}

PluginWidget::~PluginWidget() = default;

PluginWidget* PluginWidget::createWidget(QObject* /*sysImpl*/)
{
    return nullptr;
}

bool PluginWidget::pluginFlag()
{
    return true;
}
