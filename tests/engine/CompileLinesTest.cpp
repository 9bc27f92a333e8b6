#include "TestRegistry.h"

#include "BuildTree.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

// The test files must compile to the same object in every checkout, so that
// the compiler cache serves a fresh clone wherever it lies. A path of the
// checkout in a test object's definitions or flags (a target's file, a build
// or source folder) breaks that; such paths belong in the generated BuildTree
// file, the one test object allowed to name them. The include folders may
// name the checkout: the cache makes them relative. Qt Test's own folder
// definitions are left out of the cache's hash, which holds only while no
// test file reads them.
namespace {

const QStringList cacheIgnores = {QStringLiteral("-DQT_TESTCASE_BUILDDIR="),
                                  QStringLiteral("-DQT_TESTCASE_SOURCEDIR=")};

bool namesCheckout(const QString& value)
{
    QString kept;
    for (const QString& word : value.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const bool ignored = std::any_of(cacheIgnores.begin(), cacheIgnores.end(),
                                         [&](const QString& prefix) { return word.startsWith(prefix); });
        if (!ignored)
            kept += word + QLatin1Char(' ');
    }
    return kept.contains(BuildTree::sourceRoot()) || kept.contains(BuildTree::buildRoot());
}

// Each compile of a test object whose definitions or flags name the checkout,
// as "object: line".
QStringList objectsNamingCheckout(const QByteArray& ninja)
{
    const QString allowed = QStringLiteral("/BuildTree.cpp.o");
    QStringList found;
    QString object;
    for (const QByteArray& raw : ninja.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(QStringLiteral("build "))) {
            const bool compile = line.contains(QStringLiteral(": CXX_COMPILER__"));
            const QString out = line.mid(6, line.indexOf(QLatin1Char(':')) - 6);
            object = compile && out.startsWith(QStringLiteral("tests/")) && !out.endsWith(allowed) ? out : QString();
            continue;
        }
        const QString trimmed = line.trimmed();
        if (!object.isEmpty() && (trimmed.startsWith(QStringLiteral("DEFINES = "))
                                  || trimmed.startsWith(QStringLiteral("FLAGS = ")))
            && namesCheckout(trimmed))
            found << object + QStringLiteral(": ") + trimmed;
    }
    return found;
}

QStringList sourcesReadingQtTestFolders()
{
    static const QRegularExpression reads(QStringLiteral(R"(QFINDTESTDATA|QT_TESTCASE_(BUILD|SOURCE)DIR)"));
    QStringList found;
    QDirIterator it(BuildTree::sourceRoot() + QStringLiteral("/tests"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QStringLiteral("/CompileLinesTest.cpp")))
            continue; // names them to look for them
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {file.fileName() + QStringLiteral(" cannot be read")};
        if (reads.match(QString::fromUtf8(file.readAll())).hasMatch())
            found << file.fileName();
    }
    return found;
}

} // namespace

class CompileLinesTest : public QObject
{
    Q_OBJECT

private slots:
    void noTestObjectNamesTheCheckout()
    {
        QFile ninja(BuildTree::buildRoot() + QStringLiteral("/build.ninja"));
        if (!ninja.exists())
            QSKIP("this build was not made with Ninja");
        QVERIFY2(ninja.open(QIODevice::ReadOnly), qPrintable(ninja.errorString()));
        const QByteArray text = ninja.readAll();
        QVERIFY2(text.contains("CompileLinesTest.cpp.o"), "the build file lists no test object");
        const QStringList found = objectsNamingCheckout(text);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }

    void noTestReadsQtTestFolders()
    {
        const QStringList found = sourcesReadingQtTestFolders();
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }
};

QUORVALE_TEST(CompileLinesTest)
#include "CompileLinesTest.moc"
