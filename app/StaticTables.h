#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// Process-wide constant tables, built before main runs and read-only after,
// shared by several areas of the program.

// The subject of the text, symbol and signature marks placed in Fill & Sign.
extern const QString fillSignSubject;

// The barcode kinds offered for barcode form fields, in the order offered.
extern const QStringList barcodeKinds;

// A regular-expression fragment matching an English month name, full or
// abbreviated; it has no anchors and captures nothing.
extern const QString monthNamePattern;

// Labels of the certificate security dialog for the user's certificate store.
extern const QString certificateStoreButtonText;
extern const QString certificateStoreText;

// File suffixes, lower case and without the dot, that an attachment is never
// opened with.
extern const QStringList blockedAttachmentExtensions;

// One tool of the All tools panel. The panel offers a tool of a stage above 1
// only when its id is in the panel's own list of available tools.
struct AllToolsEntry
{
    const char* id;    // what the panel's choice carries
    const char* label; // UTF-8
    int stage;
};

struct AllToolsCategory
{
    const char* title; // UTF-8
    QList<AllToolsEntry> entries;
};

// The categories of the All tools panel with their tools, in display order.
extern const QList<AllToolsCategory> allToolsCatalogue;

namespace Update {
// Where a test run takes its update feed from and the extra key that checks
// it. Empty at start; written once by the program entry of a test run, before
// any window exists. While feedOverride is not a valid address the built-in
// feed is used.
extern QUrl feedOverride;
extern QByteArray keyOverride;
} // namespace Update
