#pragma once

#include <QString>

// The document's information entries and security facts, as the properties
// dialog shows them. The defaults stand for a document that is not open.
struct DocProperties
{
    QString title;
    QString author;
    QString subject;
    QString keywords;
    QString creator;
    QString producer;
    QString creationDate;      // the raw PDF date text
    QString modDate;           // the raw PDF date text
    int fileVersion = 0;       // the PDF version times ten: 17 for 1.7
    int securityRevision = -1; // -1 when the document has no security handler
    int permissions = -1;      // the 32 permission bits as the library reports them
    bool tagged = false;
};
