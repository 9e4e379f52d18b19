#pragma once
// A download on its way into a folder. It is written to a new part file beside where it will
// end ("<name>.<tag>.part", created exclusively, so never a file or link already there), and
// removed again unless it is kept. Kept, it takes the first free name of "name.ext",
// "name (1).ext", "name (2).ext", ..., claimed without replacing anything that is there.

#include <QFile>
#include <QString>

class PartialDownloadFile {
public:
    static constexpr int maxNumberedNames = 999;

    PartialDownloadFile(QString folder, QString fileName);
    ~PartialDownloadFile();
    PartialDownloadFile(const PartialDownloadFile&) = delete;
    PartialDownloadFile& operator=(const PartialDownloadFile&) = delete;

    // Makes the folder when needed and creates the part file.
    bool open();
    bool write(const QByteArray& chunk);
    // Closes the part file and gives it its final name; the path, or empty on failure.
    QString keep();
    const QString& errorString() const { return error_; }

    // "name (n).ext", where a double extension such as ".tar.gz" stays whole.
    static QString numberedName(const QString& fileName, int number);

private:
    bool claim(const QString& path);

    QString folder_;
    QString fileName_;
    QFile part_;
    QString error_;
    bool kept_ = false;
};
