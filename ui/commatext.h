#pragma once

#include <QStringList>

namespace CommaText {

// Splits comma-separated text into its items. Items end only at commas;
// an item that begins with a double quote runs to the closing quote,
// commas and blanks included, and "" inside it stands for one quote.
// Blanks at the ends of an unquoted item are dropped, those inside it
// kept: unlike the toolchain's comma text, a blank never ends an item, so
// "C:\Program Files\x.exe" stays one entry. Empty text gives no items.
QStringList Split(const QString &text);

}  // namespace CommaText
