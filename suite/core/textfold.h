#pragma once

#include <QByteArrayView>
#include <QString>

// Texts as a search compares them without regard to letter case or accents:
// "Muñoz", "MUNOZ" and "munoz" fold to the same text.
namespace TextFold {

// Decomposed (NFD), combining marks dropped, upper-cased.
QString Fold(QStringView text);
// Fold over UTF-8, into out (whose buffer is reused): what an engine's
// function folds for every row of a search.
void FoldUtf8(QByteArrayView text, QByteArray &out);

// The accented letters of Latin-1, the western European ones, with the
// letter Fold leaves of each at the same position of the two texts, for an
// engine that folds in SQL with translate(text, from, to) and then
// upper-cases. Derived from Fold's own decomposition, so both foldings agree
// on these letters; longer tables make every translate() slower.
struct Table
{
    QString from;
    QString to;
};
const Table &AccentTable();

}  // namespace TextFold
