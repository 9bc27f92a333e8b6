#pragma once

#include "MainWindow.h"
#include "TestPdf.h"

#include <QByteArray>

#include <memory>

// Documents that more than one test of the comment area reads.
namespace CommentFixtures {

// A window width points wide and 900 high, shown off screen, as the window
// tests of the comment commands use it.
inline std::unique_ptr<MainWindow> shownWindow(int width)
{
    auto window = std::make_unique<MainWindow>();
    window->resize(width, 900);
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    return window;
}

// One page with a file-attachment comment "bomb" whose file, zeros.txt,
// inflates past the largest file read: reading it keeps the engine busy for a
// while and costs no memory.
inline QByteArray slowAttachmentPdf()
{
    TestPdf::Document document;
    document.compressStreams = false;
    document.objects = {QStringLiteral("<< /Type /EmbeddedFile /Filter /FlateDecode >>"),
                        QStringLiteral("<< /Type /Filespec /F (zeros.txt) /UF (zeros.txt) /EF << /F @0 >> >>")};
    document.streamData = {{0, TestPdf::zerosFlate(600)}};
    TestPdf::Page page;
    page.rawAnnots = {
        QStringLiteral("<< /Type /Annot /Subtype /FileAttachment /Rect [100 100 120 120] /NM (bomb) /FS @1 >>")};
    document.pages = {page};
    return TestPdf::build(document);
}

// Three pages. Page 1: a yellow note by Dana with a reply by Eve, Finn's
// answer to that reply, the review state Accepted and a check mark; a
// highlight by Eve with a note joined to it; a Hidden square. Page 3: a
// square without author. Replies refer to their targets by reference.
inline QByteArray threadsPdf()
{
    TestPdf::Document document;
    document.objects = {
        "<< /Type /Annot /Subtype /Text /Rect [50 700 70 720] /NM (note) /T (Dana) /Contents (Budget looks "
        "high) "
        "/C [1 1 0] /M (D:20240301100000Z) >>",
        "<< /Type /Annot /Subtype /Text /Rect [50 700 68 718] /F 30 /NM (r1) /IRT @0 /T (Eve) /Contents "
        "(Agreed) "
        "/M (D:20240302100000Z) >>",
        "<< /Type /Annot /Subtype /Text /Rect [50 700 68 718] /F 30 /NM (r2) /IRT @1 /T (Finn) "
        "/Contents (Fixed in v2) /M (D:20240303100000Z) >>",
        "<< /Type /Annot /Subtype /Text /Rect [50 700 68 718] /F 30 /NM (s1) /IRT @0 /T (Dana) "
        "/Contents (Accepted set by Dana) /State (Accepted) /StateModel (Review) /M (D:20240304100000Z) >>",
        "<< /Type /Annot /Subtype /Text /Rect [50 700 68 718] /F 30 /NM (s2) /IRT @0 /T (Dana) "
        "/Contents (Marked set by Dana) /State (Marked) /StateModel (Marked) /M (D:20240305100000Z) >>",
        "<< /Type /Annot /Subtype /Highlight /Rect [50 600 200 615] /QuadPoints [50 615 200 615 50 600 200 "
        "600] "
        "/NM (hl) /T (Eve) /Contents (Key figure) /C [1 1 0] /M (D:20240301110000Z) >>",
        "<< /Type /Annot /Subtype /Text /Rect [50 600 68 618] /NM (g1) /IRT @5 /RT /Group /T (Eve) "
        "/Contents (Key figure) >>",
        "<< /Type /Annot /Subtype /Square /Rect [300 300 400 400] /F 2 /NM (hidden) /T (Dana) /Contents "
        "(Gone) >>",
        "<< /Type /Annot /Subtype /Square /Rect [100 100 200 150] /NM (sq) /Contents (Check the margin) >>",
    };
    TestPdf::Page first;
    first.rawAnnots = {"@0", "@1", "@2", "@3", "@4", "@5", "@6", "@7"};
    TestPdf::Page third;
    third.rawAnnots = {"@8"};
    document.pages = {first, TestPdf::Page{}, third};
    return TestPdf::build(document);
}

} // namespace CommentFixtures
