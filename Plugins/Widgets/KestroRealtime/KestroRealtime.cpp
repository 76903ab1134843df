/*
 * Builds the panels the host embeds: createWidget() makes a new KestroRealtime, gives it a proxy
 * around the host object and fills it with one KestroDataWid. The proxy must exist before the
 * view, whose constructor takes it. The object createWidget() is called on stays as it was, and
 * the new panel comes back without a parent.
 */
#include "KestroRealtime.h"

#include "KestroDataWid.h"
#include "SysInterface.h"

#include <QVBoxLayout>

namespace {

const char* const PanelStyleSheet = R"(
QTableView,QTableWidget{
font: 13pt;
text-align:center;
alternate-background-color: #757575;
background-color: #616161;
color:white;
}
QHeaderView,QTableView QTableCornerButton::section{
background-color:#5a5a5a;
color:white;
}
QHeaderView::section, QTableCornerButton:section{
text-align:center;
border:1px solid #242424;
background-color:#5a5a5a;
}
)";

} // namespace

KestroRealtime::KestroRealtime(QWidget* parent, Qt::WindowFlags flags)
    : PluginWidget(parent, flags)
{
}

KestroRealtime::~KestroRealtime()
{
    // The view is still alive here, since child widgets go later, in QWidget's destructor. Where
    // no proxy was set, deleting null does nothing.
    delete sysInterface;
    sysInterface = nullptr;
}

PluginWidget* KestroRealtime::createWidget(QObject* sysImpl)
{
    auto* panel = new KestroRealtime;
    panel->sysInterface = new SysInterface(sysImpl);
    panel->setStyleSheet(QString::fromUtf8(PanelStyleSheet));
    auto* view = new KestroDataWid(panel->sysInterface, panel);
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    panel->setLayout(layout);
    return panel;
}

QString KestroRealtime::pluginIid()
{
    return QStringLiteral("com.kavro.lumetra.KestroRealtime");
}

QString KestroRealtime::displayName()
{
    return QStringLiteral("Kestro实时数据");
}

QString KestroRealtime::category()
{
    return QStringLiteral("组件");
}

void KestroRealtime::serialize(QJsonObject& /*settings*/) { }

void KestroRealtime::deserialize(const QJsonObject& /*settings*/) { }
