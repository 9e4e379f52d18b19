#pragma once
// Modal alerts. With no display (offscreen or headless) the texts go to standard error and the
// default (first) button is taken, so the process never waits for a person who is not there.
// Texts are always shown as plain text: they carry names and messages from outside (device
// names, server errors, paths), which must read as they are, never as markup.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QMessageBox;

enum class AlertStyle { informational, warning, critical };

struct AlertRequest {
    AlertStyle style = AlertStyle::informational;
    QString messageText;
    QString informativeText;
    QStringList buttons{QStringLiteral("OK")};
    // The button that Escape and the window's close button choose (the alert's Cancel). Without
    // one they choose the first button when it is the only one, and do nothing otherwise.
    std::optional<int> cancelButton;
};

// Returns the index of the chosen button.
int runModalAlert(const AlertRequest& request);

// The message box runModalAlert shows; exposed so tests can work it with the keyboard.
std::unique_ptr<QMessageBox> makeAlertBox(const AlertRequest& request);
// The index of the button the finished box was answered with (the default button if none).
int chosenAlertButton(const QMessageBox& box);

// Tests replace how alerts are presented; an empty function restores the default.
using AlertPresenter = std::function<int(const AlertRequest&)>;
void setAlertPresenter(AlertPresenter presenter);

// True when there is no display a person could look at.
bool isHeadless();
