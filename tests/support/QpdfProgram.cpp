/*
 * Starts the qpdf command for each question and turns its exit code or JSON into values a test can
 * compare. annotation() searches the object map that objects() returns, while check() and
 * restrict() judge a run by how it ended.
 */
#include "QpdfProgram.h"

#include "TestLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

namespace QpdfProgram {

QJsonObject objects(const QString& path)
{
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--json=2"), QStringLiteral("--json-key=qpdf"),
                                        QStringLiteral("--decode-level=generalized"),
                                        QStringLiteral("--json-stream-data=inline"), path});
    if (!qpdf.waitForFinished(30000)) {
        return {};
    }
    const QJsonArray parts = QJsonDocument::fromJson(qpdf.readAllStandardOutput())
                                 .object()
                                 .value(QStringLiteral("qpdf"))
                                 .toArray();
    // qpdf's version 2 JSON holds two parts, a header and then the objects; output that doesn't
    // parse gives an empty array and so an empty result.
    return parts.size() == 2 ? parts.at(1).toObject() : QJsonObject();
}

Annotation annotation(const QString& path, const QString& name)
{
    const QJsonObject all = objects(path);
    Annotation found;
    // There is no early exit, so the last match wins. Keys are ordered as text, which puts "obj:10
    // 0 R" before "obj:9 0 R".
    for (auto it = all.begin(); it != all.end(); ++it) {
        const QJsonObject value = it.value().toObject().value(QStringLiteral("value")).toObject();
        if (value.value(QStringLiteral("/NM")).toString() == QStringLiteral("u:") + name) {
            found.dict = value;
        }
    }
    // /N is followed only as a reference: "7 0 R" is looked up as "obj:7 0 R". A dictionary of
    // states gives an empty string here and leaves the appearance empty.
    const QString normal =
        found.dict.value(QStringLiteral("/AP")).toObject().value(QStringLiteral("/N")).toString();
    const QJsonObject stream =
        all.value(QStringLiteral("obj:") + normal).toObject().value(QStringLiteral("stream")).toObject();
    found.appearanceDict = stream.value(QStringLiteral("dict")).toObject();
    found.appearance = QByteArray::fromBase64(stream.value(QStringLiteral("data")).toString().toLatin1());
    return found;
}

QString check(const QString& path)
{
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    if (!qpdf.waitForFinished(30000) || qpdf.exitStatus() != QProcess::NormalExit) {
        return QStringLiteral("qpdf did not finish");
    }
    // qpdf exits with 3 for warnings alone, so those are reported too.
    return qpdf.exitCode() == 0
               ? QString()
               : QString::fromLocal8Bit(qpdf.readAllStandardOutput() + qpdf.readAllStandardError());
}

bool restrict(const QString& from, const QString& to, const QStringList& restrictions)
{
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), QStringList{QStringLiteral("--encrypt"), QString(), QStringLiteral("owner"),
                                                   QStringLiteral("256")} +
                                           restrictions + QStringList{QStringLiteral("--"), from, to});
    return qpdf.waitForFinished(30000) && qpdf.exitStatus() == QProcess::NormalExit && qpdf.exitCode() == 0;
}

QStringList logTexts(const QString& name)
{
    QStringList lines = TestLog::lines(name);
    for (QString& line : lines) {
        // Cuts up to the first space: "10:15 saved a form" becomes "saved a form", and a line
        // without a space becomes empty.
        line = line.section(QLatin1Char(' '), 1);
    }
    return lines;
}

} // namespace QpdfProgram
