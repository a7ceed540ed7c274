/*
 * Reads the text once from left to right with a single index. Each turn of the loop takes one
 * item, quoted or plain, and leaves the index on the comma after it or at the end of the text.
 */
#include "commatext.h"

namespace CommaText {

QStringList Split(const QString &text)
{
    QStringList items;
    if (text.trimmed().isEmpty())
        return items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (true) {
        while (i < n && text.at(i) == u' ')
            ++i;
        QString item;
        if (i < n && text.at(i) == u'"') {
            ++i;
            // A quote left open takes the rest of the text, commas included.
            while (i < n) {
                if (text.at(i) == u'"') {
                    if (i + 1 < n && text.at(i + 1) == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text.at(i++);
            }
            // Whatever follows the closing quote up to the comma belongs to the item.
            const qsizetype comma = text.indexOf(u',', i);
            const qsizetype end = comma < 0 ? n : comma;
            item += text.mid(i, end - i).trimmed();
            i = end;
        } else {
            const qsizetype comma = text.indexOf(u',', i);
            const qsizetype end = comma < 0 ? n : comma;
            item = text.mid(i, end - i).trimmed();
            i = end;
        }
        items.append(item);
        // Tested before the comma is skipped, so "a," gives two items, "a" and an empty one.
        if (i >= n)
            break;
        ++i;  // the comma
    }
    return items;
}

}  // namespace CommaText
