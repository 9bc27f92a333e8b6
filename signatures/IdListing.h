#pragma once

#include "WinCrypto.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>

class QEventLoop;

// Lists the user's digital IDs (or the certificates certificate security can
// encrypt for) beside the window: the listing waits for the certificate
// database and tokens, up to their one limit, on a thread of its own, and
// the owner is called back on its own thread when it ends. A listing started
// again forgets the one before. GUI thread.
class IdListing : public QObject
{
public:
    enum class Kind { digitalIds, recipients };

    // listed is called on this object's thread each time a listing ends.
    IdListing(Kind kind, std::function<void()> listed, QObject* parent);
    ~IdListing() override;

    void start();
    bool isListing() const { return m_listing; }
    // Test runs, which answer the dialogs at once: waits for the listing
    // in a local event loop that takes no user input, at most as long as the
    // stores' limit and a margin. False when it didn't end.
    bool waitUntilListed();

    const QList<WinCrypto::CertInfo>& ids() const { return m_ids; }
    // One sentence for each store that didn't answer.
    const QStringList& notes() const { return m_notes; }

private:
    Kind m_kind;
    std::function<void()> m_listed;
    int m_generation = 0;
    bool m_listing = false;
    QEventLoop* m_waiting = nullptr;
    QList<WinCrypto::CertInfo> m_ids;
    QStringList m_notes;
};
