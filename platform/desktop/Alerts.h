#pragma once
// Modal alerts. With no display (offscreen or headless) the texts go to standard error and the
// default (first) button is taken, so the process never waits for a person who is not there.

#include <QString>
#include <QStringList>

#include <functional>

enum class AlertStyle { informational, warning, critical };

struct AlertRequest {
    AlertStyle style = AlertStyle::informational;
    QString messageText;
    QString informativeText;
    QStringList buttons{QStringLiteral("OK")};
};

// Returns the index of the chosen button.
int runModalAlert(const AlertRequest& request);

// Tests replace how alerts are presented; an empty function restores the default.
using AlertPresenter = std::function<int(const AlertRequest&)>;
void setAlertPresenter(AlertPresenter presenter);

// True when there is no display a person could look at.
bool isHeadless();
