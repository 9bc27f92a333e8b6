/*
 * Builds the fake browser and the bytes it says, and reads back what it was told. write() puts the
 * replies in a file and a shell script beside it, which copies them to descriptor 4 and then runs
 * its ending. With the ending from keepReading() the commands sent to it land in a log in the same
 * folder, which commands() splits into JSON objects after the run.
 */
#include "BrowserStandIn.h"

#include <QFile>
#include <QJsonDocument>

// exec puts cat in the shell's place, so the process the client started is the one that reads, and
// it ends when descriptor 3 is closed. DIR is set by the script that write() makes, so this text
// works just as an ending there.
QString BrowserStandIn::keepReading()
{
    return QStringLiteral("exec cat <&3 >\"$DIR/commands.log\"");
}

QString BrowserStandIn::write(const QString& folder, const QString& name, const QByteArray& replies,
                              const QString& ending)
{
    QFile repliesFile(folder + QStringLiteral("/replies"));
    if (!repliesFile.open(QIODevice::WriteOnly) || repliesFile.write(replies) != replies.size()) {
        return {};
    }
    // Closing flushes the buffered bytes, which the script reads from the disk.
    repliesFile.close();
    QFile script(folder + QLatin1Char('/') + name);
    if (!script.open(QIODevice::WriteOnly)) {
        return {};
    }
    // The single quotes keep spaces and dollar signs in the folder's name from being read by the
    // shell.
    script.write("#!/bin/sh\nDIR='" + QFile::encodeName(folder) + "'\ncat \"$DIR/replies\" >&4\n" + ending.toUtf8() +
                 "\n");
    // Has to come before the script is run, since Linux refuses to execute a file that is still
    // open for writing.
    script.close();
    return script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ? script.fileName()
                                                                                          : QString();
}

QByteArray BrowserStandIn::message(const char* json)
{
    return QByteArray(json) + '\0';
}

// The load event stands before the reply to the navigation, id 4, so a client that began to look
// for it after that reply would miss it.
QByteArray BrowserStandIn::loadedPage()
{
    return message("{\"id\":1,\"result\":{\"targetId\":\"T\"}}") +
           message("{\"method\":\"Target.attachedToTarget\",\"params\":{\"sessionId\":\"S\"}}") +
           message("{\"id\":2,\"result\":{\"sessionId\":\"S\"}}") +
           message("{\"id\":3,\"result\":{},\"sessionId\":\"S\"}") +
           message("{\"method\":\"Page.loadEventFired\",\"params\":{},\"sessionId\":\"S\"}") +
           message("{\"id\":4,\"result\":{\"frameId\":\"F\"},\"sessionId\":\"S\"}");
}

// The data goes in unchecked, so a test can also pass text that isn't base64.
QByteArray BrowserStandIn::printed(int id, const QByteArray& base64)
{
    return QByteArray("{\"id\":" + QByteArray::number(id) + ",\"result\":{\"data\":\"" + base64 +
                      "\"},\"sessionId\":\"S\"}") +
           '\0';
}

QList<QJsonObject> BrowserStandIn::commands(const QString& folder)
{
    QFile file(folder + QStringLiteral("/commands.log"));
    QList<QJsonObject> commands;
    if (!file.open(QIODevice::ReadOnly)) {
        return commands;
    }
    // Each command ends in a NUL, so the split leaves an empty part after the last one, which is
    // skipped.
    for (const QByteArray& message : file.readAll().split('\0')) {
        if (!message.isEmpty()) {
            commands.append(QJsonDocument::fromJson(message).object());
        }
    }
    return commands;
}
