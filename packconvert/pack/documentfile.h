// SPDX-License-Identifier: MIT
#ifndef DOCUMENTFILE_H
#define DOCUMENTFILE_H

#include <QByteArray>
#include <QIODevice>

// The device the document is written through: it gathers what the emitter
// flushes line by line and writes it to the file in large pieces, the rest
// with finish(). A failed write is remembered, with the system's reason, and
// fails every write after it; the file itself is the pack directory's to
// place and close.
class DocumentFile : public QIODevice
{
public:
    DocumentFile() = default;
    ~DocumentFile() override;

    // Takes over the descriptor of a file open for writing, and the name it
    // stands under until it is placed (empty for none).
    bool takeOver(int descriptor, const QByteArray &temporaryName);
    const QByteArray &temporaryName() const { return temporary; }
    // Writes out what is gathered; 0, or the errno of the failed write.
    int finish();
    // The descriptor, handed back for good: the file is the caller's to close.
    int release();

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    bool writeOut();

    int file = -1;
    int failure = 0;
    QByteArray gathered;
    QByteArray temporary;
};

// Writes every byte, however many calls that takes; false with errno set
// otherwise (ENOSPC where the system took nothing and said no more).
bool writeAll(int file, const QByteArray &bytes);

#endif // DOCUMENTFILE_H
