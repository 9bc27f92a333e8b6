#pragma once

#include <QByteArray>
#include <QtGlobal>

// Sets an environment variable for as long as it lives, then puts back what
// was there (or unsets it). For tests that point the program at folders of
// their own; not for use while other threads read the environment.
class EnvironmentScope
{
public:
    EnvironmentScope(const char* name, const QByteArray& value)
        : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentScope()
    {
        if (m_wasSet) {
            qputenv(m_name, m_old);
        } else {
            qunsetenv(m_name);
        }
    }
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

private:
    const char* m_name;
    bool m_wasSet;
    QByteArray m_old;
};
