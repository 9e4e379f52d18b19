/*
 * Runs modal alerts in one of three ways, chosen in order by runModalAlert: a presenter function
 * set through setAlertPresenter, a report on standard error when no widgets can be shown, or a
 * QMessageBox built by makeAlertBox. The presenter lives in a function-local static, so every call
 * shares it, and it stays empty until one is set. makeAlertBox tags each button with its index in
 * the request as a dynamic property. chosenAlertButton reads that property back after exec, so the
 * index returned follows the request's order, not the box's layout.
 */
#include "platform/desktop/Alerts.h"

#include <QGuiApplication>
#include <QApplication>
#include <QMessageBox>
#include <QLabel>
#include <QPushButton>

#include <cstdio>

namespace {

// Name of the dynamic property in which each button keeps its position in the request.
const char* const buttonIndexProperty = "alertButtonIndex";

AlertPresenter& customPresenter()
{
    // An empty std::function until setAlertPresenter stores one; runModalAlert tests it as a bool
    // to decide whether to use it.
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
    // informational breaks out to here, and so would any value outside the three enumerators.
    return QMessageBox::Information;
}

// Without a display the person is not there: say it on standard error and take the default.
int reportOnStandardError(const AlertRequest& request)
{
    std::fprintf(stderr, "%s\n", request.messageText.toUtf8().constData());
    if (!request.informativeText.isEmpty()) std::fprintf(stderr, "%s\n", request.informativeText.toUtf8().constData());
    std::fflush(stderr);
    // Index 0 is the first button, which makeAlertBox also makes the default.
    return 0;
}

int showMessageBox(const AlertRequest& request)
{
    const std::unique_ptr<QMessageBox> box = makeAlertBox(request);
    box->exec();
    return chosenAlertButton(*box);
}

} // namespace

bool isHeadless()
{
    // A plain QCoreApplication has no GUI platform at all, so it counts as headless.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return true;
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

int runModalAlert(const AlertRequest& request)
{
    if (customPresenter()) return customPresenter()(request);
    // A QGuiApplication that is not a QApplication cannot create widgets, so it also reports on
    // standard error.
    if (isHeadless() || !qobject_cast<QApplication*>(QCoreApplication::instance())) return reportOnStandardError(request);
    return showMessageBox(request);
}

std::unique_ptr<QMessageBox> makeAlertBox(const AlertRequest& request)
{
    auto box = std::make_unique<QMessageBox>(iconFor(request.style), QString(), request.messageText);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(request.informativeText);
    // An empty list still gets one OK button, so pushButtons.first() below always has an element.
    const QStringList buttons = request.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : request.buttons;
    QList<QPushButton*> pushButtons;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        // cancelButton is an optional<int>; when it is empty, this comparison is false for every
        // i.
        const bool cancels = request.cancelButton == i;
        QPushButton* button = box->addButton(buttons[i], cancels ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        button->setProperty(buttonIndexProperty, int(i));
        pushButtons.append(button);
    }
    box->setDefaultButton(pushButtons.first());
    // An out-of-range cancelButton, for example 5 with two buttons, sets no escape button unless
    // there is only one button.
    if (request.cancelButton && *request.cancelButton >= 0 && *request.cancelButton < pushButtons.size())
        box->setEscapeButton(pushButtons[*request.cancelButton]);
    else if (pushButtons.size() == 1)
        box->setEscapeButton(pushButtons.first());
    // The message box sets its informative label to rich text where the text looks like markup.
    for (QLabel* label : box->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    return box;
}

int chosenAlertButton(const QMessageBox& box)
{
    // The box orders its buttons by role; each knows its place in the request.
    const QAbstractButton* clicked = box.clickedButton();
    // When the box reports no clicked button, the result is 0, the default first button.
    return clicked ? clicked->property(buttonIndexProperty).toInt() : 0;
}

void setAlertPresenter(AlertPresenter presenter)
{
    customPresenter() = std::move(presenter);
}
