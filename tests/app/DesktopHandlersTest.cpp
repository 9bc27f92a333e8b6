/*
 * Checks how DesktopHandlers finds programs in the desktop's MIME lists and entries, and the
 * sentence given when there is none. Each row of the two lookup tests builds its own small tree in
 * a temporary folder, points the XDG variables into it, writes the files the row describes and
 * then asks DesktopHandlers. The variables have to be set before the question and stay set until
 * it is answered, so the scope objects live as long as the row. Qt Test runs a slot once for each
 * row of the slot with the same name and _data.
 */
#include "TestRegistry.h"

#include "DesktopHandlers.h"
#include "EnvironmentScope.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Writes one fixture file, which is closed on return when the QFile goes, so the code under test
// reads the full text from disk. A failure ends the whole test process: a QVERIFY in a helper
// would only leave the helper, and the row would run on without its file.
void desktopWrite(const QString& path, const QByteArray& text)
{
    // QFile creates the file but not its folders, and a fresh root has none of them.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        qFatal("fixture not written");
    }
}

// The XDG folders pointed into root for as long as it lives: data/, system/,
// config/ and etc/.
struct DesktopFolders
{
    explicit DesktopFolders(const QTemporaryDir& root)
        : data("XDG_DATA_HOME", QFile::encodeName(root.filePath("data")))
        , dataDirs("XDG_DATA_DIRS", QFile::encodeName(root.filePath("system")))
        , config("XDG_CONFIG_HOME", QFile::encodeName(root.filePath("config")))
        , configDirs("XDG_CONFIG_DIRS", QFile::encodeName(root.filePath("etc")))
    {
    }
    EnvironmentScope data;
    EnvironmentScope dataDirs;
    EnvironmentScope config;
    EnvironmentScope configDirs;
};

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
        // The type is listed, but splitting its value at the semicolon leaves no name, so the key
        // alone must not count as a program.
        QTest::newRow("a type with no program named")
            << "system/applications/mimeinfo.cache" << QByteArray("[MIME Cache]\ntext/plain=;\n") << false;
        QTest::newRow("the user's default")
            << "config/mimeapps.list" << QByteArray("[Default Applications]\ntext/plain=editor.desktop\n") << true;
        QTest::newRow("a type under another group")
            << "config/mimeapps.list" << QByteArray("[Removed Associations]\ntext/plain=editor.desktop\n")
            << false;
        // With no mimeinfo.cache in the folder, the entry's own MimeType line has to be read.
        // text/plain stands second there, so looking at the first type alone would miss it.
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
        // Declared after root, so it is destroyed before the folder is removed. It needs a name:
        // an unnamed object would be gone at the end of this statement, before the question is
        // asked.
        const DesktopFolders folders(root);
        if (!file.isEmpty()) {
            desktopWrite(root.filePath(file), text);
        }
        QCOMPARE(DesktopHandlers::hasProgramForTypes({QStringLiteral("text/plain")}), found);
    }

    // The default program is the first installed entry the lists name under
    // [Default Applications], the lists taken in the desktop's order.
    void theDefaultProgramIsTheFirstInstalledOneListed_data()
    {
        QTest::addColumn<QStringList>("files"); // "path|text" under the fixture's root
        QTest::addColumn<QString>("program");
        // installed.arg("viewer") gives the path data/applications/viewer.desktop, the bar and a
        // bare [Desktop Entry] group. That group alone, without Exec or MimeType, is enough for an
        // entry to count as installed in these rows.
        const QString installed = QStringLiteral("data/applications/%1.desktop|[Desktop Entry]\n");
        // Begins with the bar, so that a row can put the path of the list it tests in front.
        const QString pdf = QStringLiteral("|[Default Applications]\napplication/pdf=%1\n");
        QTest::newRow("nothing listed") << QStringList{installed.arg("viewer")} << "";
        QTest::newRow("the user's choice") << QStringList{installed.arg("viewer"), "config/mimeapps.list" + pdf.arg("viewer.desktop")}
                                           << "viewer.desktop";
        QTest::newRow("a choice that isn't installed")
            << QStringList{"config/mimeapps.list" + pdf.arg("gone.desktop")} << "";
        // gone.desktop has no entry file, so the search must go on to second.desktop in the same
        // value.
        QTest::newRow("the first installed of a list")
            << QStringList{installed.arg("second"), "config/mimeapps.list" + pdf.arg("gone.desktop;second.desktop;")}
            << "second.desktop";
        // application/pdfx begins with application/pdf, so a key matched only by its beginning
        // would give viewer.desktop here.
        QTest::newRow("another type only")
            << QStringList{installed.arg("viewer"),
                           "config/mimeapps.list|[Default Applications]\napplication/pdfx=viewer.desktop\n"}
            << "";
        QTest::newRow("another group only")
            << QStringList{installed.arg("viewer"),
                           "config/mimeapps.list|[Added Associations]\napplication/pdf=viewer.desktop\n"}
            << "";
        QTest::newRow("the user's list before the system's")
            << QStringList{installed.arg("mine"), installed.arg("theirs"), "config/mimeapps.list" + pdf.arg("mine.desktop"),
                           "etc/mimeapps.list" + pdf.arg("theirs.desktop")}
            << "mine.desktop";
        QTest::newRow("configuration before the applications folders")
            << QStringList{installed.arg("mine"), installed.arg("theirs"), "etc/mimeapps.list" + pdf.arg("mine.desktop"),
                           "data/applications/mimeapps.list" + pdf.arg("theirs.desktop")}
            << "mine.desktop";
        // The prefix of test-mimeapps.list is the first name in the XDG_CURRENT_DESKTOP set below,
        // in lower case. That list wins over mimeapps.list in the same folder.
        QTest::newRow("the desktop's own list first")
            << QStringList{installed.arg("mine"), installed.arg("theirs"), "config/mimeapps.list" + pdf.arg("theirs.desktop"),
                           "config/test-mimeapps.list" + pdf.arg("mine.desktop")}
            << "mine.desktop";
        QTest::newRow("an installed entry of the system's data")
            << QStringList{"system/applications/viewer.desktop|[Desktop Entry]\n",
                           "config/mimeapps.list" + pdf.arg("viewer.desktop")}
            << "viewer.desktop";
    }
    void theDefaultProgramIsTheFirstInstalledOneListed()
    {
        QFETCH(QStringList, files);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const DesktopFolders folders(root);
        EnvironmentScope desktop("XDG_CURRENT_DESKTOP", "Test:Other");
        for (const QString& file : std::as_const(files)) {
            const qsizetype bar = file.indexOf(QLatin1Char('|'));
            desktopWrite(root.filePath(file.left(bar)), file.mid(bar + 1).toUtf8());
        }
        QTEST(DesktopHandlers::defaultProgramFor(QStringLiteral("application/pdf")), "program");
    }

    void theSentenceNamesTheType_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("sentence");
        // The suffix is named in lower case whatever the path has: .PPTX becomes .pptx.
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
