// Compiled by the call contract checks: the job below is what a blocking
// engine call accepts; with CALL_PROBE_CAPTURE or CALL_PROBE_POINTER one that
// it must refuse at compile time is added.
#include "PdfEngine.h"

namespace {

class CallProbeEngine : public PdfEngine
{
public:
    int owned(int docId)
    {
        return call([](PdfEngine&, int id, const QString& name) { return id + int(name.size()); }, docId,
                    QStringLiteral("copy"));
    }

#ifdef CALL_PROBE_CAPTURE
    // Writes its answer into the caller's local, which a call that gave up
    // waiting would leave behind.
    int capturesByReference(int docId)
    {
        int answer = 0;
        call([&answer](PdfEngine&, int id) { return answer = id; }, docId);
        return answer;
    }
#endif

#ifdef CALL_PROBE_POINTER
    // Hands the job a pointer into the caller's frame.
    int takesAPointer(int docId)
    {
        int answer = 0;
        call([](PdfEngine&, int id, int* out) { return *out = id; }, docId, &answer);
        return answer;
    }
#endif
};

} // namespace

int callProbeUse(int docId)
{
    return CallProbeEngine().owned(docId);
}
