#pragma once

#include <QString>

#include <string>

// One count of a store file changed in place by a plain SQLite connection of
// its own, while no store runs: raised by 1000, then lowered back, in turn,
// so every second change leaves the rows as they began.
class CountEdit {
public:
    explicit CountEdit(std::string dbPath);

    // The next change; returns the error text.
    QString Next();
    // Whether the rows now differ from how they began.
    bool Raised() const { return raised; }

private:
    std::string dbPath;
    bool raised = false;
};
