// promptmimic [--flush]
// Prompts for a pack name the way packconvert does, through a QTextStream
// over standard output, then reads one line from standard input and prints it.
// Only with --flush does the prompt leave the stream's buffer before the read;
// without it the prompt stays in that buffer until the stream is destroyed at
// exit, which is what packconvert would do if it lost its flush.

#include <QByteArray>
#include <QString>
#include <QTextStream>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    const bool flush = argc > 1 && std::strcmp(argv[1], "--flush") == 0;
    QTextStream out(stdout);
    out << "Enter name for smilepack: ";
    if (flush)
        out.flush();
    QTextStream in(stdin);
    const QString name = in.readLine();
    out << "name: " << name << "\n";
    return name.isEmpty() ? 5 : 0;
}
