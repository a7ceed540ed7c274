#pragma once

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

// What poppler's command-line tools read out of a PDF.
namespace PdfText {

bool available();  // pdftotext, pdfinfo and pdfimages are installed

// The text of each page, laid out as on the page.
QStringList pages(const QString &pdf);

struct Word
{
    int page = 0;  // from 0
    QString text;
    QRectF mm;  // from the page's top-left corner
};
QList<Word> words(const QString &pdf);
// The words that read exactly text, in page order.
QList<Word> find(const QList<Word> &words, const QString &text);

// pdfinfo's "Key: value" lines.
QString info(const QString &pdf, const QString &key);
// The number of distinct image objects the pages show.
int imageObjects(const QString &pdf);

}  // namespace PdfText
