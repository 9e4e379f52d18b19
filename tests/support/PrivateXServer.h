#pragma once
// A private X server (Xvfb) on the first free display number, for tests that drive windows
// with xdotool; ended with the test.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

class PrivateXServer {
public:
    PrivateXServer(); // starts Xvfb; display() is empty when that failed or Xvfb is missing
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const QString& display() const { return display_; }
    // Runs xdotool on this display; returns its standard output.
    QString xdotool(const QStringList& arguments) const;
    // The visible window of that name (a regular expression, as xdotool takes it), or empty.
    QString visibleWindow(const QString& name) const;

private:
    QProcess server_;
    QString display_;
};

} // namespace testsupport
