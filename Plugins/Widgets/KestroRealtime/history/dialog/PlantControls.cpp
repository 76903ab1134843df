#include "PlantControls.h"

#include "CentredRows.h"
#include "PlantReport.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>

namespace kestro {

namespace {

// Indexes into the source box, so they must follow the order of the two addItem calls in the
// constructor.
constexpr int LocalSource = 0;
constexpr int PlantSource = 1;

} // namespace

PlantControls::PlantControls(QWidget* dialog, QBoxLayout* filterRow, int position,
    QBoxLayout* content, int tablePosition, bool serverConfigured)
    : QObject(dialog)
    , sourceLabel(new QLabel(QStringLiteral("数据源："), dialog))
    , source(new QComboBox(dialog))
    , lineLabel(new QLabel(QStringLiteral("产线："), dialog))
    , line(new QComboBox(dialog))
    , notice(new QLabel(dialog))
    , linesTable(new QTableWidget(dialog))
{
    sourceLabel->setObjectName(QStringLiteral("lbSource"));
    sourceLabel->setStyleSheet(QStringLiteral("color:#FFFFFF"));
    source->setObjectName(QStringLiteral("comboBoxSource"));
    source->setMinimumSize(120, 28);
    source->addItem(QStringLiteral("本线"));
    source->addItem(QStringLiteral("全厂"));
    source->setEnabled(serverConfigured);
    source->setToolTip(serverConfigured ? QString() : QStringLiteral("未配置全厂服务器"));
    lineLabel->setObjectName(QStringLiteral("lbLine"));
    lineLabel->setStyleSheet(QStringLiteral("color:#FFFFFF"));
    line->setObjectName(QStringLiteral("comboBoxLine"));
    line->setMinimumSize(200, 28);
    // The entry for all lines carries an empty string as its data, which is what Line() returns
    // for it. SetLines relies on it staying at index 0.
    line->addItem(PlantReport::AllLines(), QString());
    filterRow->insertWidget(position, sourceLabel);
    filterRow->insertWidget(position + 1, source);
    filterRow->insertWidget(position + 2, lineLabel);
    filterRow->insertWidget(position + 3, line);

    notice->setObjectName(QStringLiteral("lbPlantNotice"));
    notice->setStyleSheet(QStringLiteral("color:#FFEB3B"));
    notice->setWordWrap(true);
    linesTable->setObjectName(QStringLiteral("tblWidLines"));
    linesTable->setColumnCount(PlantReport::LinesHeaders().size());
    linesTable->setHorizontalHeaderLabels(PlantReport::LinesHeaders());
    linesTable->verticalHeader()->setVisible(false);
    linesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    linesTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    linesTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    linesTable->setMaximumHeight(180);
    content->insertWidget(tablePosition, notice);
    content->insertWidget(tablePosition + 1, linesTable);

    // Called directly because the box already stands at this index and would signal no change;
    // without it the plant widgets would start out visible.
    SourceChosen(LocalSource);
    connect(source, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &PlantControls::SourceChosen);
}

QString PlantControls::Line() const
{
    return line->currentData().toString();
}

void PlantControls::SourceChosen(int index)
{
    const bool plant = index == PlantSource;
    lineLabel->setVisible(plant);
    line->setVisible(plant);
    linesTable->setVisible(plant);
    ClearLines();
    ClearError();
    // Emitted last, so what a connected slot puts into the table or the notice is not cleared
    // again.
    emit SourceChanged(plant);
}

void PlantControls::SetLines(const QStringList& lines)
{
    // Read before the entries go, since removing the current one moves the selection. With B
    // chosen and new lines A and C, findData gives -1 and qMax turns that into 0, the entry for
    // all lines.
    const QString chosen = Line();
    while (line->count() > 1)
        line->removeItem(1);
    for (const QString& name : lines)
        line->addItem(name, name);
    line->setCurrentIndex(qMax(0, line->findData(chosen)));
}

void PlantControls::ShowLines(const HistoryPlantLines* lines)
{
    ClearLines();
    if (!lines)
        return;
    for (const QStringList& row : PlantReport::LineRows(*lines))
        CentredRows::Append(linesTable, row);
}

void PlantControls::ClearLines()
{
    // Drops the rows but keeps the columns and their headers.
    linesTable->setRowCount(0);
}

void PlantControls::ShowError(const QString& message)
{
    notice->setText(message);
    notice->setVisible(true);
}

void PlantControls::ClearError()
{
    notice->clear();
    notice->setVisible(false);
}

} // namespace kestro
