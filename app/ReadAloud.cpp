#include "ReadAloud.h"

#include "DocumentView.h"
#include "Prefs.h"
#include "SoundOutput.h"
#include "program/App.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// The speech service named when it has no working voice.
const QString readAloudService = QStringLiteral("speech-dispatcher");
// Between a status and its keyboard hint: three blanks, a middle dot, three blanks.
const QString readAloudHintSeparator = QStringLiteral("   \u00B7   ");

} // namespace

ReadAloud::ReadAloud(QObject* parent)
    : QObject(parent), m_factory(&SpeechEngine::createSystem), m_hasSound(&SoundOutput::available)
{
}

void ReadAloud::setSoundCheck(std::function<bool()> check)
{
    m_hasSound = std::move(check);
}

void ReadAloud::setEngineFactory(SpeechEngine::Factory factory)
{
    m_factory = std::move(factory);
}

void ReadAloud::setActive(bool on)
{
    if (on == m_active) {
        return;
    }
    if (on) {
        m_active = true;
        if (!m_engine) {
            m_engine = m_factory(this);
            connect(m_engine, &SpeechEngine::stateChanged, this, &ReadAloud::onEngineStateChanged);
            applySettings();
        }
        emit status(
            QStringLiteral("Read Aloud is on: Ctrl+Shift+V reads this page, Ctrl+Shift+B to the end"));
    } else {
        stop();
        m_active = false;
        emit status(QStringLiteral("Read Aloud is off"));
    }
    emit stateChanged();
}

void ReadAloud::read(DocumentView* view, bool toEnd)
{
    if (!view) {
        return;
    }
    if (!m_active) {
        setActive(true);
    }
    if (!m_hasSound()) {
        // The speech service would report the speech as spoken.
        emit status(QStringLiteral("No sound output is available."));
        return;
    }
    if (m_engine->state() == SpeechEngine::Error) {
        emit status(cantStartText());
        return;
    }
    stop();
    m_view = view;
    m_toEnd = toEnd;
    readPage(view->currentPage);
}

void ReadAloud::readPage(int page)
{
    // A loop, not a call per page: a long run of pages without text must not
    // deepen the stack.
    for (;; ++page) {
        DocumentView* view = m_view;
        if (!view || page < 0 || page >= view->pageCount()) {
            m_page = -1;
            emit status(QString());
            emit stateChanged();
            return;
        }
        m_page = page;
        m_paused = false;
        view->goToPage(page);
        const QString text = view->pageText(page);
        emit status(readingText(page) + (m_toEnd ? QStringLiteral(" to the end") : QString()) +
                    readAloudHintSeparator + QStringLiteral("Ctrl+Shift+C pause, Ctrl+Shift+E stop"));
        if (!text.trimmed().isEmpty()) {
            m_engine->say(text);
            emit stateChanged();
            return;
        }
        if (!m_toEnd) {
            // The page stays the one being read until stopped.
            emit status(QStringLiteral("Page %1 has no text to read").arg(view->pageName(page)));
            return;
        }
    }
}

QString ReadAloud::cantStartText() const
{
    QString reason = m_engine->errorText().trimmed();
    if (reason.isEmpty()) {
        reason = QStringLiteral("no error text from the speech engine");
    }
    return QStringLiteral("Read Aloud can't start: %1 reported no working voice (%2)").arg(readAloudService, reason);
}

QString ReadAloud::readingText(int page) const
{
    const DocumentView* view = m_view;
    if (!view) {
        return QStringLiteral("Reading page  of 0");
    }
    // Pages are counted as the page field counts them: a label with the
    // page's place beside it, else the number.
    if (App::labelsNamePages(view->doc.pageLabels)) {
        return QStringLiteral("Reading page %1 (%2 of %3)")
            .arg(view->pageName(page))
            .arg(page + 1)
            .arg(view->pageCount());
    }
    return QStringLiteral("Reading page %1 of %2").arg(page + 1).arg(view->pageCount());
}

void ReadAloud::onEngineStateChanged()
{
    const SpeechEngine::State state = m_engine->state();
    if (state == SpeechEngine::Error && !m_brokenSaid && m_active) {
        // The service broke down, or never answered, after the switch-on:
        // said once, and whatever was being read has ended.
        m_brokenSaid = true;
        m_page = -1;
        m_paused = false;
        // Speech still on its way to a service that comes back late stops
        // right after it.
        m_engine->stop();
        emit status(cantStartText());
    } else if (state != SpeechEngine::Error) {
        m_brokenSaid = false;
    }
    if (state == SpeechEngine::Ready) {
        if (m_ignoreNextReady) {
            // The end of speech that was cut off, whenever it is reported:
            // before the next reading began or after.
            m_ignoreNextReady = false;
            if (m_page >= 0 && !m_paused) {
                return;
            }
        } else if (m_page >= 0 && !m_paused) {
            if (m_toEnd) {
                readPage(m_page + 1);
            } else {
                m_page = -1;
                emit status(QString());
            }
        }
    }
    emit stateChanged();
}

void ReadAloud::togglePause()
{
    if (!m_engine || m_page < 0) {
        return;
    }
    if (m_paused) {
        m_paused = false;
        m_engine->resume();
        emit status(readingText(m_page));
    } else {
        m_paused = true;
        m_engine->pause();
        emit status(QStringLiteral("Read Aloud paused") + readAloudHintSeparator +
                    QStringLiteral("Ctrl+Shift+C resume"));
    }
    emit stateChanged();
}

void ReadAloud::stop()
{
    if (!m_engine) {
        return;
    }
    const bool wasReading = m_page >= 0;
    const SpeechEngine::State state = m_engine->state();
    if (state == SpeechEngine::Speaking || state == SpeechEngine::Paused) {
        m_ignoreNextReady = true;
    }
    m_page = -1;
    m_paused = false;
    m_engine->stop();
    if (wasReading) {
        emit status(QStringLiteral("Read Aloud stopped"));
    }
    emit stateChanged();
}

void ReadAloud::applySettings()
{
    if (!m_engine) {
        return;
    }
    const QString voice = Prefs::value(Prefs::readAloud::voice).toString();
    if (!voice.isEmpty()) {
        m_engine->setVoiceByName(voice);
    }
    m_engine->setRate(std::clamp(Prefs::value(Prefs::readAloud::rate).toInt(), -10, 10) / 10.0);
    m_engine->setVolume(std::clamp(Prefs::value(Prefs::readAloud::volume).toInt(), 0, 100) / 100.0);
}

void ReadAloud::askVoiceNames(QObject* context, std::function<void(const QStringList&)> answer) const
{
    const std::unique_ptr<SpeechEngine> asked(m_factory(nullptr));
    asked->askVoiceNames(context, std::move(answer));
}
