#include "platform/desktop/Alerts.h"

#include <QGuiApplication>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

namespace {

AlertPresenter& customPresenter()
{
    static AlertPresenter presenter;
    return presenter;
}

QMessageBox::Icon iconFor(AlertStyle style)
{
    switch (style) {
    case AlertStyle::warning: return QMessageBox::Warning;
    case AlertStyle::critical: return QMessageBox::Critical;
    case AlertStyle::informational: break;
    }
    return QMessageBox::Information;
}

// Without a display the person is not there: say it on standard error and take the default.
int reportOnStandardError(const AlertRequest& request)
{
    std::fprintf(stderr, "%s\n", request.messageText.toUtf8().constData());
    if (!request.informativeText.isEmpty()) std::fprintf(stderr, "%s\n", request.informativeText.toUtf8().constData());
    std::fflush(stderr);
    return 0;
}

int showMessageBox(const AlertRequest& request)
{
    QMessageBox box(iconFor(request.style), QString(), request.messageText);
    box.setInformativeText(request.informativeText);
    const QStringList buttons = request.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : request.buttons;
    QList<QPushButton*> pushButtons;
    for (const QString& text : buttons) pushButtons.append(box.addButton(text, QMessageBox::AcceptRole));
    box.setDefaultButton(pushButtons.first());
    box.exec();
    const auto chosen = pushButtons.indexOf(qobject_cast<QPushButton*>(box.clickedButton()));
    return chosen < 0 ? 0 : int(chosen);
}

} // namespace

bool isHeadless()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return true;
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

int runModalAlert(const AlertRequest& request)
{
    if (customPresenter()) return customPresenter()(request);
    if (isHeadless() || !qobject_cast<QApplication*>(QCoreApplication::instance())) return reportOnStandardError(request);
    return showMessageBox(request);
}

void setAlertPresenter(AlertPresenter presenter)
{
    customPresenter() = std::move(presenter);
}
