#pragma once

#include <QMainWindow>

// The host's top-level window; the panel looks for a window of this class
// name to open its history dialog over.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    using QMainWindow::QMainWindow;
};
