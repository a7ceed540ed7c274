// The ten datasets of the data module: provider, main table, command text,
// parameters and every field in order. The command texts are sent to the
// providers as they stand, blanks included.
#include "DNmPrdefDecl.h"

using namespace DNmPrdefDecl;
using T = TDtmNmPrdef;

namespace {

// Settings of one dataset as a whole, apart from its text, parameters and fields. The views own no
// characters; that is enough because each instance is a temporary built from literals, and
// declare() turns the views into strings before it returns.
struct DataSetDecl
{
    // Also the prefix of each field's object name: QryNmPrdef and COD_EMPL give
    // QryNmPrdefCOD_EMPL.
    QStringView name;
    // Only text to the compiler: a misspelt provider still builds.
    QStringView provider;
    QStringView mainTable;  // empty: read only
    // Independent of mainTable: QryGnEmpre has it on without a table, QryNmPrpan names a table and
    // leaves it off.
    bool auditFields;
};

// Builds one dataset from its declaration: settings first, then command text, parameters and
// fields. It makes no call to open the dataset; rows are a later matter, once SetRemoteServer()
// has supplied a connection and the parameters have values. The result belongs to dtm, so the
// caller keeps a plain pointer and does not delete it.
SClientDataSet *declare(TDtmNmPrdef &dtm, const DataSetDecl &d, std::initializer_list<QStringView> sql,
                        std::initializer_list<ParamDecl> params, std::initializer_list<FieldDecl> fields)
{
    // Being a direct child of dtm is what lets SetRemoteServer() find the dataset; under another
    // parent it would be passed over there.
    auto *ds = new SClientDataSet(d.name.toString(), &dtm);
    ds->SetProviderName(d.provider.toString());
    ds->SetSMainTable(d.mainTable.toString());
    ds->SetSAuditFields(d.auditFields);
    ds->SetCompany(0);
    // Each piece stays a line of its own. QryBiEmple depends on that: one piece ends in AND and
    // the next starts with COD_EMPL, with no blank on either side, so gluing them together would
    // give ANDCOD_EMPL. An empty list, as for QryGnEmpre, leaves the text without lines.
    QStringList lines;
    for (QStringView line : sql)
        lines.append(line.toString());
    ds->SetSQL(lines);
    // Added in declaration order, which for the three detail queries is company, employee,
    // contract, as in DetailKey(). Names are written without the colon and have to match the
    // placeholders in the text; renaming one side alone leaves a placeholder without its
    // parameter.
    for (const ParamDecl &p : params)
        ds->Params()->Add(p.name.toString(), p.type);
    for (const FieldDecl &f : fields) {
        // Positional, so the order has to follow SFieldDef. Req | Key gives required, fkData,
        // shown and key; Calc | Hidden, used by DtfCodInte, gives not required, fkCalculated, not
        // shown and not key. Hidden is passed on inverted, so a field that does not mention it is
        // visible.
        const SFieldDef def{f.name.toString(),
                            f.type,
                            f.size,
                            (f.flags & Req) != 0,
                            f.label.toString(),
                            (f.flags & Calc) ? fkCalculated : fkData,
                            (f.flags & Hidden) == 0,
                            (f.flags & Key) != 0};
        // The member pointer says which SField pointer of the module receives the new field.
        // Nothing ties it to the name beside it: a row copied with its old member still compiles,
        // overwrites that earlier pointer and leaves the intended one null. The parentheses in the
        // next line are needed because -> binds tighter than .*, and SetCurrency() also runs for
        // fields without Amount, with false.
        dtm.*f.member = ds->AddField(d.name.toString() + f.name.toString(), def, &dtm);
        (dtm.*f.member)->SetCurrency((f.flags & Amount) != 0);
    }
    return ds;
}

}  // namespace

// Runs once, from the constructor, ahead of AttachRules(), which uses the pointers set here. Three
// datasets name a main table: the headers, the projected novelties and the seniority-bonus
// periods; the other seven are read only. In parameter names PSM goes with ftSmallint, PFL with
// ftFloat and PST with ftString. A new field needs a member in the class and a row here, and a
// stored one also its name in the text where the query lists its columns.
void TDtmNmPrdef::DeclareDataSets()
{
    // The text has no WHERE clause and so no parameters. The four Dtf fields are calculated, not
    // columns of the table; QryNmPrdefCalcFields is attached to the event that fills them.
    // COD_EMPL and NRO_CONT of the current row go into DetailKey(), so their types have to stay in
    // step with the detail queries' parameters. FEC_DEJA is the only stored column not marked as
    // required.
    m_qryNmPrdef = declare(
        *this, {u"QryNmPrdef", u"DtsPNmPrdef", u"NM_PRDEF", true}, {u"select * from nm_prdef"}, {},
        {
            {&T::QryNmPrdefACT_USUA, u"ACT_USUA", ftString, 8, Req, u"Usuario"},
            {&T::QryNmPrdefACT_HORA, u"ACT_HORA", ftDateTime, 0, Req, u"Fecha"},
            {&T::QryNmPrdefACT_ESTA, u"ACT_ESTA", ftString, 1, Req, u"Operación"},
            {&T::QryNmPrdefCOD_EMPR, u"COD_EMPR", ftSmallint, 0, Req, u"Código Empresa"},
            {&T::QryNmPrdefCOD_EMPL, u"COD_EMPL", ftFloat, 0, Req, u"Identificación"},
            {&T::QryNmPrdefNRO_CONT, u"NRO_CONT", ftFixedChar, 12, Req, u"Número Contrato"},
            {&T::QryNmPrdefDtfNmbEmpleado, u"DtfNmbEmpleado", ftString, 50, Calc, u"Nombre"},
            {&T::QryNmPrdefDtfApeEmpleado, u"DtfApeEmpleado", ftString, 50, Calc, u"Apellido"},
            {&T::QryNmPrdefDtfCodInte, u"DtfCodInte", ftString, 20, Calc | Hidden, u"Código Interno"},
            {&T::QryNmPrdefCOD_MDEJ, u"COD_MDEJ", ftFixedChar, 5, Req, u"Código Dejación"},
            {&T::QryNmPrdefDtfNomDeja, u"DtfNomDeja", ftString, 40, Calc, u"Motivo Dejación"},
            {&T::QryNmPrdefFEC_DEJA, u"FEC_DEJA", ftDateTime, 0, Opt, u"Fecha Dejación"},
        });
    // The list shows the current company's headers through the framework's
    // company handling, not through its own text.
    m_qryNmPrdef->SetFiltered(true);
    // A company may hold a hundred thousand headers: a packet is the screenful
    // a maximized window shows, so opening the list costs what is seen.
    m_qryNmPrdef->SetPacketRecords(50);

    // The provider runs a query of its own for the company's record.
    m_qryGnEmpre = declare(*this, {u"QryGnEmpre", u"DtsPGnEmpre", {}, true}, {}, {{u"P_COD_EMPR", ftSmallint}},
                           {
                               {&T::QryGnEmpreNOM_EMPR, u"NOM_EMPR", ftFixedChar, 80, Req, {}},
                               {&T::QryGnEmpreNIT_EMPR, u"NIT_EMPR", ftFloat, 0, Req, {}},
                               {&T::QryGnEmpreBMP_REPO, u"BMP_REPO", ftBlob, 0, Opt, {}},
                               {&T::QryGnEmprePAI_EMPR, u"PAI_EMPR", ftSmallint, 0, Opt, {}},
                           });

    // The company and employee codes are not selected, so a row does not tell whose name it holds:
    // after a change of employee the query has to run again before its fields are read.
    m_qryBiEmple = declare(*this, {u"QryBiEmple", u"DtsPBiEmple", {}, false},
                           {u"SELECT NOM_EMPL, APE_EMPL,COD_INTE ", u"FROM BI_EMPLE",
                            u"WHERE COD_EMPR= :PSMCOD_EMPR AND", u"COD_EMPL= :PFLCOD_EMPL"},
                           {{u"PSMCOD_EMPR", ftSmallint}, {u"PFLCOD_EMPL", ftFloat}},
                           {
                               {&T::QryBiEmpleNOM_EMPL, u"NOM_EMPL", ftString, 40, Opt, {}},
                               {&T::QryBiEmpleAPE_EMPL, u"APE_EMPL", ftString, 40, Opt, {}},
                               {&T::QryBiEmpleCOD_INTE, u"COD_INTE", ftString, 20, Opt, u"Código Interno"},
                           });

    // Here the code comes back with the name, so a reader can tell which row is loaded. COD_MDEJ
    // is 5 wide as in the headers, and NOM_MDEJ is 40 wide like the calculated DtfNomDeja; widen
    // each pair together.
    m_qryNmMdeja = declare(*this, {u"QryNmMdeja", u"DtsPNmMdeja", {}, false},
                           {u"SELECT COD_MDEJ,NOM_MDEJ ", u"FROM NM_MDEJA", u"WHERE COD_EMPR= :PSMCOD_EMPR",
                            u"AND COD_MDEJ= :PSTCOD_MDEJ"},
                           {{u"PSMCOD_EMPR", ftSmallint}, {u"PSTCOD_MDEJ", ftString}},
                           {
                               {&T::QryNmMdejaCOD_MDEJ, u"COD_MDEJ", ftFixedChar, 5, Req, {}},
                               {&T::QryNmMdejaNOM_MDEJ, u"NOM_MDEJ", ftFixedChar, 40, Opt, {}},
                           });

    // Looks up contracts by employee, not by number, so several rows may come back. The last
    // condition drops those marked 'I' and, by SQL's rules for null, also those whose IND_ACTI is
    // null, since that comparison is not true.
    m_qryNmContr = declare(*this, {u"QryNmContr", u"DtsPNmContr", {}, false},
                           {u"SELECT NRO_CONT, COD_EMPL ", u"FROM NM_CONTR", u"WHERE COD_EMPR= :PSMCOD_EMPR",
                            u"AND COD_EMPL= :PFLCOD_EMPL", u"AND IND_ACTI <> 'I'"},
                           {{u"PSMCOD_EMPR", ftSmallint}, {u"PFLCOD_EMPL", ftFloat}},
                           {
                               {&T::QryNmContrNRO_CONT, u"NRO_CONT", ftFixedChar, 12, Req, {}},
                               {&T::QryNmContrCOD_EMPL, u"COD_EMPL", ftFloat, 0, Req, {}},
                           });

    // Rows of one header share company, employee and contract, so within it COD_CONC and SEC_CONC
    // tell the rows apart: the same concept entered twice needs two different SEC_CONC values.
    // Amount marks the three money columns; CAN_NOVE is a float too but a quantity, so it goes
    // without. The two Dtf names are calculated by the rule attached to OnCalcFields.
    m_qryNmPrnov = declare(*this, {u"QryNmPrnov", u"DtsPNmPrnov", u"NM_PRNOV", true},
                           {u"SELECT * FROM NM_PRNOV", u"WHERE COD_EMPR= :PSMCODEMPR", u"AND COD_EMPL= :PFLCODEMPL",
                            u"AND NRO_CONT= :PSTNROCONT"},
                           {{u"PSMCODEMPR", ftSmallint}, {u"PFLCODEMPL", ftFloat}, {u"PSTNROCONT", ftString}},
                           {
                               {&T::QryNmPrnovCOD_EMPR, u"COD_EMPR", ftSmallint, 0, Req | Key, u"Empresa"},
                               {&T::QryNmPrnovRMT_NOVE, u"RMT_NOVE", ftInteger, 0, Req, u"Rmt"},
                               {&T::QryNmPrnovCOD_EMPL, u"COD_EMPL", ftFloat, 0, Req | Key, u"Identificación"},
                               {&T::QryNmPrnovNRO_CONT, u"NRO_CONT", ftFixedChar, 12, Req | Key, u"Nro. Contrato"},
                               {&T::QryNmPrnovCOD_CONC, u"COD_CONC", ftSmallint, 0, Req | Key, u"Código Concepto"},
                               {&T::QryNmPrnovSEC_CONC, u"SEC_CONC", ftInteger, 0, Req | Key, u"Sec. Concepto"},
                               {&T::QryNmPrnovFEC_PAGO, u"FEC_PAGO", ftDateTime, 0, Req, u"Fecha de Pago"},
                               {&T::QryNmPrnovFEC_REAL, u"FEC_REAL", ftDateTime, 0, Opt, u"Fecha Real"},
                               {&T::QryNmPrnovTIP_NOVE, u"TIP_NOVE", ftFixedChar, 1, Req, u"Tipo Novedad"},
                               {&T::QryNmPrnovCAN_NOVE, u"CAN_NOVE", ftFloat, 0, Opt, u"Cantidad"},
                               {&T::QryNmPrnovVAL_CUOT, u"VAL_CUOT", ftFloat, 0, Amount, u"Valor"},
                               {&T::QryNmPrnovNUM_CUOT, u"NUM_CUOT", ftSmallint, 0, Opt, u"Nro. Cuotas"},
                               {&T::QryNmPrnovVAL_TOTA, u"VAL_TOTA", ftFloat, 0, Req | Amount, u"Valor Total"},
                               {&T::QryNmPrnovSAL_NOVE, u"SAL_NOVE", ftFloat, 0, Req | Amount, u"Saldo"},
                               {&T::QryNmPrnovCOD_TERC, u"COD_TERC", ftFloat, 0, Opt, u"Tercero"},
                               {&T::QryNmPrnovABR_APLI, u"ABR_APLI", ftFixedChar, 2, Opt, u"Abreviatura"},
                               {&T::QryNmPrnovSEC_APLI, u"SEC_APLI", ftInteger, 0, Opt, u"Secuencia"},
                               {&T::QryNmPrnovEST_NOVE, u"EST_NOVE", ftFixedChar, 1, Opt, u"Estado Novedad"},
                               {&T::QryNmPrnovACT_USUA, u"ACT_USUA", ftFixedChar, 8, Req, u"Usuario"},
                               {&T::QryNmPrnovACT_HORA, u"ACT_HORA", ftDateTime, 0, Req, u"Hora"},
                               {&T::QryNmPrnovACT_ESTA, u"ACT_ESTA", ftFixedChar, 1, Req, u"Estado"},
                               {&T::QryNmPrnovDtfNmbConc, u"DtfNmbConc", ftString, 50, Calc, u"Nombre Concepto"},
                               {&T::QryNmPrnovDtfNmbTerc, u"DtfNmbTerc", ftString, 50, Calc, u"Nombre Tercero"},
                           });

    // Both parameters take the type of the value bound.
    m_qryNmConce = declare(*this, {u"QryNmConce", u"DtsPNmConce", {}, false},
                           {u"SELECT COD_EMPR, COD_CONC, NOM_CONC, RES_SALD, CAP_COMO,",
                            u"             EXI_CCOS, EXI_TERC, VAL_MAXI, VAL_MINI", u"FROM NM_CONCE",
                            u"WHERE COD_EMPR = :P_COD_EMPR", u"     AND COD_CONC = :P_COD_CONC", u"ORDER BY NOM_CONC"},
                           {{u"P_COD_EMPR", ftUnknown}, {u"P_COD_CONC", ftUnknown}},
                           {
                               {&T::QryNmConceCOD_EMPR, u"COD_EMPR", ftSmallint, 0, Req, {}},
                               {&T::QryNmConceCOD_CONC, u"COD_CONC", ftSmallint, 0, Req, {}},
                               {&T::QryNmConceNOM_CONC, u"NOM_CONC", ftFixedChar, 40, Opt, {}},
                               {&T::QryNmConceRES_SALD, u"RES_SALD", ftFixedChar, 1, Opt, {}},
                               {&T::QryNmConceCAP_COMO, u"CAP_COMO", ftFixedChar, 1, Opt, {}},
                               {&T::QryNmConceEXI_CCOS, u"EXI_CCOS", ftFixedChar, 1, Opt, {}},
                               {&T::QryNmConceEXI_TERC, u"EXI_TERC", ftFixedChar, 1, Opt, {}},
                               {&T::QryNmConceVAL_MAXI, u"VAL_MAXI", ftFloat, 0, Opt, {}},
                               {&T::QryNmConceVAL_MINI, u"VAL_MINI", ftFloat, 0, Opt, {}},
                           });

    // The parameter is ftFloat like COD_TERC in QryNmPrnov. That column is optional there, so a
    // novelty may have no code to look up. First and last names arrive as separate fields.
    m_qryGnTerce = declare(*this, {u"QryGnTerce", u"DtsPGnTerce", {}, false},
                           {u"SELECT COD_TERC,NOM_TERC,APE_TERC ", u"FROM GN_TERCE", u"WHERE COD_EMPR= :PSMCODEMPR",
                            u"AND COD_TERC= :PFLCODTERC"},
                           {{u"PSMCODEMPR", ftSmallint}, {u"PFLCODTERC", ftFloat}},
                           {
                               {&T::QryGnTerceCOD_TERC, u"COD_TERC", ftFloat, 0, Req, {}},
                               {&T::QryGnTerceNOM_TERC, u"NOM_TERC", ftString, 100, Req, {}},
                               {&T::QryGnTerceAPE_TERC, u"APE_TERC", ftString, 100, Req, {}},
                           });

    // The 21 stored fields of QryNmPrnov appear here with the same names, types and sizes, so
    // values can be carried over field by field; CAS_CONT is the one extra and has no counterpart
    // there. Keep the two lists in step when either changes. The parameters match as well, so one
    // DetailKey() serves both.
    m_qryNmNoved = declare(*this, {u"QryNmNoved", u"DtsPNmNoved", {}, false},
                           {u"SELECT COD_EMPR,RMT_NOVE, COD_EMPL, NRO_CONT, COD_CONC, SEC_CONC, FEC_PAGO, ",
                            u"FEC_REAL, TIP_NOVE, CAN_NOVE, VAL_CUOT, NUM_CUOT, VAL_TOTA, SAL_NOVE, COD_TERC, ",
                            u"ABR_APLI, SEC_APLI, EST_NOVE,ACT_USUA,ACT_HORA, ACT_ESTA, CAS_CONT", u"FROM NM_NOVED",
                            u"WHERE COD_EMPR= :PSMCODEMPR", u"AND COD_EMPL= :PFLCODEMPL", u"AND NRO_CONT= :PSTNROCONT"},
                           {{u"PSMCODEMPR", ftSmallint}, {u"PFLCODEMPL", ftFloat}, {u"PSTNROCONT", ftString}},
                           {
                               {&T::QryNmNovedCOD_EMPR, u"COD_EMPR", ftSmallint, 0, Req, {}},
                               {&T::QryNmNovedRMT_NOVE, u"RMT_NOVE", ftInteger, 0, Req, {}},
                               {&T::QryNmNovedCOD_EMPL, u"COD_EMPL", ftFloat, 0, Req, {}},
                               {&T::QryNmNovedNRO_CONT, u"NRO_CONT", ftFixedChar, 12, Req, {}},
                               {&T::QryNmNovedCOD_CONC, u"COD_CONC", ftSmallint, 0, Req, {}},
                               {&T::QryNmNovedSEC_CONC, u"SEC_CONC", ftInteger, 0, Req, {}},
                               {&T::QryNmNovedFEC_PAGO, u"FEC_PAGO", ftDateTime, 0, Req, {}},
                               {&T::QryNmNovedFEC_REAL, u"FEC_REAL", ftDateTime, 0, Opt, {}},
                               {&T::QryNmNovedTIP_NOVE, u"TIP_NOVE", ftFixedChar, 1, Req, {}},
                               {&T::QryNmNovedCAN_NOVE, u"CAN_NOVE", ftFloat, 0, Opt, {}},
                               {&T::QryNmNovedVAL_CUOT, u"VAL_CUOT", ftFloat, 0, Opt, {}},
                               {&T::QryNmNovedNUM_CUOT, u"NUM_CUOT", ftSmallint, 0, Opt, {}},
                               {&T::QryNmNovedVAL_TOTA, u"VAL_TOTA", ftFloat, 0, Req, {}},
                               {&T::QryNmNovedSAL_NOVE, u"SAL_NOVE", ftFloat, 0, Req, {}},
                               {&T::QryNmNovedCOD_TERC, u"COD_TERC", ftFloat, 0, Opt, {}},
                               {&T::QryNmNovedABR_APLI, u"ABR_APLI", ftFixedChar, 2, Opt, {}},
                               {&T::QryNmNovedSEC_APLI, u"SEC_APLI", ftInteger, 0, Opt, {}},
                               {&T::QryNmNovedEST_NOVE, u"EST_NOVE", ftFixedChar, 1, Opt, {}},
                               {&T::QryNmNovedACT_USUA, u"ACT_USUA", ftFixedChar, 8, Req, {}},
                               {&T::QryNmNovedACT_HORA, u"ACT_HORA", ftDateTime, 0, Req, {}},
                               {&T::QryNmNovedACT_ESTA, u"ACT_ESTA", ftFixedChar, 1, Req, {}},
                               {&T::QryNmNovedCAS_CONT, u"CAS_CONT", ftInteger, 0, Opt, {}},
                           });

    // Seven fields form the key: company, employee, contract, SEC_EMPL, PER_DISF and both accrual
    // dates, so rows equal in the first five still differ if their dates do. COD_CONC is required
    // but not part of the key. The payment and enjoyment dates are optional, so a period can be
    // recorded before they are known. DtfNmbConce is calculated and not a column of the table.
    m_qryNmPrpan = declare(
        *this, {u"QryNmPrpan", u"DtsPNmPrpan", u"NM_PRPAN", false},
        {u"SELECT * FROM NM_PRPAN", u"WHERE COD_EMPR= :PSMCODEMPR", u"AND COD_EMPL= :PFLCODEMPL",
         u"AND NRO_CONT= :PSTNROCONT"},
        {{u"PSMCODEMPR", ftSmallint}, {u"PFLCODEMPL", ftFloat}, {u"PSTNROCONT", ftString}},
        {
            {&T::QryNmPrpanACT_USUA, u"ACT_USUA", ftString, 8, Req, {}},
            {&T::QryNmPrpanACT_HORA, u"ACT_HORA", ftDateTime, 0, Req, {}},
            {&T::QryNmPrpanACT_ESTA, u"ACT_ESTA", ftFixedChar, 1, Req, {}},
            {&T::QryNmPrpanCOD_EMPR, u"COD_EMPR", ftSmallint, 0, Req | Key, u"Empresa"},
            {&T::QryNmPrpanCOD_EMPL, u"COD_EMPL", ftFloat, 0, Req | Key, u"Identificación"},
            {&T::QryNmPrpanNRO_CONT, u"NRO_CONT", ftFixedChar, 12, Req | Key, u"Número Contrato"},
            {&T::QryNmPrpanCOD_CONC, u"COD_CONC", ftSmallint, 0, Req, u"Código Concepto"},
            {&T::QryNmPrpanDIA_ACUM, u"DIA_ACUM", ftFloat, 0, Opt, u"Días Acumulados"},
            {&T::QryNmPrpanDIA_TOMT, u"DIA_TOMT", ftFloat, 0, Opt, u"Días Tomados en Tiempo"},
            {&T::QryNmPrpanDIA_TOMD, u"DIA_TOMD", ftFloat, 0, Opt, u"Días Tomados en Dinero"},
            {&T::QryNmPrpanSEC_EMPL, u"SEC_EMPL", ftSmallint, 0, Req | Key, u"Secuencial Empleado"},
            {&T::QryNmPrpanPER_DISF, u"PER_DISF", ftSmallint, 0, Req | Key, u"Periodo de Disfrute"},
            {&T::QryNmPrpanARE_PERS, u"ARE_PERS", ftString, 2, Opt, {}},
            {&T::QryNmPrpanFEC_PAGO, u"FEC_PAGO", ftDateTime, 0, Opt, u"Fecha de Pago"},
            {&T::QryNmPrpanFEC_CAU1, u"FEC_CAU1", ftDateTime, 0, Req | Key, u"Fecha Inicial de Causación"},
            {&T::QryNmPrpanFEC_CAU2, u"FEC_CAU2", ftDateTime, 0, Req | Key, u"Fecha Final de Causación"},
            {&T::QryNmPrpanFEC_DIS1, u"FEC_DIS1", ftDateTime, 0, Opt, u"Fecha Inicial de Disfrute"},
            {&T::QryNmPrpanFEC_DIS2, u"FEC_DIS2", ftDateTime, 0, Opt, u"Fecha Final de Disfrute"},
            {&T::QryNmPrpanSEC_APLI, u"SEC_APLI", ftInteger, 0, Opt, u"Secuencial Aplicación"},
            {&T::QryNmPrpanOBS_ERVA, u"OBS_ERVA", ftString, 255, Opt, u"Observaciones"},
            {&T::QryNmPrpanDtfNmbConce, u"DtfNmbConce", ftString, 50, Calc, u"Nombre Concepto"},
        });
}
