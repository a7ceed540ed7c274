#pragma once

#include <QDialog>

// The value-list dialog: the modal list from which a lookup picks a row.
class TCaptura : public QDialog
{
    Q_OBJECT

public:
    explicit TCaptura(QWidget *parent = nullptr);
    ~TCaptura() override;
};
