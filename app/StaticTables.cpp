/*
 * Defines the texts, lists and tool catalogue that several areas share, and the two update
 * overrides, the only objects here that are not const. They are built during static
 * initialization, whose order between source files is unspecified, so no static initializer
 * elsewhere may read them. The header's extern declarations must be seen first: without them each
 * const object would have internal linkage and other files could not link to it.
 */
#include "StaticTables.h"

const QString fillSignSubject = QStringLiteral("Fill & Sign");

const QStringList barcodeKinds{QStringLiteral("QRCode"), QStringLiteral("PDF417"),
                               QStringLiteral("DataMatrix")};

// The outer group keeps the alternatives together when the fragment is put inside a larger
// pattern. The optional endings are greedy, so "September" matches whole, while "Sep" and "Sept"
// match too. Without anchors it also finds "Mar" in "Market", so the surrounding pattern has to
// set the word limits.
const QString monthNamePattern = QStringLiteral(
    "(?:Jan(?:uary)?|Feb(?:ruary)?|Mar(?:ch)?|Apr(?:il)?|May|June?|July?|Aug(?:ust)?|Sep(?:t(?:ember)?)?"
    "|Oct(?:ober)?|Nov(?:ember)?|Dec(?:ember)?)");

// The certificates come from the user's own store on this system.
const QString certificateStoreButtonText = QStringLiteral("Add from your certificate store…");
const QString certificateStoreText = QStringLiteral("Your certificate store");

// Besides programs and scripts this covers disk images (iso, img, vhd, vhdx) and macro-enabled
// Office documents (docm, xlsm, pptm).
const QStringList blockedAttachmentExtensions{
    QStringLiteral("exe"),        QStringLiteral("com"),         QStringLiteral("bat"),
    QStringLiteral("cmd"),        QStringLiteral("scr"),         QStringLiteral("pif"),
    QStringLiteral("msi"),        QStringLiteral("msp"),         QStringLiteral("msc"),
    QStringLiteral("dll"),        QStringLiteral("cpl"),         QStringLiteral("js"),
    QStringLiteral("jse"),        QStringLiteral("vbs"),         QStringLiteral("vbe"),
    QStringLiteral("wsf"),        QStringLiteral("wsh"),         QStringLiteral("ps1"),
    QStringLiteral("psm1"),       QStringLiteral("hta"),         QStringLiteral("jar"),
    QStringLiteral("lnk"),        QStringLiteral("url"),         QStringLiteral("reg"),
    QStringLiteral("inf"),        QStringLiteral("scf"),         QStringLiteral("sys"),
    QStringLiteral("vb"),         QStringLiteral("application"), QStringLiteral("gadget"),
    QStringLiteral("msh"),        QStringLiteral("appx"),        QStringLiteral("appxbundle"),
    QStringLiteral("msix"),       QStringLiteral("iso"),         QStringLiteral("img"),
    QStringLiteral("vhd"),        QStringLiteral("vhdx"),        QStringLiteral("docm"),
    QStringLiteral("xlsm"),       QStringLiteral("pptm"),        QStringLiteral("chm"),
    QStringLiteral("library-ms"),
};

// Every stage here is at least 2, so a new entry stays hidden until its id is also in the panel's
// list. Ids are unique across categories, since a choice carries no category.
const QList<AllToolsCategory> allToolsCatalogue{
    {"Most used",
     {
         {"comment", "Comment", 2},
         {"organize", "Organize pages", 2},
         {"combine", "Combine files", 2},
         {"fillsign", "Fill & Sign", 3},
         {"edit", "Edit a PDF", 4},
         {"export", "Export a PDF", 5},
     }},
    {"Create & convert",
     {
         {"create", "Create a PDF", 5},
         {"scan", "Scan & OCR", 5},
         {"compress", "Compress a PDF", 5},
     }},
    {"Forms & signatures",
     {
         {"prepareform", "Prepare a form", 3},
         {"sign", "Sign with certificate", 3},
     }},
    {"Edit",
     {
         {"stamp", "Add a stamp", 2},
         {"editobjects", "Edit images & objects", 4},
         {"crop", "Crop pages", 4},
         {"headerfooter", "Headers & footers", 4},
         {"watermark", "Watermark", 4},
         {"bates", "Bates numbering", 4},
         {"richmedia", "Rich media", 4},
     }},
    {"Protect",
     {
         {"protect", "Protect a PDF", 6},
         {"redact", "Redact a PDF", 6},
     }},
    {"Pro",
     {
         {"compare", "Compare files", 6},
         {"measure", "Measure", 6},
         {"actions", "Action wizard", 6},
         {"standards", "PDF standards", 6},
         {"accessibility", "Accessibility", 6},
         {"printprod", "Print production", 6},
         {"index", "Search index", 6},
     }},
};

namespace Update {
// A default-constructed QUrl is not valid, which keeps the built-in feed in use until this is set.
QUrl feedOverride;
QByteArray keyOverride;
} // namespace Update
