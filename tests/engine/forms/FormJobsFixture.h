#pragma once

#include "TestEngine.h"
#include "TestPdf.h"

#include <QObject>
#include <QRectF>
#include <QTemporaryDir>

// What the form jobs' tests share: their folder of fixtures, opening a built
// document (the test stops when it does not open) and a form whose first page
// holds given widgets.
class FormJobsFixture : public QObject
{
protected:
    using Annot = TestPdf::Annot;

    QTemporaryDir m_dir;

    // A widget of 200 x 20 points at (72, 600) unless given.
    static Annot widget(const QString& extra, QRectF rect = {72, 600, 200, 20})
    {
        return Annot{QStringLiteral("Widget"), rect, 4, extra};
    }

    int open(TestEngine& engine, const TestPdf::Document& document)
    {
        const int id = engine.openFixture(m_dir, TestPdf::build(document));
        if (id == 0) {
            qFatal("fixture did not open");
        }
        return id;
    }

    int openForm(TestEngine& engine, const QList<Annot>& widgets,
                 TestPdf::Document document = TestPdf::formDocument())
    {
        TestPdf::Page page;
        page.annots = widgets;
        document.pages.prepend(page);
        return open(engine, document);
    }
};
