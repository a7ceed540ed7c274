#include "textfold.h"

#include <QByteArray>

#include <algorithm>
#include <array>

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

QString foldedInFull(const QString &text)
{
    return withoutMarks(text.normalized(QString::NormalizationForm_D)).toUpper();
}

// Each Latin-1 character folded on its own, as text and as UTF-8: a text
// made of them folds character by character, without decomposing the whole
// (none of them combines with its neighbours, and upper-casing maps one
// character at a time). A search folds every row's text this way.
struct Latin1
{
    std::array<QString, 256> text;
    std::array<QByteArray, 256> utf8;
    Latin1()
    {
        for (int c = 0; c < 256; ++c) {
            text[c] = foldedInFull(QString(QChar(char16_t(c))));
            utf8[c] = text[c].toUtf8();
            Q_ASSERT(utf8[c].size() <= (c < 0x80 ? 1 : 2));
        }
    }
};

const Latin1 &latin1()
{
    static const Latin1 table;
    return table;
}

}  // namespace

QString Fold(QStringView text)
{
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        QString r = text.toString();
        for (QChar &c : r)
            if (c >= u'a' && c <= u'z')
                c = QChar(c.unicode() - 32);
        return r;
    }
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x100; })) {
        const Latin1 &t = latin1();
        QString r;
        r.reserve(text.size());
        for (const QChar c : text)
            r.append(t.text[c.unicode()]);
        return r;
    }
    return foldedInFull(text.toString());
}

void FoldUtf8(QByteArrayView text, QByteArray &out)
{
    const Latin1 &t = latin1();
    // a Latin-1 character takes no more bytes folded than it did
    out.resize(text.size());
    char *to = out.data();
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            *to++ = char(b >= 'a' && b <= 'z' ? b - 32 : b);
            ++p;
        } else if ((b == 0xC2 || b == 0xC3) && p + 1 < end && (p[1] & 0xC0) == 0x80) {
            const QByteArray &folded = t.utf8[((b & 0x1F) << 6) | (p[1] & 0x3F)];
            to = std::copy(folded.cbegin(), folded.cend(), to);
            p += 2;
        } else {
            // beyond Latin-1 (or not UTF-8): the text is folded whole
            out = Fold(QString::fromUtf8(text)).toUtf8();
            return;
        }
    }
    out.truncate(to - out.data());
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
