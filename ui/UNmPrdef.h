#pragma once

#include "DNmPrdef.h"
#include "forms/tfrmformamaestro.h"

#include <QPointer>

class QLabel;

// The maintenance window of the definitive projections, built on the
// suite's master window over the data module's header list.
class TFrmNmPrdef : public TfrmFormaMaestro, public IDtmNmPrdefHost
{
    Q_OBJECT

public:
    explicit TFrmNmPrdef(TDtmNmPrdef *dataModule, QWidget *parent = nullptr);
    ~TFrmNmPrdef() override;

    void FormCreate(QObject *sender) override;

    // The signed-in user, for the data module's audit stamps.
    QString CodiUsua() const override;
    void SetLblNroRegistros(const QString &caption) override;
    void SetLblRegPA(const QString &caption) override;

private:
    QPointer<TDtmNmPrdef> m_dtm;
    QLabel *m_lblNroRegistros;
    QLabel *m_lblRegPA;
};
