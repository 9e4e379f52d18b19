/*
 * Sends file descriptor 1 into an anonymous temporary file from construction until text() or
 * destruction. The constructor flushes stdout first, so earlier buffered output stays out of the
 * capture, then keeps a duplicate of the real descriptor. restore() puts it back once; saved_ = -1
 * makes later calls do nothing. text() rewinds the file and reads it back as UTF-8.
 */
#pragma once
// Collects what the process writes to standard output while it lives.

#include <QString>

#include <cstdio>
#include <unistd.h>

class StdoutCapture {
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(::fileno(file_), STDOUT_FILENO);
    }
    ~StdoutCapture() { restore(); std::fclose(file_); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Stops capturing and returns everything written meanwhile.
    QString text()
    {
        restore();
        std::rewind(file_);
        QByteArray bytes;
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file_)) bytes.append(buffer, qsizetype(n));
        return QString::fromUtf8(bytes);
    }

private:
    void restore()
    {
        if (saved_ < 0) return;
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    std::FILE* file_ = std::tmpfile();
    int saved_ = -1;
};
