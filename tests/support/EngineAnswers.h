#pragma once

#include "PdfEngine.h"

#include <QImage>
#include <QList>
#include <QObject>

// Collects the engine's asynchronous answers on the test's thread, the way a
// page view receives them: queued, in the order the engine sent them.
class EngineAnswers : public QObject
{
public:
    struct Render
    {
        int docId = 0;
        int page = 0;
        double scale = 0;
        int rotation = 0;
        quintptr owner = 0;
        quint64 ticket = 0;
        QImage image;
    };
    struct Region
    {
        int docId = 0;
        int page = 0;
        quintptr owner = 0;
        quint64 ticket = 0;
        QImage image;
    };
    struct Text
    {
        int docId = 0;
        int page = 0;
        quintptr owner = 0;
        quint64 ticket = 0;
        PageTextPtr text;
    };
    struct Find
    {
        int docId = 0;
        int page = 0;
        quintptr owner = 0;
        quint64 ticket = 0;
        QList<FindMatch> matches;
    };
    struct Fonts
    {
        int docId = 0;
        quintptr owner = 0;
        QList<FontInfo> fonts;
        int pagesScanned = 0;
    };

    explicit EngineAnswers(PdfEngine& engine);

    // Waits until every request queued so far has been answered or dropped: a
    // find request queued behind all of them always answers, and answers
    // arrive in order. False when that answer did not come in time.
    bool settle();

    QList<Render> renders;
    QList<Region> regions;
    QList<Text> texts;
    QList<Find> finds;
    QList<Fonts> fonts;

private:
    PdfEngine& m_engine;
    quint64 m_settled = 0;
};
