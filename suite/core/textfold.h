#pragma once

#include <QString>

// Texts as a search compares them without regard to letter case or accents:
// "Muñoz", "MUNOZ" and "munoz" fold to the same text.
namespace TextFold {

// Decomposed (NFD), combining marks dropped, upper-cased.
QString Fold(QStringView text);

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
