#pragma once

#include "DocInfo.h"
#include "DocProperties.h"
#include "PageText.h"

#include <QDialog>
#include <QList>

class PdfEngine;
class QLabel;
class QTabWidget;
class QTreeWidget;

// The facts of one open document in three tabs: Description (0), Security
// (1) and Fonts (2).
//
// The information entries and security facts are read from the engine with
// one blocking call when the dialog is made; the fonts of the first 500 pages
// are asked for at once and fill the Fonts tab when they arrive. Values from
// the document are shown as plain text. The destructor drops a fonts request
// still queued. GUI thread only; the engine must outlive the dialog.
class DocPropertiesDialog : public QDialog
{
    Q_OBJECT

public:
    // page: the page whose size is shown (the first page when it is outside
    // the document).
    DocPropertiesDialog(PdfEngine* engine, const DocInfo& info, int page, QWidget* parent);
    ~DocPropertiesDialog() override;

    // Selects tab 0, 1 or 2; false, and nothing changes, for another index.
    bool showTab(int index);

    // The engine's fonts answer; used only when it is this dialog's, for its
    // document.
    void onFonts(int docId, quintptr owner, QList<FontInfo> fonts, int pagesScanned);

    // How many pages are scanned for fonts.
    static constexpr int fontPages = 500;

private:
    QWidget* buildDescription(const DocInfo& info, int page);
    QWidget* buildSecurity();
    QWidget* buildFonts();

    PdfEngine* m_engine;
    QTabWidget* m_tabs = nullptr;
    QTreeWidget* m_fonts = nullptr;
    QLabel* m_fontsStatus = nullptr;
    int m_docId = 0;
    int m_pageCount = 0;
    DocProperties m_facts;
};
