// The one way the program writes a file a user names or a file of its own:
// a regular file (or a new name) is written to a temporary file in the same
// folder and put in place when it is complete, so a failure leaves whatever
// was there; a symbolic link to a regular file is followed and stays a link;
// a FIFO or a character device (a pipe, /dev/stdout, /dev/null) is written
// into as it is and never replaced; anything else is refused. Every failure
// carries its cause as a code, which platform/Texts words.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QIODevice>
#include <QString>

namespace qvol {

struct OutputError {
    enum class Kind {
        None,
        System,      // a system call failed: `code` is its errno
        Directory,   // the name is that of a folder
        Unsupported, // neither a regular file, a FIFO nor a character device (a block device, a socket)
        NoReader,    // a FIFO that no process has open for reading
    };
    Kind kind = Kind::None;
    int code = 0; // the errno of Kind::System

    explicit operator bool() const { return kind != Kind::None; }
    static OutputError ofErrno(int err) { return {Kind::System, err}; }
    bool operator==(const OutputError &) const = default;
};

// The cause in English, for the log.
QString OutputErrorLogText(const OutputError &error);

class OutputFile : public QIODevice {
public:
    explicit OutputFile(const QString &path, QObject *parent = nullptr);
    // Discards what was written unless it was committed.
    ~OutputFile() override;

    const QString &path() const { return m_path; }

    // Opens for writing (the mode must be WriteOnly, with or without
    // Truncate or Unbuffered). False with error() set when the file cannot
    // be written.
    bool open(OpenMode mode = QIODevice::WriteOnly) override;
    // Writes what is buffered and puts the file in place (or, written into
    // directly, closes it). False with error() when anything failed; the
    // temporary file is then gone and the target as it was.
    bool commit();
    // Drops the temporary file; the target stays as it was.
    void cancel();
    void close() override { cancel(); }

    const OutputError &error() const { return m_error; }
    // Whether a temporary file replaces the target (false for a FIFO or a
    // device, written into directly). Valid after open().
    bool replaces() const { return m_replace; }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    bool fail(OutputError error);
    bool flushBuffer();
    void discard();

    QString m_path;
    QByteArray m_target; // the file that is replaced (a link's target)
    QByteArray m_temp;   // the temporary file beside it
    QByteArray m_buffer;
    int m_fd = -1;
    bool m_replace = false;
    OutputError m_error;
};

// Writes `data` whole into a new or replaced file, or into a FIFO or a
// device; the error when it fails.
OutputError WriteOutputFile(const QString &path, QByteArrayView data);

// Writes `data` whole to an open descriptor (standard output): 0 or the
// errno. A reader that went away is EPIPE, never a SIGPIPE.
int WriteToDescriptor(int fd, QByteArrayView data);

// The reading side, for the same words: opens `file` on `path` for reading;
// 0 or the errno (EISDIR for a folder).
int OpenInputFile(QFile &file, const QString &path);

} // namespace qvol
