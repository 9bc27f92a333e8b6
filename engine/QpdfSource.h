#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class WatchedInputSource;

// What a document reads from as qpdf reads it (openSource), for reading
// off the engine thread: a source of its own, null for a new document.
struct QpdfSource
{
    std::shared_ptr<WatchedInputSource> input;
    QByteArray password;
    QString path;
    // What the document read from then (OpenDocument::sourceOrigin),
    // held so that a later job can tell whether it still does.
    std::shared_ptr<const void> origin;
};
