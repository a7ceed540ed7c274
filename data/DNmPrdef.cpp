#include "DNmPrdef.h"

#include "db/sclientdataset.h"

TDtmNmPrdef::TDtmNmPrdef(QObject *owner)
    : QObject(owner), m_qryNmPrdef(new SClientDataSet(QStringLiteral("QryNmPrdef"), this))
{
    setObjectName(QStringLiteral("DtmNmPrdef"));
    // The header list as the window's base opens it; its fields and rules
    // are still to come.
    m_qryNmPrdef->SetProviderName(QStringLiteral("DtsPNmPrdef"));
    m_qryNmPrdef->SetSQL({QStringLiteral("select * from nm_prdef")});
    m_qryNmPrdef->SetSMainTable(QStringLiteral("NM_PRDEF"));
    m_qryNmPrdef->SetSAuditFields(true);
    m_qryNmPrdef->SetFiltered(true);
}

TDtmNmPrdef::~TDtmNmPrdef() = default;

void TDtmNmPrdef::SetRemoteServer(SDCOMConnection *connection)
{
    for (SClientDataSet *ds : findChildren<SClientDataSet *>(Qt::FindDirectChildrenOnly))
        ds->SetRemoteServer(connection);
}
