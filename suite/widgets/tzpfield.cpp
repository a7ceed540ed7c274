#include "tzpfield.h"

#include "db/sclientdataset.h"

#include <QIcon>
#include <QStyle>

TZPField::TZPField(QWidget *parent) : QToolButton(parent)
{
    setIcon(QIcon::fromTheme(QStringLiteral("edit-find"), style()->standardIcon(QStyle::SP_FileDialogContentsView)));
    setAutoRaise(true);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(QStringLiteral("Lupa"));
    setAccessibleName(QStringLiteral("Lista de valores"));
}

TZPField::~TZPField() = default;
