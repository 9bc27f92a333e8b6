#pragma once

#include <QString>
#include <QStringList>

#include <utility>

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
    // One of the program's own modules: file (a plain name) is opened from
    // folder, the program's module folder (moduleFolder), never through the
    // system's library path. package installs the system library the module
    // itself needs.
    FeatureLibrary(QString feature, const QString& folder, const char* file, QString package);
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

    // Where the program's own modules are: the folder its run path names
    // for its private libraries, beside the program's folder, in the build
    // tree as where it is installed. Test programs, which lie elsewhere,
    // set it to the build tree's folder before anything is opened.
    static QString moduleFolder();
    static void setModuleFolder(const QString& folder);

private:
    void* symbol(const char* name);

    QString m_feature;
    QString m_file;
    QString m_package;
    QString m_folder;        // a module's folder; empty for a system library
    void* m_handle = nullptr;
    bool m_absent = false;   // a module whose file isn't in its folder
    QString m_problem;       // the loader's own words when opening failed
    QStringList m_missing;   // bound functions the library doesn't have
};

// A feature's library together with its functions: Calls is a struct of
// function pointers, which bind fills from the library when this is made.
// Make it a function's static, as a FeatureLibrary.
template <typename Calls>
class FeatureCalls
{
public:
    template <typename Bind>
    FeatureCalls(QString feature, const char* file, QString package, Bind bind)
        : m_library(std::move(feature), file, std::move(package))
    {
        bind(m_library, m_calls);
    }

    // The functions; null pointers unless isReady.
    const Calls& calls() const { return m_calls; }
    bool isReady(QString* error) const { return m_library.isReady(error); }

private:
    FeatureLibrary m_library;
    Calls m_calls{};
};

// One of the program's own modules, which wraps a library whose interface
// is C++ (Qt classes, templates): its C entry point, named entry, returns
// the module's object, an Interface of ours that lives as long as the
// process. Make it a function's static, as a FeatureLibrary.
template <typename Interface>
class FeatureModule
{
public:
    FeatureModule(QString feature, const QString& folder, const char* file, const char* entry, QString package)
        : m_library(std::move(feature), folder, file, std::move(package))
    {
        Interface* (*make)() = nullptr;
        m_library.bind(&make, entry);
        m_interface = make ? make() : nullptr;
    }

    // The module's object; null with the sentence in *error when the module
    // or the library it needs couldn't be loaded.
    Interface* get(QString* error) const { return m_library.isReady(error) ? m_interface : nullptr; }

private:
    FeatureLibrary m_library;
    Interface* m_interface = nullptr;
};
