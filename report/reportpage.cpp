/*
 * Rebuilds plain text from a laid-out page, joining each text item's lines with spaces and
 * skipping other items.
 */
#include "reportpage.h"

QStringList ReportPage::texts() const
{
    QStringList out;
    for (const PageItem &item : items) {
        if (const auto *t = std::get_if<PageText>(&item)) {
            QStringList lines;
            for (const PageTextLine &l : t->lines)
                lines << l.text;
            out << lines.join(u' ');
        }
    }
    return out;
}
