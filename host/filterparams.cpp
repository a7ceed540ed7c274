#include "filterparams.h"

#include "core/sysutils.h"

namespace {

bool isWhite(QChar c)
{
    return c.unicode() <= 0x20;
}

}  // namespace

QStringList SplitFilterParams(const QString &text)
{
    using SysUtils::Trim;

    // The text is consumed from pos onwards. Its end never moves: trailing
    // white space is trimmed away once and for all.
    qsizetype end = text.size();
    while (end > 0 && isWhite(text[end - 1]))
        --end;
    const qsizetype lastChar = end - 1;

    QStringList params;
    qsizetype pos = 0;
    const auto skipWhite = [&] {
        while (pos < end && isWhite(text[pos]))
            ++pos;
    };

    // Only the first parameter starts untrimmed: a leading blank ends an
    // empty one at once, while a leading tab is gathered and trimmed away.
    while (pos < end) {
        for (qsizetype i = pos;; ++i) {
            const QChar c = text[i];
            if (c == u' ') {
                params.append(Trim(text.mid(pos, i - pos)));
                pos = i;
                break;
            }
            if (c == u'"') {
                // A quote after other characters ends what was gathered so
                // far, then opens a quoted parameter of its own.
                const QString gathered = Trim(text.mid(pos, i - pos));
                if (!gathered.isEmpty())
                    params.append(gathered);
                pos = i + 1;
                const qsizetype close = text.indexOf(u'"', pos);
                if (close < 0) {
                    // Unclosed: an empty parameter; the rest is split as plain ones.
                    params.append(QString());
                } else {
                    params.append(Trim(text.mid(pos, close - pos)));
                    pos = close + 1;
                }
                break;
            }
            if (i >= lastChar) {
                params.append(Trim(text.mid(pos, i + 1 - pos)));
                pos = i + 1;
                break;
            }
        }
        skipWhite();
    }
    return params;
}

QString LastAndClause(const QStringList &params)
{
    QString clause;
    for (const QString &p : params) {
        if (SysUtils::UpperCase(p.left(3)) == u"AND")
            clause = p;
    }
    return clause;
}
