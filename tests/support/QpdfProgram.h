#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// The qpdf program as the tests' second opinion on written documents, and the
// engine's logs as the tests read them.
namespace QpdfProgram {

// Every object of the file as "qpdf --json=2" shows it: object key ("obj:5 0
// R") to its entry, streams with their decoded data inline (base64 "data").
// Empty when qpdf cannot read the file.
QJsonObject objects(const QString& path);

// An annotation of a file as qpdf's JSON shows it: its dictionary, and its
// normal appearance's stream dictionary and decoded data.
struct Annotation
{
    QJsonObject dict;
    QJsonObject appearanceDict;
    QByteArray appearance;
};

// The annotation of the file whose /NM is name (the one in the last object
// when several are); empty members when there is none.
Annotation annotation(const QString& path, const QString& name);

// What "qpdf --check" reports about the file; empty when it passes without
// errors and warnings.
QString check(const QString& path);

// Writes to the file "to" the file "from" with AES-256 security that needs no
// open password (the permissions password is "owner") and qpdf's
// restrictions, such as "--print=none" or "--modify=assembly"; false when
// qpdf failed.
bool restrict(const QString& from, const QString& to, const QStringList& restrictions);

// The lines of a log of the data folder ("forms.log") without their time
// stamps, oldest first.
QStringList logTexts(const QString& name);

} // namespace QpdfProgram
