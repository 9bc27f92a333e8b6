#pragma once

#include "links/LinkInfo.h"

#include <QString>
#include <QUrl>

// What following a clicked link comes to, decided apart from the window so
// that every branch can be checked without a desktop. Only go-to links act
// without the user's consent; web addresses are limited to http, https and
// mailto, other files to files named .pdf.
namespace LinkFollow {

enum class Step
{
    nothing,  // a go-to link without a target page
    goToPage, // page and top (top -1: the page alone)
    askWeb,   // url, once the user agreed
    openFile, // path (absolute, platform separators), once the user agreed; then page when above 0
    refuse,   // note for msecs, nothing else
};

struct Decision
{
    Step step = Step::nothing;
    int page = -1;
    double top = -1;
    QUrl url;
    QString path;
    QString note;
    int msecs = 0;
};

// documentPath is the file of the document that holds the link (relative
// file links are taken from its folder); empty for a document without one.
// Never reads the file system: whether a linked file is there is for the
// open that follows the user's consent to say.
Decision decide(const LinkInfo& link, const QString& documentPath);

// What follows a web address wherever it is shown to the user, when its host
// shows as other letters than it is made of (an internationalised name such
// as "аpple.com" with a Cyrillic "а"): the host's ASCII form, the one that
// decides where the link goes, as " (host xn--pple-43d.com)". Empty for a
// host that is ASCII already.
QString asciiHostNote(const QUrl& url);

// A mail address with only the fields that fill in a message: to, cc, bcc,
// subject and body. Others, such as attach=, would let a document have the
// mail program attach files of the user's; they are dropped. Other URLs
// come back unchanged.
QUrl withSafeMailFields(const QUrl& url);

} // namespace LinkFollow
