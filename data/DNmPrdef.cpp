/*
 * Sets up the data module and holds helpers that its dataset rules share. The constructor declares
 * the datasets and fields, binds the rules to their events and then creates the report. After that
 * the rules run from those events, while the window passes in the server connection and itself as
 * host. The company comes from the application's tag, the user from that host.
 */
#include "DNmPrdef.h"

#include "DNmPrdefReport.h"

#include "db/sclientdataset.h"
#include "db/sfield.h"
#include "session/application.h"

#include <QDateTime>

#include <functional>

using namespace Qt::StringLiterals;

TDtmNmPrdef::TDtmNmPrdef(QObject *owner) : QObject(owner)
{
    setObjectName(u"DtmNmPrdef"_s);
    DeclareDataSets();
    // Must follow DeclareDataSets(): the handlers are set through dataset and field pointers that
    // are null until then.
    AttachRules();
    m_frxEstandar = new TfrxEstandar(this);
}

TDtmNmPrdef::~TDtmNmPrdef() = default;

// QryNmPrdefAfterScroll is left to the window's company change.
void TDtmNmPrdef::AttachRules()
{
    // Each binding holds a plain this, so the handlers must not outlive the module.
    QryNmPrdef()->OnNewRecord = std::bind_front(&TDtmNmPrdef::QryNmPrdefNewRecord, this);
    QryNmPrdef()->AfterEdit = std::bind_front(&TDtmNmPrdef::QryNmPrdefAfterEdit, this);
    QryNmPrdef()->OnCalcFields = std::bind_front(&TDtmNmPrdef::QryNmPrdefCalcFields, this);
    QryNmPrdefCOD_EMPL->OnValidate = std::bind_front(&TDtmNmPrdef::QryNmPrdefCOD_EMPLValidate, this);

    QryNmPrnov()->OnNewRecord = std::bind_front(&TDtmNmPrdef::QryNmPrnovNewRecord, this);
    QryNmPrnov()->AfterEdit = std::bind_front(&TDtmNmPrdef::QryNmPrnovAfterEdit, this);
    QryNmPrnov()->OnCalcFields = std::bind_front(&TDtmNmPrdef::QryNmPrnovCalcFields, this);
    QryNmPrnov()->AfterPost = std::bind_front(&TDtmNmPrdef::QryNmPrnovAfterPost, this);
    QryNmPrnov()->AfterApplyUpdates = std::bind_front(&TDtmNmPrdef::QryNmPrnovAfterApplyUpdates, this);

    QryNmPrpan()->OnNewRecord = std::bind_front(&TDtmNmPrdef::QryNmPrpanNewRecord, this);
    QryNmPrpan()->OnCalcFields = std::bind_front(&TDtmNmPrdef::QryNmPrpanCalcFields, this);
    QryNmPrpan()->AfterPost = std::bind_front(&TDtmNmPrdef::QryNmPrpanAfterPost, this);
}

void TDtmNmPrdef::SetRemoteServer(SDCOMConnection *connection)
{
    // The datasets are direct children, so one added to DeclareDataSets() is picked up without a
    // list to extend.
    for (SClientDataSet *ds : findChildren<SClientDataSet *>(Qt::FindDirectChildrenOnly))
        ds->SetRemoteServer(connection);
}

qint32 TDtmNmPrdef::Empresa()
{
    return Application::Tag();
}

QString TDtmNmPrdef::CodiUsua() const
{
    // Empty until SetHost() has run, so an audit stamp made earlier carries no user.
    return m_host ? m_host->CodiUsua() : QString();
}

void TDtmNmPrdef::SellarAuditoria(SField *usuario, SField *hora, SField *estado, const QString &operacion)
{
    usuario->SetAsString(CodiUsua());
    hora->SetAsDateTime(QDateTime::currentDateTime());
    estado->SetAsString(operacion);
}

QVariantList TDtmNmPrdef::DetailKey() const
{
    // Same order as the parameters of QryNmPrnov, QryNmPrpan and QryNmNoved.
    return {Empresa(), QryNmPrdefCOD_EMPL->AsFloat(), QryNmPrdefNRO_CONT->AsString()};
}

QString TDtmNmPrdef::NroRegistros(SClientDataSet *dataSet)
{
    // A list whose re-query failed before it opened holds no rows.
    return u"Nro. Registros: "_s + QString::number(dataSet->Active() ? dataSet->RecordCount() : 0);
}

void TDtmNmPrdef::SetLblNroRegistros(const QString &caption)
{
    if (m_host)
        m_host->SetLblNroRegistros(caption);
}

void TDtmNmPrdef::SetLblRegPA(const QString &caption)
{
    if (m_host)
        m_host->SetLblRegPA(caption);
}
