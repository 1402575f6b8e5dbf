// SPDX-License-Identifier: MIT
// A client's jar through the program's own inputs: any bytes in a file named
// client.jar, taken for the picture and the list as "packconvert client.jar
// client.jar" takes them: a jar by its start or, behind a stub, by its end
// record, read through its descriptor. The picture entry is read whole and
// decoded, the list read line by line as a conversion reads it (an entry
// declared over 256 MiB refused unread), and what is left of it counted to
// its end, as for any jar, where the CRC is checked. Whatever the
// bytes: no crash, no hang, memory within libFuzzer's limits, a reason for
// every refusal, and a damaged list never read as one that ended well.

#include "fuzzsupport.h"
#include "inputs/smileinputs.h"
#include "inputs/smilelist.h"
#include "inputs/smilepicture.h"
#include "inputs/ziparchive.h"
#include "run/commandline.h"

#include <QFile>
#include <QImage>

#include <cstdint>
#include <limits>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::startQt("jar_fuzzer");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString jarPath = fuzz::workDirectory() + QStringLiteral("/client.jar");
    fuzz::writeInput(jarPath, data, size);

    CommandLine commandLine;
    commandLine.pictureName = jarPath;
    commandLine.listName = jarPath;
    commandLine.listNamed = true;
    SmileInputs inputs(commandLine.pictureName, commandLine.listName, commandLine.listNamed);
    const Result<DecodedPicture> picture = inputs.loadPicture();
    fuzz::check(picture || !picture.failure().reason.isEmpty(),
                QStringLiteral("a picture refused without a reason"));

    const Result<QIODevice *> list = inputs.openList();
    if (!list) {
        fuzz::check(!list.failure().reason.isEmpty(), QStringLiteral("a list refused without a reason"));
        return 0;
    }
    SmileListReader reader(**list);
    while (reader.readLine()) {
    }
    bool complete = false;
    reader.countRemainingLines(std::numeric_limits<qint64>::max(), &complete);
    if (reader.failed()) {
        fuzz::check(!reader.errorString().isEmpty(), QStringLiteral("a failed list read without a reason"));
        return 0;
    }
    fuzz::check(complete, QStringLiteral("a list counted to no end"));
    if (inputs.listInArchive()) {
        const auto *entry = static_cast<const ZipEntryDevice *>(*list);
        fuzz::check(!entry->hasFailed(), QStringLiteral("a damaged list entry read as whole"));
    }
    return 0;
}
