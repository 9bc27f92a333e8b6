#pragma once

#include <QCoreApplication>
#include <QIODevice>
#include <QMetaObject>
#include <QSettings>
#include <QVariant>

#include <chrono>
#include <condition_variable>
#include <mutex>

// A settings format kept in memory whose writes, while held, wait until the
// window thread has handled an event they post (at most writeHeldLimit): a
// write the window thread made itself waits out the limit, as it would wait
// for a slow disk with the window unable to answer.
struct HeldSettings
{
    static constexpr std::chrono::seconds writeHeldLimit{3};

    static inline std::mutex lock;
    static inline std::condition_variable changed;
    static inline QSettings::SettingsMap kept;
    static inline bool held = false;
    static inline bool letGo = false;
    static inline int writesWaitedOut = 0;
    static inline int writesMade = 0;

    static bool read(QIODevice& /*device*/, QSettings::SettingsMap& map)
    {
        const std::lock_guard guard(lock);
        map = kept;
        return true;
    }
    static bool write(QIODevice& device, const QSettings::SettingsMap& map)
    {
        std::unique_lock guard(lock);
        kept = map;
        ++writesMade;
        // An empty file would not be read again.
        device.write("kept in memory\n");
        if (!held) {
            return true;
        }
        // Let go by the window thread once it handles its events.
        letGo = false;
        QMetaObject::invokeMethod(qApp, [] { release(); }, Qt::QueuedConnection);
        if (!changed.wait_for(guard, writeHeldLimit, [] { return letGo; })) {
            ++writesWaitedOut;
        }
        return true;
    }
    static void hold()
    {
        const std::lock_guard guard(lock);
        held = true;
        writesWaitedOut = 0;
        writesMade = 0;
    }
    static void release()
    {
        {
            const std::lock_guard guard(lock);
            letGo = true;
        }
        changed.notify_all();
    }
    // What was written last under key.
    static QVariant value(const QString& key)
    {
        const std::lock_guard guard(lock);
        return kept.value(key);
    }
    // The writes made since hold.
    static int writes()
    {
        const std::lock_guard guard(lock);
        return writesMade;
    }
    static int waitedOut()
    {
        const std::lock_guard guard(lock);
        held = false;
        return writesWaitedOut;
    }
};

// Makes the settings objects made meanwhile use HeldSettings, held: a write
// made on the window thread waits out the limit and is counted. The counter
// is read with HeldSettings::waitedOut before the scope ends.
class HeldSettingsScope
{
public:
    HeldSettingsScope() : m_before(QSettings::defaultFormat())
    {
        static const QSettings::Format held =
            QSettings::registerFormat("heldsettings", &HeldSettings::read, &HeldSettings::write);
        QSettings::setDefaultFormat(held);
        HeldSettings::hold();
    }
    ~HeldSettingsScope()
    {
        HeldSettings::waitedOut();
        QSettings::setDefaultFormat(m_before);
    }
    HeldSettingsScope(const HeldSettingsScope&) = delete;
    HeldSettingsScope& operator=(const HeldSettingsScope&) = delete;

private:
    QSettings::Format m_before;
};
