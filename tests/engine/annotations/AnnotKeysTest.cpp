#include "TestRegistry.h"

#include "annotations/AnnotKeys.h"

#include <QHash>
#include <QTest>

namespace {

// A page's entries written short: "S" a square without /NM, "S:dup" one named
// dup, "T:#0" a note whose /NM is "#0", "-" an entry that is no annotation;
// "@N" after any of them puts it at place N (its left edge).
QList<AnnotKeys::Print> keysPrints(const QString& text)
{
    QList<AnnotKeys::Print> prints;
    for (const QString& item : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (item == QLatin1String("-")) {
            prints.append(AnnotKeys::Print());
            continue;
        }
        const int subtype = item.startsWith('S') ? 5 : 1;
        const QString entry = item.section('@', 0, 0);
        prints.append(AnnotKeys::Print{subtype, entry.section(':', 1), {item.section('@', 1).toInt(), 0, 0, 0}});
    }
    return prints;
}

} // namespace

// The keys of a document's annotations: names where they tell annotations
// apart, keys of the table's own for the rest, and each key staying with its
// annotation as the page changes around it.
class AnnotKeysTest : public QObject
{
    Q_OBJECT

private slots:
    // Each step is "page N: entries" (what page N now holds) or "removed N:
    // index"; after a "page" step its keys are compared with what the row
    // expects. There a capital letter stands for a key of the table's own:
    // the same letter for the same key throughout a row, another letter for
    // another key; anything else is the key itself, "." none.
    void keysStayWithTheirAnnotations_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("names that tell annotations apart are their keys")
            << QStringList{"page 0: S:a T:b"} << QStringList{"a b"};
        QTest::newRow("no name, a shared name, a name of the index form")
            << QStringList{"page 0: S S:dup S:dup T:#0 T:b"} << QStringList{"A B C D b"};
        QTest::newRow("an entry that is no annotation has none") << QStringList{"page 0: - S:a -"}
                                                                 << QStringList{". a ."};
        QTest::newRow("the same page asked again") << QStringList{"page 0: S S", "page 0: S S"}
                                                   << QStringList{"A B", "A B"};
        QTest::newRow("an annotation added at the end")
            << QStringList{"page 0: S S", "page 0: S S S:new"} << QStringList{"A B", "A B new"};
        QTest::newRow("an unnamed one added gets a key never used")
            << QStringList{"page 0: S S", "removed 0: 1", "page 0: S", "page 0: S T"}
            << QStringList{"A B", "A", "A C"};
        QTest::newRow("of twins, the first removed leaves the second its key")
            << QStringList{"page 0: S S", "removed 0: 0", "page 0: S"} << QStringList{"A B", "B"};
        QTest::newRow("a page back as it was takes back its keys")
            << QStringList{"page 0: S S T", "removed 0: 0", "page 0: S T", "page 0: S S T"}
            << QStringList{"A B C", "B C", "A B C"};
        QTest::newRow("one taken out another way: the ends are matched first")
            << QStringList{"page 0: S T:x S", "page 0: S S"} << QStringList{"A x B", "A B"};
        QTest::newRow("a name that comes to be shared stays with the first")
            << QStringList{"page 0: S:a", "page 0: S:a S:a"} << QStringList{"a", "a A"};
        QTest::newRow("a renamed entry is another annotation")
            << QStringList{"page 0: S:a S", "page 0: S:b S"} << QStringList{"a A", "b A"};
        QTest::newRow("a shared name left alone keeps its own key")
            << QStringList{"page 0: S:dup S:dup", "removed 0: 1", "page 0: S:dup"} << QStringList{"A B", "A"};
        QTest::newRow("alike ones put in another order keep theirs by place")
            << QStringList{"page 0: T:n S@1 S@2 S@3", "page 0: T:n S@3 S@1 S@2"}
            << QStringList{"n A B C", "n C A B"};
        QTest::newRow("and back in their first order")
            << QStringList{"page 0: T:n S@1 S@2 S@3", "page 0: T:n S@3 S@1 S@2", "page 0: T:n S@1 S@2 S@3"}
            << QStringList{"n A B C", "n C A B", "n A B C"};
        QTest::newRow("another kind put before them")
            << QStringList{"page 0: S@1 S@2 T:n", "page 0: T:n S@2 S@1"} << QStringList{"A B n", "n B A"};
        QTest::newRow("alike ones in one place keep their order")
            << QStringList{"page 0: S@1 S@1 T:n", "page 0: T:n S@1 S@1"} << QStringList{"A B n", "n A B"};
        QTest::newRow("a moved one is still itself")
            << QStringList{"page 0: S@1 S@2", "page 0: S@5 S@2"} << QStringList{"A B", "A B"};
        QTest::newRow("moved onto another's place, in order as before")
            << QStringList{"page 0: S@1 S@2", "page 0: S@2 S@3"} << QStringList{"A B", "A B"};
        QTest::newRow("pages are apart") << QStringList{"page 0: S", "page 1: S", "page 0: S"}
                                         << QStringList{"A", "B", "A"};
    }
    void keysStayWithTheirAnnotations()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, keys);
        AnnotKeys table;
        QHash<QString, QString> letters; // letter -> key
        qsizetype compared = 0;
        for (const QString& step : std::as_const(steps)) {
            const int page = step.section(' ', 1, 1).chopped(1).toInt();
            const QString rest = step.section(':', 1).trimmed();
            if (step.startsWith(QLatin1String("removed"))) {
                table.removed(page, rest.toInt());
                continue;
            }
            const AnnotKeys::Page listed = table.page(page, keysPrints(rest));
            const QStringList expected = keys.at(compared++).split(' ');
            QCOMPARE(listed.keys.size(), expected.size());
            for (qsizetype i = 0; i < expected.size(); ++i) {
                const QString& want = expected.at(i);
                const QString& got = listed.keys.at(i);
                if (want == QLatin1String(".")) {
                    QVERIFY(got.isEmpty());
                } else if (want.size() == 1 && want.at(0).isUpper()) {
                    QVERIFY2(AnnotKeys::isOwnKey(got), qPrintable(got));
                    if (!letters.contains(want)) {
                        QVERIFY2(!letters.values().contains(got), qPrintable(got));
                        letters.insert(want, got);
                    }
                    QCOMPARE(got, letters.value(want));
                } else {
                    QCOMPARE(got, want);
                }
            }
        }
        QCOMPARE(compared, keys.size());
    }

    void aTextIsTurnedIntoAKey_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index"); // of the key expected; -1: the text itself
        QTest::newRow("a name that is a key") << "a" << 0;
        QTest::newRow("a shared name means the first") << "dup" << 1;
        QTest::newRow("a key of the table's own") << "@1" << 1;
        QTest::newRow("a name no annotation has") << "gone" << -1;
        QTest::newRow("nothing") << "" << -1;
    }
    void aTextIsTurnedIntoAKey()
    {
        QFETCH(QString, text);
        QFETCH(int, index);
        AnnotKeys table;
        const AnnotKeys::Page page = table.page(0, keysPrints("S:a S:dup S:dup"));
        if (text == QLatin1String("@1")) {
            text = page.keys.at(1);
        }
        QCOMPARE(page.keyFor(text), index < 0 ? text : page.keys.at(index));
        QCOMPARE(page.indexOf(page.keys.at(2)), 2);
        QCOMPARE(page.indexOf(QString()), -1);
        QCOMPARE(page.indexOf("dup"), -1);
    }
};

QUORVALE_TEST(AnnotKeysTest)
#include "AnnotKeysTest.moc"
