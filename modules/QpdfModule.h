#pragma once

#include "qpdf/OpenChecks.h"

#include <QByteArray>
#include <QString>

#include <functional>

struct OpenDocument;

// The looks at an opened document made through qpdf (OpenChecks), from the
// program's qpdf module (libquorvale-qpdf.so), which holds the engine's qpdf
// code and qpdf itself: the program's own engine (render test, page-text
// child) opens it when a document first needs one of them instead of
// loading qpdf at every start. The window's engine makes them itself. The
// calls are OpenChecks's own. Engine thread only.
namespace QpdfModule {

class Module
{
public:
    virtual ~Module() = default;

    // Called once, before any other call: whether the program runs for a
    // test, so that the module's logs go where the program's go.
    virtual void setTestMode(bool on) = 0;

    virtual bool fieldTreeWithinCap(const OpenDocument& record, qint64 cap) = 0;
    virtual OpenChecks::PageCopies pagesListedTwice(const OpenDocument& record, const QString& path,
                                                    const QByteArray& password,
                                                    const std::function<QByteArray()>& unchanged) = 0;
};

// The module's object, told the program's test mode; null with the sentence
// in *error when the module, or the qpdf library it needs, can't be loaded.
// Opened on the first call.
Module* module(QString* error);

} // namespace QpdfModule
