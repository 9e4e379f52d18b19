#pragma once
// Records the combination of a named global shortcut. A new combination is stored and grabbed
// at once; when another program holds it (or it cannot be grabbed here) the user is told, and
// the combination stays stored so nothing is lost. The clear button removes the shortcut.

#include "platform/shortcut/GlobalShortcuts.h"

#include <QKeySequenceEdit>
#include <QWidget>

// A key sequence field that ends its recording at the first combination (a global shortcut
// is one combination), rather than waiting for up to four.
class SingleCombinationEdit : public QKeySequenceEdit {
    Q_OBJECT
public:
    using QKeySequenceEdit::QKeySequenceEdit;

signals:
    void combinationRecorded(const QKeySequence& combination);
    void cleared();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    ShortcutRecorder(GlobalShortcuts& shortcuts, QString name, QWidget* parent = nullptr);

    SingleCombinationEdit* editor() const { return editor_; }
    // Stores and grabs the combination (empty: no shortcut) and reports a failed grab.
    void record(const QKeySequence& combination);

private:
    void showStored();

    GlobalShortcuts& shortcuts_;
    QString name_;
    SingleCombinationEdit* editor_;
};
