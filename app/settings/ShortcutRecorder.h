#pragma once
// Records the combination of a named global shortcut. A new combination is stored and grabbed
// at once; when another program holds it (or it cannot be grabbed here) the user is told, and
// the combination stays stored so nothing is lost. The clear button removes the shortcut.

#include "platform/shortcut/GlobalShortcuts.h"

#include <QKeySequenceEdit>
#include <QWidget>

// A key sequence field that ends its recording at the first combination (a global shortcut
// is one combination), rather than waiting for up to four. A global shortcut takes its key
// away from every other program, so a key needs Ctrl, Alt or Meta with it (function keys
// excepted); a plain key is refused with a beep. Escape ends the recording unchanged.
class SingleCombinationEdit : public QKeySequenceEdit {
    Q_OBJECT
public:
    using QKeySequenceEdit::QKeySequenceEdit;

    // Whether the combination may become a global shortcut.
    static bool isUsableCombination(QKeyCombination combination);

signals:
    void combinationRecorded(const QKeySequence& combination);
    // The recording ended without a combination (Escape, or the focus left the field).
    void recordingAbandoned();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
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
