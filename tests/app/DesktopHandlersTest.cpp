#include "TestRegistry.h"

#include "DesktopHandlers.h"
#include "EnvironmentScope.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

void desktopWrite(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        qFatal("fixture not written");
    }
}

} // namespace

// Whether the desktop has a program for a type is read from the MIME lists in
// the folders the XDG variables name, and nowhere else. (The type a file
// name gives comes from the system's MIME database, which those variables
// also point to: the lists are tried by type here.)
class DesktopHandlersTest : public QObject
{
    Q_OBJECT

private slots:
    void programsAreFoundInTheDesktopsLists_data()
    {
        QTest::addColumn<QString>("file"); // under the fixture's root: data/, config/ or system/
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("found");
        QTest::newRow("nothing listed") << "" << QByteArray() << false;
        QTest::newRow("the cache lists a program")
            << "system/applications/mimeinfo.cache" << QByteArray("[MIME Cache]\ntext/plain=editor.desktop;\n")
            << true;
        QTest::newRow("the cache lists other types only")
            << "system/applications/mimeinfo.cache" << QByteArray("[MIME Cache]\nimage/png=viewer.desktop;\n")
            << false;
        QTest::newRow("a type with no program named")
            << "system/applications/mimeinfo.cache" << QByteArray("[MIME Cache]\ntext/plain=;\n") << false;
        QTest::newRow("the user's default")
            << "config/mimeapps.list" << QByteArray("[Default Applications]\ntext/plain=editor.desktop\n") << true;
        QTest::newRow("a type under another group")
            << "config/mimeapps.list" << QByteArray("[Removed Associations]\ntext/plain=editor.desktop\n")
            << false;
        QTest::newRow("an entry in a folder without a cache")
            << "data/applications/editor.desktop"
            << QByteArray("[Desktop Entry]\nType=Application\nExec=editor %f\nMimeType=text/markdown;text/plain;\n")
            << true;
    }
    void programsAreFoundInTheDesktopsLists()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, text);
        QFETCH(bool, found);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        EnvironmentScope data("XDG_DATA_HOME", QFile::encodeName(root.filePath("data")));
        EnvironmentScope dataDirs("XDG_DATA_DIRS", QFile::encodeName(root.filePath("system")));
        EnvironmentScope config("XDG_CONFIG_HOME", QFile::encodeName(root.filePath("config")));
        EnvironmentScope configDirs("XDG_CONFIG_DIRS", QFile::encodeName(root.filePath("etc")));
        if (!file.isEmpty()) {
            desktopWrite(root.filePath(file), text);
        }
        QCOMPARE(DesktopHandlers::hasProgramForTypes({QStringLiteral("text/plain")}), found);
    }

    void theSentenceNamesTheType_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("a suffix") << "/out/Slides.PPTX" << "No program on this system opens .pptx files.";
        QTest::newRow("none") << "/out/README" << "No program on this system opens files of this type.";
    }
    void theSentenceNamesTheType()
    {
        QFETCH(QString, path);
        QTEST(DesktopHandlers::noProgramSentence(path), "sentence");
    }
};

QUORVALE_TEST(DesktopHandlersTest)
#include "DesktopHandlersTest.moc"
