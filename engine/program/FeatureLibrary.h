#pragma once

#include <QString>
#include <QStringList>

// A system library that one feature alone uses, opened when that feature is
// first used instead of by the loader at every start: the program starts
// without it, and only the feature fails, saying which library is missing.
//
// The library is opened once, when the object is made (make it a function's
// static, so that the first use opens it on any thread), and stays open until
// the process ends. Its functions are bound by name into pointers whose types
// come from the library's own header (decltype(&function)), so the compiler
// still checks every call.
class FeatureLibrary
{
public:
    // feature names what needs the library, as the start of a sentence
    // ("Text recognition"); file is the library's run-time name
    // ("libtesseract.so.5"), package the Debian package that installs it.
    FeatureLibrary(QString feature, const char* file, QString package);
    ~FeatureLibrary() = default;
    FeatureLibrary(const FeatureLibrary&) = delete;
    FeatureLibrary& operator=(const FeatureLibrary&) = delete;

    // Sets *function to the library's function name; null (and noted for
    // isReady) when the library is not open or has no such function.
    template <typename Function>
    void bind(Function* function, const char* name)
    {
        *function = reinterpret_cast<Function>(symbol(name));
    }

    // Whether the library opened and every bound function was found; false
    // with the sentence in *error (when error is not null).
    bool isReady(QString* error) const;

private:
    void* symbol(const char* name);

    QString m_feature;
    QString m_file;
    QString m_package;
    void* m_handle = nullptr;
    QString m_problem;       // the loader's own words when opening failed
    QStringList m_missing;   // bound functions the library doesn't have
};
