/*
 * Builds the window's export lists, each a title, its columns and a source of rows. The
 * constructor lays out three datasets after the data module's, with queries that join in the
 * names; a company list first has prepare() hand them the header list's present condition and
 * connection, then streams from one of them. The current header's lists skip all that and wrap the
 * data module's own datasets. The company datasets are shared state: each new company list sets
 * the condition on all three again.
 */
#include "nmprdefexportlists.h"

#include "DNmPrdef.h"

#include "core/exceptions.h"
#include "db/sclientdataset.h"

using namespace Qt::StringLiterals;

namespace {

// The header's columns, under the names the detail lists give them.
const QString kHeaderPrefix = u"H_"_s;
// The header columns a condition may name in the detail lists. One missing here has no H_ alias in
// their queries, so a condition on it would name a column they do not select.
const QStringList kHeaderColumns = {u"ACT_USUA"_s, u"ACT_HORA"_s, u"ACT_ESTA"_s, u"COD_EMPR"_s, u"COD_EMPL"_s,
                                    u"NRO_CONT"_s, u"COD_MDEJ"_s, u"FEC_DEJA"_s, u"CAS_CONT"_s, u"ADJ_GUID"_s};

// Gives "H.COD_EMPR AS H_COD_EMPR" and so on, for the SELECT of a detail query. The alias keeps
// the header's COD_EMPR apart from the detail's own, which comes in with N.* or P.*.
QString headerColumnsAs()
{
    QStringList parts;
    for (const QString &c : kHeaderColumns)
        parts.append(u"H."_s + c + u" AS "_s + kHeaderPrefix + c);
    return parts.join(u", "_s);
}

}  // namespace

// Walks the expression tree and renames its Column nodes alone, so COD_EMPR becomes H_COD_EMPR
// while the other nodes keep their text. It works on a copy: the header list's own condition stays
// as it was. Blanks around a name are trimmed, or they would end up between prefix and name.
SExpr PrefixColumns(const SExpr &condition, const QString &prefix)
{
    SExpr e = condition;
    if (e.kind == SExpr::Column)
        e.text = prefix + e.text.trimmed();
    for (SExpr &a : e.args)
        a = PrefixColumns(a, prefix);
    return e;
}

TNmPrdefExportLists::TNmPrdefExportLists(TDtmNmPrdef *dtm, QObject *parent) : QObject(parent), m_dtm(dtm)
{
    setObjectName(u"NmPrdefExportLists"_s);
    m_headers = likeDataSet(u"ExpNmPrdef"_s, dtm->QryNmPrdef(),
                            {u"SELECT H.*, E.NOM_EMPL AS DTFNMBEMPLEADO, E.APE_EMPL AS DTFAPEEMPLEADO,"_s,
                             u"E.COD_INTE AS DTFCODINTE, M.NOM_MDEJ AS DTFNOMDEJA"_s, u"FROM NM_PRDEF H"_s,
                             u"LEFT JOIN BI_EMPLE E ON E.COD_EMPR = H.COD_EMPR AND E.COD_EMPL = H.COD_EMPL"_s,
                             u"LEFT JOIN NM_MDEJA M ON M.COD_EMPR = H.COD_EMPR AND M.COD_MDEJ = H.COD_MDEJ"_s,
                             u"ORDER BY H.COD_EMPL, H.NRO_CONT"_s});
    // The inner join to the header limits the rows to those of a projection and supplies the H_
    // columns; the outer joins keep a novelty whose concept or third party is not found.
    m_novelties = likeDataSet(
        u"ExpNmPrnov"_s, dtm->QryNmPrnov(),
        {u"SELECT N.*, C.NOM_CONC AS DTFNMBCONC,"_s,
         u"TRIM(T.NOM_TERC) || ' ' || TRIM(T.APE_TERC) AS DTFNMBTERC, "_s + headerColumnsAs(), u"FROM NM_PRNOV N"_s,
         u"JOIN NM_PRDEF H ON H.COD_EMPR = N.COD_EMPR AND H.COD_EMPL = N.COD_EMPL AND H.NRO_CONT = N.NRO_CONT"_s,
         u"LEFT JOIN NM_CONCE C ON C.COD_EMPR = N.COD_EMPR AND C.COD_CONC = N.COD_CONC"_s,
         u"LEFT JOIN GN_TERCE T ON T.COD_EMPR = N.COD_EMPR AND T.COD_TERC = N.COD_TERC"_s,
         u"ORDER BY N.COD_EMPL, N.NRO_CONT, N.COD_CONC, N.SEC_CONC"_s});
    m_periods = likeDataSet(
        u"ExpNmPrpan"_s, dtm->QryNmPrpan(),
        {u"SELECT P.*, C.NOM_CONC AS DTFNMBCONCE, "_s + headerColumnsAs(), u"FROM NM_PRPAN P"_s,
         u"JOIN NM_PRDEF H ON H.COD_EMPR = P.COD_EMPR AND H.COD_EMPL = P.COD_EMPL AND H.NRO_CONT = P.NRO_CONT"_s,
         u"LEFT JOIN NM_CONCE C ON C.COD_EMPR = P.COD_EMPR AND C.COD_CONC = P.COD_CONC"_s,
         u"ORDER BY P.COD_EMPL, P.NRO_CONT, P.SEC_EMPL, P.PER_DISF, P.FEC_CAU1"_s});
}

// Every field of the model, as data: the query gives the calculated ones too.
SClientDataSet *TNmPrdefExportLists::likeDataSet(const QString &name, const SClientDataSet *model,
                                                 const QStringList &sql)
{
    auto *ds = new SClientDataSet(name, this);
    ds->SetProviderName(model->ProviderName());
    ds->SetSQL(sql);
    // Only the model's fields are added, so the H_ aliases of the detail queries get no field
    // here: they serve the conditions.
    for (const SField *f : model->Fields()) {
        const SFieldDef def{f->FieldName(),    f->DataType(), f->Size(),    false,
                            f->DisplayLabel(), fkData,        f->Visible(), f->InKey()};
        ds->AddField(name + f->FieldName(), def)->SetCurrency(f->Currency());
    }
    return ds;
}

// Run for each company list rather than once, so a header list reopened under another condition is
// followed. The header query selects H.* under the plain names and takes the condition as it is;
// the detail queries need it with the prefix.
void TNmPrdefExportLists::prepare()
{
    const SClientDataSet *list = m_dtm->QryNmPrdef();
    SDCOMConnection *connection = list->RemoteServer();
    const SExpr &condition = list->ProviderCondition();
    m_headers->SetProviderCondition(condition);
    m_novelties->SetProviderCondition(PrefixColumns(condition, kHeaderPrefix));
    m_periods->SetProviderCondition(PrefixColumns(condition, kHeaderPrefix));
    for (SClientDataSet *ds : {m_headers, m_novelties, m_periods})
        ds->SetRemoteServer(connection);
}

// Columns come out in the order asked for, looked up by field name.
QList<ExportColumn> TNmPrdefExportLists::columnsOf(const SClientDataSet *dataSet, const QList<Column> &columns)
{
    QList<ExportColumn> out;
    for (const Column &c : columns)
        out.append(ExportColumn::of(dataSet->FieldByName(c.first), c.second));
    return out;
}

// The stream is given m_headers itself, so two header lists in use at once would read through the
// same dataset.
ExportList TNmPrdefExportLists::CompanyHeaders(const QList<Column> &columns)
{
    prepare();
    return {u"Proyecciones"_s, columnsOf(m_headers, columns), std::make_unique<DataSetStream>(m_headers)};
}

ExportList TNmPrdefExportLists::CompanyNovelties(const QList<Column> &columns)
{
    prepare();
    return {u"Novedades"_s, columnsOf(m_novelties, columns), std::make_unique<DataSetStream>(m_novelties)};
}

ExportList TNmPrdefExportLists::CompanyPeriods(const QList<Column> &columns)
{
    prepare();
    return {u"Prima Antiguedad"_s, columnsOf(m_periods, columns), std::make_unique<DataSetStream>(m_periods)};
}

// Needs no prepare(): the rows come from the dataset the window already has open on its current
// header.
ExportList TNmPrdefExportLists::CurrentNovelties(const QList<Column> &columns)
{
    SClientDataSet *ds = m_dtm->QryNmPrnov();
    return {u"Novedades"_s, columnsOf(ds, columns), std::make_unique<DataSetRows>(ds)};
}

ExportList TNmPrdefExportLists::CurrentPeriods(const QList<Column> &columns)
{
    SClientDataSet *ds = m_dtm->QryNmPrpan();
    return {u"Prima Antiguedad"_s, columnsOf(ds, columns), std::make_unique<DataSetRows>(ds)};
}
