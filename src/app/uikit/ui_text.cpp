/*
 * Resolves interface texts by numeric id: an installed source is asked first, and a small built-in
 * English table answers when no source is set or the source gives an empty text.
 */
#include "ui_text.h"

#include <utility>

namespace tsr {
namespace {

LanguageTextSource &source()
{
    // A function-local static is built on its first use, so installing a source works even from
    // another file's static initialiser.
    static LanguageTextSource s;
    return s;
}

struct BuiltIn {
    int id;
    const char *text;
};

// Only the texts the toolkit and its widgets draw themselves.
constexpr BuiltIn kBuiltIn[] = {
        {10001, "OK"},  {10003, "Cancel"}, {11101, "Recorded days"},
        {11117, "Yes"}, {11118, "No"},     {11141, "Jan"},
        {11142, "Feb"}, {11143, "Mar"},    {11144, "Apr"},
        {11145, "May"}, {11146, "Jun"},    {11147, "Jul"},
        {11148, "Aug"}, {11149, "Sep"},    {11150, "Oct"},
        {11151, "Nov"}, {11152, "Dec"},    {20501, "Mo"},
        {20502, "Tu"},  {20503, "We"},     {20504, "Th"},
        {20505, "Fr"},  {20506, "Sa"},     {20507, "Su"},
};

} // namespace

void SetLanguageTextSource(LanguageTextSource s)
{
    source() = std::move(s);
}

QString BuiltInLanguageText(int id)
{
    // A linear search over the short table; an id that is not listed gives an empty string.
    for (const BuiltIn &b : kBuiltIn) {
        if (b.id == id) {
            return QString::fromUtf8(b.text);
        }
    }
    return {};
}

QString LanguageText(int id)
{
    if (source()) {
        QString text = source()(id);
        // An empty answer counts as unknown, so id 10001 still reads "OK" when the installed
        // source lacks it.
        if (!text.isEmpty()) {
            return text;
        }
    }
    return BuiltInLanguageText(id);
}

} // namespace tsr
