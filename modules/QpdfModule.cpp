// The program's qpdf module: the engine's looks at an opened document made
// through qpdf (OpenChecks), for the program's own engine. Everything it
// needs of the engine is linked into it; only its entry is seen outside.
#include "QpdfModule.h"

#include "program/App.h"

#include <QtGlobal>

namespace {

class QpdfChecks final : public QpdfModule::Module
{
public:
    void setTestMode(bool on) override { App::setTestMode(on); }

    bool fieldTreeWithinCap(const OpenDocument& record, qint64 cap) override
    {
        return OpenChecks::fieldTreeWithinCap(record, cap);
    }

    OpenChecks::PageCopies pagesListedTwice(const OpenDocument& record, const QString& path,
                                            const QByteArray& password,
                                            const std::function<QByteArray()>& unchanged) override
    {
        return OpenChecks::pagesListedTwice(record, path, password, unchanged);
    }
};

} // namespace

extern "C" Q_DECL_EXPORT QpdfModule::Module* quorvale_qpdf_module()
{
    static QpdfChecks checks;
    return &checks;
}
