#pragma once

#include <QByteArray>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

// Builders of small fixture documents, written with qpdf into memory with a
// static document id so that the same call gives the same bytes.
namespace TestPdf {

struct Page
{
    QSizeF size{612, 792};
    QStringList lines;  // drawn in Helvetica 12 from the top left, 14 points apart
    int rotate = 0;     // the page's /Rotate
    QStringList annots; // annotation dictionaries in qpdf's object syntax, each made an indirect
                        // object and listed in the page's /Annots in this order
};

// A document with these pages. extraCatalog is merged into the catalog (for
// example "<< /PageLabels ... >>"), in qpdf's object syntax.
QByteArray build(const QList<Page>& pages, const QString& extraCatalog = {});

// count pages of the given size, page i showing "Page i+1".
QByteArray pages(int count, QSizeF size = {612, 792});

// The document encrypted with AES-256 under these passwords.
QByteArray encrypt(const QByteArray& pdf, const QString& userPassword, const QString& ownerPassword);

// Writes bytes to path; fails the calling test when it cannot.
QString write(const QString& path, const QByteArray& bytes);

} // namespace TestPdf
