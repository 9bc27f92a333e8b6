// AnnotsWatch: the /Annots entries a rewrite took off their pages.
#include "qpdf/AnnotsWatch.h"

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <map>
#include <set>

namespace {

// A missing /Annots, or one that is no array, gives an empty list. The handles come back
// unresolved, so an indirect entry still tells its object number.
std::vector<QPDFObjectHandle> watchEntries(QPDFObjectHandle page)
{
    QPDFObjectHandle annots = page.getKey("/Annots");
    return annots.isArray() ? annots.getArrayAsVector() : std::vector<QPDFObjectHandle>();
}

} // namespace

AnnotsWatch::AnnotsWatch(QPDF& qpdf)
    : m_qpdf(qpdf)
{
    // The snapshot keeps handles to the live objects, not copies, so a direct entry edited in
    // place can still be recognised later.
    for (const QPDFObjectHandle& page : m_qpdf.getAllPages()) {
        m_before.push_back(watchEntries(page));
    }
}

QList<QPair<int, int>> AnnotsWatch::taken() const
{
    QList<QPair<int, int>> gone;
    const std::vector<QPDFObjectHandle> pages = m_qpdf.getAllPages();
    for (size_t p = 0; p < m_before.size(); ++p) {
        // Each entry of the page now stands for one entry of before.
        std::multiset<QPDFObjGen> indirect;
        // Direct entries have no object number to tell them apart, so they are kept aside and
        // compared by identity.
        std::vector<QPDFObjectHandle> direct;
        // A page beyond the present page count has no entries now, so all it had before count as
        // gone.
        for (const QPDFObjectHandle& entry :
             p < pages.size() ? watchEntries(pages.at(p)) : std::vector<QPDFObjectHandle>()) {
            if (entry.isIndirect()) {
                indirect.insert(entry.getObjGen());
            } else {
                direct.push_back(entry);
            }
        }
        const std::vector<QPDFObjectHandle>& before = m_before.at(p);
        for (size_t i = 0; i < before.size(); ++i) {
            const QPDFObjectHandle& entry = before.at(i);
            bool stays = false;
            if (entry.isIndirect()) {
                const auto found = indirect.find(entry.getObjGen());
                stays = found != indirect.end();
                if (stays) {
                    // A match is used up: with object 5 listed at indices 0 and 1 before and once
                    // now, index 0 stays and index 1 is gone.
                    indirect.erase(found);
                }
            } else {
                const auto found = std::find_if(direct.begin(), direct.end(), [&entry](const QPDFObjectHandle& now) {
                    return now.isSameObjectAs(entry);
                });
                stays = found != direct.end();
                if (stays) {
                    direct.erase(found);
                }
            }
            if (!stays) {
                gone.append({int(p), int(i)});
            }
        }
    }
    return gone;
}

// Turns then's indices back into the original numbering by counting over what first took. With
// (0,1) in both lists, original 0 is left-over entry 0, original 1 is skipped as taken, and
// original 2 is left-over entry 1, so the result is (0,1), (0,2).
QList<QPair<int, int>> AnnotsWatch::oneAfterAnother(const QList<QPair<int, int>>& first,
                                                    const QList<QPair<int, int>>& then)
{
    std::map<int, std::set<int>> byFirst; // by page, indices as it came
    for (const auto& [page, index] : first) {
        byFirst[page].insert(index);
    }
    // A copy, because this set grows below while byFirst has to keep describing the document that
    // then's indices refer to.
    std::map<int, std::set<int>> gone = byFirst;
    for (const auto& [page, index] : then) {
        // The index-th entry the first rewrite left on the page.
        const std::set<int>& taken = byFirst[page];
        int original = 0;
        for (int left = 0;; ++original) {
            // The count moves on only past entries first left, since the left side is tested
            // before left++ runs. The loop ends only on a match, so index must be 0 or more.
            if (taken.count(original) == 0 && left++ == index) {
                break;
            }
        }
        gone[page].insert(original);
    }
    // The map and sets put pages and indices in ascending order and merge duplicates.
    QList<QPair<int, int>> places;
    for (const auto& [page, indices] : gone) {
        for (int index : indices) {
            places.append({page, index});
        }
    }
    return places;
}
