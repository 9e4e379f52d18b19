#pragma once
// A private X server (Xvfb) on the first free display number, for tests that drive windows
// with xdotool; ended with the test. A window manager (openbox) can be started on it for
// tests where framing, placement, minimizing or activation matter.

#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

namespace testsupport {

class PrivateXServer {
public:
    // Starts Xvfb with one screen of that size; display() is empty when that failed or Xvfb is missing.
    explicit PrivateXServer(QSize screen = QSize(1280, 800));
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const QString& display() const { return display_; }
    // Starts openbox on the display and waits until it manages it; false when openbox is
    // missing or did not start.
    bool startWindowManager();
    // Runs xdotool on this display; returns its standard output.
    QString xdotool(const QStringList& arguments) const;
    // The visible window of that name (a regular expression, as xdotool takes it), or empty.
    QString visibleWindow(const QString& name) const;

private:
    QProcess server_;
    QProcess windowManager_;
    QString display_;
};

} // namespace testsupport
