#pragma once

#include "SpeechEngine.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class DocumentView;

// Reads the text of a document's pages aloud with the desktop's voices, one
// page at a time, following the page in the view.
//
// The feature is switched on and off (setActive); read() speaks the view's
// current page, and with toEnd every following page, skipping pages without
// text. Each page's text is spoken whole. Everything meant for the user goes
// out through status (an empty text means nothing to show); stateChanged
// follows every change of the reading state.
//
// The speech engine is made at the first switch-on and kept until the object
// goes. Its report that it became ready ends the page being read; the report
// of speech that was cut off (by stop or a new reading) is swallowed, so that
// it never ends or advances the reading that follows. An engine that turns to
// its error state while the feature is on (a speech service that broke down or
// never answered) ends the reading with the "can't start" status, once until
// it works again. GUI thread only.
class ReadAloud : public QObject
{
    Q_OBJECT

public:
    explicit ReadAloud(QObject* parent);

    // How the speech engine is made (the system's by default); tests set
    // their own before the feature is first switched on.
    void setEngineFactory(SpeechEngine::Factory factory);
    // Whether the desktop has a sound output (SoundOutput::available by
    // default); asked before each reading.
    void setSoundCheck(std::function<bool()> check);

    void setActive(bool on);
    // Stops what is being read and reads the view's current page (and with
    // toEnd the pages after it), switching the feature on first when it is
    // off. Nothing without a view; "No sound output is available." and
    // nothing read when the desktop has nowhere to send the sound.
    void read(DocumentView* view, bool toEnd);
    // Pauses or resumes the page being read; nothing while none is.
    void togglePause();
    // Stops reading; "Read Aloud stopped" when a page was being read.
    void stop();
    // The settings' voice, rate (-10..10) and volume (0..100), clamped, to
    // the engine; nothing before the engine exists. A voice name the engine
    // does not offer leaves its voice as it is.
    void applySettings();
    // Asks for the voices the desktop offers, of an engine made for the
    // question alone, without waiting: answer gets them later on the GUI
    // thread, within the speech service's limit, unless context went.
    void askVoiceNames(QObject* context, std::function<void(const QStringList&)> answer) const;

    bool isActive() const { return m_active; }
    bool isPaused() const { return m_paused; }
    // The 0-based page being read; -1 when none is.
    int page() const { return m_page; }
    // Null until the feature was first switched on.
    SpeechEngine* engine() const { return m_engine; }

signals:
    void status(QString text);
    void stateChanged();

private:
    // Reads page, or with toEnd the first page from it on that has text;
    // ends the reading quietly past the last page or when the view is gone.
    void readPage(int page);
    void onEngineStateChanged();
    // "Reading page 3 of 12" for the page being read.
    QString readingText(int page) const;
    // "Read Aloud can't start: ..." with the engine's error text.
    QString cantStartText() const;

    SpeechEngine::Factory m_factory;
    std::function<bool()> m_hasSound;
    SpeechEngine* m_engine = nullptr;
    bool m_active = false;
    bool m_paused = false;
    bool m_toEnd = false;
    bool m_ignoreNextReady = false;
    // The engine's error state was reported and has not ended since.
    bool m_brokenSaid = false;
    QPointer<DocumentView> m_view;
    int m_page = -1;
};
