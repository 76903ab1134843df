#pragma once

class QWidget;

// Whether a history dialog shows a whole answer: the model table, the
// station table, every item table and the pie all filled.
class FilledDialog {
public:
    static bool Filled(const QWidget* dialog);
};
