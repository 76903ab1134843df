#pragma once

#include "HistoryDataWid.h"
#include "KestroDatas.h"
#include "SimSystem.h"
#include "SysInterface.h"

#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The history dialog as the plug-in opens it: behind the simulated host's
// proxy, on a real store in a data folder of its own. Suites derive from it
// beside QObject and call Start() from init() and Stop() from cleanup().
class HistoryDialogFixture {
protected:
    // Finds run on the store thread, which a busy machine may hold up for long.
    static constexpr int WaitMs = 60000;

    void Start()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        host = std::make_unique<SimSystem>();
        host->setCameraCount(3);
        host->setDataDir(dir->path());
        proxy = std::make_unique<SysInterface>(host.get());
        store = std::make_shared<KestroDatas>(dir->path());
    }

    // The dialog goes first: it holds the store and speaks to the proxy.
    void Stop()
    {
        delete dialog;
        store.reset();
        proxy.reset();
        host.reset();
        dir.reset();
    }

    // At a fixed size and place, so what a screen shows is the same each run.
    void OpenDialog()
    {
        dialog = new HistoryDataWid(proxy.get(), store, nullptr);
        dialog->resize(1300, 920);
        dialog->move(50, 40);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
    }

    template <class T> T* Child(const char* name) const
    {
        return dialog->findChild<T*>(QLatin1String(name));
    }

    // Sets the range and model, clicks Find and waits for the model table
    // and, when a row was selected, for the item answer it asked for; or,
    // where the store answers no item request (a model row with the empty
    // name), for the trend answer asked for after it.
    bool Find(const QDateTime& from, const QDateTime& to, const QString& prj = QString(),
        bool itemAnswer = true)
    {
        Child<QDateTimeEdit>("dateTimeStart")->setDateTime(from);
        Child<QDateTimeEdit>("dateTimeEnd")->setDateTime(to);
        auto* models = Child<QComboBox>("comboBoxPrj");
        models->setCurrentIndex(prj.isEmpty() ? 0 : models->findData(prj));
        QSignalSpy found(store.get(), &KestroDatas::Signal_FindResult);
        QSignalSpy items(store.get(), &KestroDatas::Signal_FindItemResult);
        QSignalSpy trend(store.get(), &KestroDatas::Signal_FindTrendResult);
        QTest::mouseClick(Child<QPushButton>("btnFind"), Qt::LeftButton);
        if (!found.wait(WaitMs))
            return false;
        QSignalSpy& answer = itemAnswer ? items : trend;
        return Child<QTableWidget>("tblWidProject")->rowCount() == 0 || !answer.isEmpty()
            || answer.wait(WaitMs);
    }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<SimSystem> host;
    std::unique_ptr<SysInterface> proxy;
    std::shared_ptr<KestroDatas> store;
    QPointer<HistoryDataWid> dialog;
};
