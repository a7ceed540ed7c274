#include "textfold.h"

#include <algorithm>

namespace TextFold {

namespace {

QString withoutMarks(const QString &decomposed)
{
    QString r;
    r.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            r.append(c);
    return r;
}

}  // namespace

QString Fold(QStringView text)
{
    // plain ASCII, most of what is stored, has nothing to decompose
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        QString r = text.toString();
        for (QChar &c : r)
            if (c >= u'a' && c <= u'z')
                c = QChar(c.unicode() - 32);
        return r;
    }
    return withoutMarks(text.toString().normalized(QString::NormalizationForm_D)).toUpper();
}

const Table &AccentTable()
{
    static const Table table = [] {
        Table t;
        for (char16_t u = 0x00C0; u <= 0x00FF; ++u) {
            const QString letter(QChar{u});
            const QString plain = withoutMarks(letter.normalized(QString::NormalizationForm_D));
            if (plain.size() == 1 && plain != letter) {
                t.from.append(letter);
                t.to.append(plain);
            }
        }
        return t;
    }();
    return table;
}

}  // namespace TextFold
