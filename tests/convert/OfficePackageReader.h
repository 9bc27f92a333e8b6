#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Reads the packages the Office writers make, for the tests: the entries in
// archive order with their compression, well-formedness of XML parts, and what
// zipinfo and LibreOffice make of a package.
namespace OfficePackageReader {

struct Entry
{
    QString name;
    int method = -1; // 0 stored, 8 deflated
    int flags = 0;   // the general purpose bit flag
    QByteArray data; // inflated
};

// Every entry of the archive at path, in order; empty when it cannot be read.
QList<Entry> read(const QString& path);

// The names of the entries, in order.
QStringList names(const QList<Entry>& entries);

// The data of the named entry; empty when there is none.
QByteArray part(const QList<Entry>& entries, const QString& name);

// Empty when xml parses from start to end; else the parser's complaint.
QString xmlError(const QByteArray& xml);

// "stor <name>" or "defN <name>" (the method as zipinfo shows it) for every
// entry zipinfo lists, in order. *available is false when zipinfo is missing.
QStringList zipinfoListing(const QString& path, bool* available);

// Runs a program to its end; false when it cannot start, fails or takes
// longer than two minutes. *output receives what it printed.
bool run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr);

// Whether soffice and pdftotext are installed (scripts/setup.sh installs both).
bool hasLibreOffice();

// Converts file with LibreOffice, headless and with a profile of its own in
// workDir, into format ("pdf", "csv", ...) in workDir; the converted file's
// path, or empty when the conversion failed. *output receives what it printed.
QString convertWithLibreOffice(const QString& file, const QString& format, const QString& workDir,
                               QByteArray* output);

// The text pdftotext finds in a PDF file; empty when it fails.
QString pdfText(const QString& pdf);

} // namespace OfficePackageReader
