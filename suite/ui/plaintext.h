#pragma once

#include <QLabel>
#include <QString>

// Texts from outside (the database, the host's arguments, the server, error
// messages) are shown as written. Left to itself, Qt guesses from the text
// whether it is HTML, and would draw, or fetch, whatever markup asks for.

// A tooltip showing the text literally, line breaks kept, cut at max
// characters: tooltips are always guessed, so the text goes escaped inside
// a paragraph of its own.
QString PlainToolTip(const QString &text, qsizetype max = 2000);

// A label whose text is plain and never wider than the label: each line is
// cut to what fits, with an ellipsis, and the whole text is the tooltip. A
// long text costs no more than one screen line to lay out, however long.
class PlainElidedLabel : public QLabel
{
public:
    explicit PlainElidedLabel(QWidget *parent = nullptr);

    void SetFullText(const QString &text);
    QString FullText() const { return m_full; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    QString m_full;
};
