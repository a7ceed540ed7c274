#include "UNmPrdef.h"

#include "db/sdatasource.h"
#include "session/globals.h"

#include <QLabel>

namespace {

QLabel *counterLabel(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(QStringLiteral("Nro. Registros:"), parent);
    label->setObjectName(name);
    return label;
}

}  // namespace

TFrmNmPrdef::TFrmNmPrdef(TDtmNmPrdef *dataModule, QWidget *parent)
    : TfrmFormaMaestro(parent),
      m_dtm(dataModule),
      m_lblNroRegistros(counterLabel(QStringLiteral("LblNroRegistros"), this)),
      m_lblRegPA(counterLabel(QStringLiteral("lblRegPA"), this))
{
    setObjectName(QStringLiteral("FrmNmPrdef"));
    m_dtm->SetHost(this);
}

TFrmNmPrdef::~TFrmNmPrdef()
{
    if (m_dtm && m_dtm->Host() == this)
        m_dtm->SetHost(nullptr);
}

void TFrmNmPrdef::FormCreate(QObject *sender)
{
    m_dtm->SetRemoteServer(DCOMCnction());
    dtsFrm()->SetDataSet(m_dtm->QryNmPrdef());
    TfrmFormaMaestro::FormCreate(sender);
}

QString TFrmNmPrdef::CodiUsua() const
{
    return gStCodiUsua;
}

void TFrmNmPrdef::SetLblNroRegistros(const QString &caption)
{
    m_lblNroRegistros->setText(caption);
}

void TFrmNmPrdef::SetLblRegPA(const QString &caption)
{
    m_lblRegPA->setText(caption);
}
