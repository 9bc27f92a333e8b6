/*
 * Turns the engine's answer signals into lists that a test can read. Each lambda has this object
 * as its context, so it runs on this object's thread and the lists need no lock. They fill only
 * while that thread processes events, which settle() makes it do.
 */
#include "EngineAnswers.h"

#include <QTest>

#include <climits>

namespace {

// The owner of the settling requests; no test request uses it.
constexpr quintptr answersSentinelOwner = 0x5e771e;

} // namespace

EngineAnswers::EngineAnswers(PdfEngine& engine) : m_engine(engine)
{
    connect(&engine, &PdfEngine::rendered, this,
            [this](int docId, int page, double scale, int rotation, quintptr owner, qulonglong ticket,
                   QImage image) {
                renders.append({docId, page, scale, rotation, owner, ticket, image});
            });
    connect(&engine, &PdfEngine::regionRendered, this,
            [this](int docId, int page, quintptr owner, qulonglong ticket, QImage image) {
                regions.append({docId, page, owner, ticket, image});
            });
    connect(&engine, &PdfEngine::textReady, this,
            [this](int docId, int page, quintptr owner, qulonglong ticket, PageTextPtr text) {
                texts.append({docId, page, owner, ticket, text});
            });
    connect(&engine, &PdfEngine::findDone, this,
            [this](int docId, int page, quintptr owner, qulonglong ticket, QList<FindMatch> matches) {
                // The settling answer is kept out of finds, so that tests count only their own
                // requests.
                if (owner == answersSentinelOwner) {
                    m_settled = ticket;
                    return;
                }
                finds.append({docId, page, owner, ticket, matches});
            });
    connect(&engine, &PdfEngine::fontsReady, this,
            [this](int docId, quintptr owner, QList<FontInfo> list, int pagesScanned) {
                fonts.append({docId, owner, list, pagesScanned});
            });
}

bool EngineAnswers::settle()
{
    // Shared by all collectors, so each wait has a ticket of its own and a late answer to an
    // earlier, timed-out wait can't end this one.
    static quint64 next = 0;
    const quint64 ticket = ++next;
    // Lower priority numbers run first, so INT_MAX puts this request behind the others.
    m_engine.requestFind(0, 0, QStringLiteral("x"), false, false, INT_MAX, answersSentinelOwner, ticket);
    return QTest::qWaitFor([&] { return m_settled == ticket; }, 20000);
}
