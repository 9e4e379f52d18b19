#pragma once
// The ready-made "Launch at login" toggle: shows whether the autostart entry exists and
// writes or removes it when clicked. A failure is shown and the toggle goes back.

#include "platform/desktop/LaunchAtLogin.h"

#include <QCheckBox>

class LaunchAtLoginToggle : public QCheckBox {
    Q_OBJECT
public:
    explicit LaunchAtLoginToggle(LaunchAtLogin launchAtLogin = LaunchAtLogin::forThisApplication(),
                                 QWidget* parent = nullptr);

protected:
    // The entry can change outside the program; the toggle reads it again when shown.
    void showEvent(QShowEvent* event) override;

private:
    void apply(bool enabled);
    void showCurrentState();

    LaunchAtLogin launchAtLogin_;
};
