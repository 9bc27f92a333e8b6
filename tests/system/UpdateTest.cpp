#include "TestRegistry.h"

#include "StaticTables.h"
#include "Update.h"

#include <QTest>

class UpdateTest : public QObject
{
    Q_OBJECT

private slots:
    // The checker reads the static tables: the override must land there.
    void feedOverrideFillsTheStaticTables()
    {
        const QUrl feed("file:///tmp/no-update-feed/");
        Update::setFeedOverride(feed, "key bytes");
        QCOMPARE(Update::feedOverride, feed);
        QCOMPARE(Update::keyOverride, QByteArray("key bytes"));

        Update::setFeedOverride(QUrl(), {});
        QVERIFY(Update::feedOverride.isEmpty());
        QVERIFY(Update::keyOverride.isEmpty());
    }
};

QUORVALE_TEST(UpdateTest)
#include "UpdateTest.moc"
