/*
 * Turns a clicked link into a Decision for the caller to carry out; nothing here opens a page,
 * address or file. decide branches on the link's action. A web link must pass
 * LinkAddress::isOpenable and then loses unwanted mail fields, while a file link is resolved to an
 * absolute path and must end in .pdf. Whatever is turned down becomes a refusal with its text and
 * display time.
 */
#include "LinkFollow.h"

#include "links/LinkAddress.h"
#include "save/SafeWrite.h"

#include <QDir>
#include <QFileInfo>
#include <QUrlQuery>

#include <algorithm>
#include <iterator>

namespace LinkFollow {

namespace {

Decision refusal(const QString& note, int msecs)
{
    Decision d;
    d.step = Step::refuse;
    d.note = note;
    d.msecs = msecs;
    return d;
}

Decision webDecision(const LinkInfo& link)
{
    const QUrl url(link.uri, QUrl::TolerantMode);
    if (!LinkAddress::isOpenable(url)) {
        return refusal(QStringLiteral("Quorvale doesn't open this kind of link: %1").arg(link.uri), 5000);
    }
    Decision d;
    d.step = Step::askWeb;
    d.url = withSafeMailFields(url);
    return d;
}

Decision fileDecision(const LinkInfo& link, const QString& documentPath)
{
    QString path = QDir::fromNativeSeparators(link.file);
    if (QDir::isRelativePath(path)) {
        // With the document at /docs/a.pdf, "b.pdf" becomes /docs/b.pdf; cleanPath below then
        // resolves any "..".
        path = QFileInfo(documentPath).absoluteDir().filePath(path);
    }
    const QFileInfo file(QDir::cleanPath(path));
    // suffix() is what follows the last dot: "A.PDF" passes, "a.pdf.exe" counts as "exe" and is
    // refused.
    if (file.suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0) {
        return refusal(
            QStringLiteral("For your safety Quorvale only opens other PDF files from links (this one is %1).")
                .arg(SafeWrite::shownName(file.filePath())),
            6000);
    }
    // Decided from the link's text alone: a click never touches the file
    // system, which for a network or automounted path could hold the window.
    // The engine's open says what is wrong with a file that is missing or no
    // regular file, within its call limits, once the user agreed.
    const QString shown = QDir::toNativeSeparators(file.absoluteFilePath());
    Decision d;
    d.step = Step::openFile;
    d.path = shown;
    d.page = link.targetPage;
    return d;
}

} // namespace

Decision decide(const LinkInfo& link, const QString& documentPath)
{
    switch (link.action) {
    case 1: {
        Decision d;
        // A negative target leaves the default step, nothing, and the click has no effect.
        if (link.targetPage >= 0) {
            d.step = Step::goToPage;
            d.page = link.targetPage;
            d.top = link.targetTop;
        }
        return d;
    }
    case 2:
        return webDecision(link);
    case 3:
        return fileDecision(link, documentPath);
    default:
        return refusal(QStringLiteral("This link does something Quorvale doesn't do (for example, run a script)."),
                       4000);
    }
}

QString asciiHostNote(const QUrl& url)
{
    const QString ascii = url.host(QUrl::EncodeUnicode);
    // A plain ASCII host reads the same in both forms, so there is nothing to add.
    if (ascii.isEmpty() || ascii == url.host(QUrl::FullyDecoded)) {
        return {};
    }
    return QStringLiteral(" (host %1)").arg(ascii);
}

QUrl withSafeMailFields(const QUrl& url)
{
    if (url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) != 0 || !url.hasQuery()) {
        return url;
    }
    static const QString kept[] = {QStringLiteral("to"), QStringLiteral("cc"), QStringLiteral("bcc"),
                                   QStringLiteral("subject"), QStringLiteral("body")};
    const QUrlQuery query(url);
    QUrlQuery safe;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyEncoded)) {
        // The name is decoded and lowercased only for the comparison, so "%61ttach" is recognised
        // as "attach" and dropped. Kept pairs are added in their encoded form.
        const QString name = QUrl::fromPercentEncoding(key.toLatin1()).toLower();
        if (std::find(std::begin(kept), std::end(kept), name) != std::end(kept)) {
            safe.addQueryItem(key, value);
        }
    }
    QUrl out = url;
    if (safe.isEmpty()) {
        // A null query removes the "?" as well.
        out.setQuery(QString());
    } else {
        // The pairs are still encoded, so strict mode takes them without repairing anything.
        out.setQuery(safe.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    return out;
}

} // namespace LinkFollow
