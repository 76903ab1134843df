#pragma once

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

// Qt's own checks of the item-model contract on every model under a widget:
// each change a model signals (rows inserted or removed, data changed, a
// reset) makes its tester walk the model again, and a broken rule fails the
// running test function through Qt Test.
class ModelTesters {
public:
    // Starts testing the models under root not yet tested; returns how many.
    int Watch(const QObject* root)
    {
        int added = 0;
        const QList<QAbstractItemModel*> found = root->findChildren<QAbstractItemModel*>();
        for (QAbstractItemModel* model : found) {
            if (models.contains(model))
                continue;
            models.append(model);
            testers.push_back(std::make_unique<QAbstractItemModelTester>(
                model, QAbstractItemModelTester::FailureReportingMode::QtTest));
            ++added;
        }
        return added;
    }

    // The tested models that are still alive and are of class T.
    template <class T> int CountOf() const
    {
        int count = 0;
        for (const QPointer<QAbstractItemModel>& model : models)
            count += qobject_cast<const T*>(model.data()) ? 1 : 0;
        return count;
    }

    // Tested models by their class name, for models whose class Qt keeps private.
    int CountOf(const char* className) const
    {
        int count = 0;
        for (const QPointer<QAbstractItemModel>& model : models)
            count += model && qstrcmp(model->metaObject()->className(), className) == 0 ? 1 : 0;
        return count;
    }

private:
    QList<QPointer<QAbstractItemModel>> models;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};
