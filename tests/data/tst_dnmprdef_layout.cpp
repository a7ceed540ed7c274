// The ten datasets of the data module as the server and the window see them:
// settings, command texts byte for byte, parameters, field layouts, and that
// every declared field is answered by the demo schema.
#include "testsupport.h"

#include "DNmPrdef.h"

#include "db/sclientdataset.h"
#include "net/sdcomconnection.h"
#include "session/application.h"
#include "db/dtmgnlibre.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// One dataset as the data module must have built it before any server is attached. A row lists
// name, provider, main table, audit flag, filter flag, command text by line and parameters, in
// that order, since the table below fills it by position.
struct DataSetExpect
{
    // Serves as the object name to look up, as the tag of the test row and as the link to
    // FieldExpect::dataSet, so it has to be unique and spelled the same in both tables.
    const char *name;
    const char *provider;
    const char *mainTable;
    bool auditFields;
    bool filtered;
    QStringList sql;
    QStringList params;  // NAME:type, in order
};

const QList<DataSetExpect> &dataSets()
{
    // Blanks at either end of a command line are part of what is compared, as after "COD_INTE " in
    // QryBiEmple, so an editor must not trim them. Lines carry no line end here; commandText()
    // adds it. Parameters are listed in the order the dataset holds them, which is also the order
    // opensOnTheSchema() fills them in.
    static const QList<DataSetExpect> all = {
        {"QryNmPrdef", "DtsPNmPrdef", "NM_PRDEF", true, true, {u"select * from nm_prdef"_s}, {}},
        {"QryGnEmpre", "DtsPGnEmpre", "", true, false, {}, {u"P_COD_EMPR:int16"_s}},
        {"QryBiEmple",
         "DtsPBiEmple",
         "",
         false,
         false,
         {u"SELECT NOM_EMPL, APE_EMPL,COD_INTE "_s, u"FROM BI_EMPLE"_s, u"WHERE COD_EMPR= :PSMCOD_EMPR AND"_s,
          u"COD_EMPL= :PFLCOD_EMPL"_s},
         {u"PSMCOD_EMPR:int16"_s, u"PFLCOD_EMPL:float"_s}},
        {"QryNmMdeja",
         "DtsPNmMdeja",
         "",
         false,
         false,
         {u"SELECT COD_MDEJ,NOM_MDEJ "_s, u"FROM NM_MDEJA"_s, u"WHERE COD_EMPR= :PSMCOD_EMPR"_s,
          u"AND COD_MDEJ= :PSTCOD_MDEJ"_s},
         {u"PSMCOD_EMPR:int16"_s, u"PSTCOD_MDEJ:text"_s}},
        {"QryNmContr",
         "DtsPNmContr",
         "",
         false,
         false,
         {u"SELECT NRO_CONT, COD_EMPL "_s, u"FROM NM_CONTR"_s, u"WHERE COD_EMPR= :PSMCOD_EMPR"_s,
          u"AND COD_EMPL= :PFLCOD_EMPL"_s, u"AND IND_ACTI <> 'I'"_s},
         {u"PSMCOD_EMPR:int16"_s, u"PFLCOD_EMPL:float"_s}},
        {"QryNmPrnov",
         "DtsPNmPrnov",
         "NM_PRNOV",
         true,
         false,
         {u"SELECT * FROM NM_PRNOV"_s, u"WHERE COD_EMPR= :PSMCODEMPR"_s, u"AND COD_EMPL= :PFLCODEMPL"_s,
          u"AND NRO_CONT= :PSTNROCONT"_s},
         {u"PSMCODEMPR:int16"_s, u"PFLCODEMPL:float"_s, u"PSTNROCONT:text"_s}},
        {"QryNmConce",
         "DtsPNmConce",
         "",
         false,
         false,
         {u"SELECT COD_EMPR, COD_CONC, NOM_CONC, RES_SALD, CAP_COMO,"_s,
          u"             EXI_CCOS, EXI_TERC, VAL_MAXI, VAL_MINI"_s, u"FROM NM_CONCE"_s,
          u"WHERE COD_EMPR = :P_COD_EMPR"_s, u"     AND COD_CONC = :P_COD_CONC"_s, u"ORDER BY NOM_CONC"_s},
         {u"P_COD_EMPR:untyped"_s, u"P_COD_CONC:untyped"_s}},
        {"QryGnTerce",
         "DtsPGnTerce",
         "",
         false,
         false,
         {u"SELECT COD_TERC,NOM_TERC,APE_TERC "_s, u"FROM GN_TERCE"_s, u"WHERE COD_EMPR= :PSMCODEMPR"_s,
          u"AND COD_TERC= :PFLCODTERC"_s},
         {u"PSMCODEMPR:int16"_s, u"PFLCODTERC:float"_s}},
        {"QryNmNoved",
         "DtsPNmNoved",
         "",
         false,
         false,
         {u"SELECT COD_EMPR,RMT_NOVE, COD_EMPL, NRO_CONT, COD_CONC, SEC_CONC, FEC_PAGO, "_s,
          u"FEC_REAL, TIP_NOVE, CAN_NOVE, VAL_CUOT, NUM_CUOT, VAL_TOTA, SAL_NOVE, COD_TERC, "_s,
          u"ABR_APLI, SEC_APLI, EST_NOVE,ACT_USUA,ACT_HORA, ACT_ESTA, CAS_CONT"_s, u"FROM NM_NOVED"_s,
          u"WHERE COD_EMPR= :PSMCODEMPR"_s, u"AND COD_EMPL= :PFLCODEMPL"_s, u"AND NRO_CONT= :PSTNROCONT"_s},
         {u"PSMCODEMPR:int16"_s, u"PFLCODEMPL:float"_s, u"PSTNROCONT:text"_s}},
        {"QryNmPrpan",
         "DtsPNmPrpan",
         "NM_PRPAN",
         false,
         false,
         {u"SELECT * FROM NM_PRPAN"_s, u"WHERE COD_EMPR= :PSMCODEMPR"_s, u"AND COD_EMPL= :PFLCODEMPL"_s,
          u"AND NRO_CONT= :PSTNROCONT"_s},
         {u"PSMCODEMPR:int16"_s, u"PFLCODEMPL:float"_s, u"PSTNROCONT:text"_s}},
    };
    // The list is built once and handed out by reference, so an index stored in a test row still
    // means the same entry when the test function runs.
    return all;
}

// Type marks as the layout tables write them: int16, int32, float, char(N),
// varchar(N), datetime, blob.
QString typeText(const SField *f)
{
    // Only the two character types carry their length: a fixed field of size 12 gives "char(12)",
    // while a float gives plain "float" whatever its size.
    switch (f->DataType()) {
    case ftSmallint:
        return u"int16"_s;
    case ftInteger:
        return u"int32"_s;
    case ftFloat:
        return u"float"_s;
    case ftFixedChar:
        return u"char(%1)"_s.arg(f->Size());
    case ftString:
        return u"varchar(%1)"_s.arg(f->Size());
    case ftDateTime:
        return u"datetime"_s;
    case ftBlob:
        return u"blob"_s;
    default:
        // No row of the field table uses this mark, so a field of a type not handled above fails
        // its comparison instead of slipping through.
        return u"?"_s;
    }
}

QString paramType(TFieldType t)
{
    // Parameters have their own marks: a string is "text" without a length, because only name and
    // type are compared for them.
    switch (t) {
    case ftSmallint:
        return u"int16"_s;
    case ftFloat:
        return u"float"_s;
    case ftString:
        return u"text"_s;
    case ftUnknown:
        // A real expectation and not an error: both parameters of QryNmConce are declared without
        // a type.
        return u"untyped"_s;
    default:
        // Matches no entry of the dataset table, so a parameter that becomes, say, ftInteger makes
        // params() fail.
        return u"other"_s;
    }
}

// One line per field: flags R required, K key, C calculated, H hidden.
struct FieldExpect
{
    // A pointer to the data module's member. fieldLayout() reads it from the live module to prove
    // that the member and the dataset's field are one object; a member that is renamed or removed
    // stops the build here.
    SField *TDtmNmPrdef::*member;
    // Has to equal a DataSetExpect name: it finds the dataset, groups the rows for counting and
    // forms the first half of the field's object name.
    const char *dataSet;
    const char *name;
    // Written exactly as typeText() returns it, length included.
    const char *type;
    // Letters stand in the order R, K, C, H, because the text is compared whole with what
    // flagsOf() builds: "CH" can match, "HC" cannot. K also adds pfInKey to the provider flags
    // expected.
    const char *flags;
    // Compared with DisplayLabel(); rows with {} expect it to be empty.
    QString label;
};

const QList<FieldExpect> &fields()
{
    using T = TDtmNmPrdef;
    // Within one dataset the order of rows is the order of its fields, since fieldLayout_data()
    // counts positions from it; a new field goes where the module creates it, not at the end. The
    // same column may differ between datasets: ACT_USUA is varchar(8) in QryNmPrdef but char(8) in
    // QryNmPrnov, so a row copied from another dataset needs its type, flags and label checked.
    static const QList<FieldExpect> all = {
        {&T::QryNmPrdefACT_USUA, "QryNmPrdef", "ACT_USUA", "varchar(8)", "R", u"Usuario"_s},
        {&T::QryNmPrdefACT_HORA, "QryNmPrdef", "ACT_HORA", "datetime", "R", u"Fecha"_s},
        {&T::QryNmPrdefACT_ESTA, "QryNmPrdef", "ACT_ESTA", "varchar(1)", "R", u"Operación"_s},
        {&T::QryNmPrdefCOD_EMPR, "QryNmPrdef", "COD_EMPR", "int16", "R", u"Código Empresa"_s},
        {&T::QryNmPrdefCOD_EMPL, "QryNmPrdef", "COD_EMPL", "float", "R", u"Identificación"_s},
        {&T::QryNmPrdefNRO_CONT, "QryNmPrdef", "NRO_CONT", "char(12)", "R", u"Número Contrato"_s},
        {&T::QryNmPrdefDtfNmbEmpleado, "QryNmPrdef", "DtfNmbEmpleado", "varchar(50)", "C", u"Nombre"_s},
        {&T::QryNmPrdefDtfApeEmpleado, "QryNmPrdef", "DtfApeEmpleado", "varchar(50)", "C", u"Apellido"_s},
        {&T::QryNmPrdefDtfCodInte, "QryNmPrdef", "DtfCodInte", "varchar(20)", "CH", u"Código Interno"_s},
        {&T::QryNmPrdefCOD_MDEJ, "QryNmPrdef", "COD_MDEJ", "char(5)", "R", u"Código Dejación"_s},
        {&T::QryNmPrdefDtfNomDeja, "QryNmPrdef", "DtfNomDeja", "varchar(40)", "C", u"Motivo Dejación"_s},
        {&T::QryNmPrdefFEC_DEJA, "QryNmPrdef", "FEC_DEJA", "datetime", "", u"Fecha Dejación"_s},

        {&T::QryGnEmpreNOM_EMPR, "QryGnEmpre", "NOM_EMPR", "char(80)", "R", {}},
        {&T::QryGnEmpreNIT_EMPR, "QryGnEmpre", "NIT_EMPR", "float", "R", {}},
        {&T::QryGnEmpreBMP_REPO, "QryGnEmpre", "BMP_REPO", "blob", "", {}},
        {&T::QryGnEmprePAI_EMPR, "QryGnEmpre", "PAI_EMPR", "int16", "", {}},

        {&T::QryBiEmpleNOM_EMPL, "QryBiEmple", "NOM_EMPL", "varchar(40)", "", {}},
        {&T::QryBiEmpleAPE_EMPL, "QryBiEmple", "APE_EMPL", "varchar(40)", "", {}},
        {&T::QryBiEmpleCOD_INTE, "QryBiEmple", "COD_INTE", "varchar(20)", "", u"Código Interno"_s},

        {&T::QryNmMdejaCOD_MDEJ, "QryNmMdeja", "COD_MDEJ", "char(5)", "R", {}},
        {&T::QryNmMdejaNOM_MDEJ, "QryNmMdeja", "NOM_MDEJ", "char(40)", "", {}},

        {&T::QryNmContrNRO_CONT, "QryNmContr", "NRO_CONT", "char(12)", "R", {}},
        {&T::QryNmContrCOD_EMPL, "QryNmContr", "COD_EMPL", "float", "R", {}},

        {&T::QryNmPrnovCOD_EMPR, "QryNmPrnov", "COD_EMPR", "int16", "RK", u"Empresa"_s},
        {&T::QryNmPrnovRMT_NOVE, "QryNmPrnov", "RMT_NOVE", "int32", "R", u"Rmt"_s},
        {&T::QryNmPrnovCOD_EMPL, "QryNmPrnov", "COD_EMPL", "float", "RK", u"Identificación"_s},
        {&T::QryNmPrnovNRO_CONT, "QryNmPrnov", "NRO_CONT", "char(12)", "RK", u"Nro. Contrato"_s},
        {&T::QryNmPrnovCOD_CONC, "QryNmPrnov", "COD_CONC", "int16", "RK", u"Código Concepto"_s},
        {&T::QryNmPrnovSEC_CONC, "QryNmPrnov", "SEC_CONC", "int32", "RK", u"Sec. Concepto"_s},
        {&T::QryNmPrnovFEC_PAGO, "QryNmPrnov", "FEC_PAGO", "datetime", "R", u"Fecha de Pago"_s},
        {&T::QryNmPrnovFEC_REAL, "QryNmPrnov", "FEC_REAL", "datetime", "", u"Fecha Real"_s},
        {&T::QryNmPrnovTIP_NOVE, "QryNmPrnov", "TIP_NOVE", "char(1)", "R", u"Tipo Novedad"_s},
        {&T::QryNmPrnovCAN_NOVE, "QryNmPrnov", "CAN_NOVE", "float", "", u"Cantidad"_s},
        {&T::QryNmPrnovVAL_CUOT, "QryNmPrnov", "VAL_CUOT", "float", "", u"Valor"_s},
        {&T::QryNmPrnovNUM_CUOT, "QryNmPrnov", "NUM_CUOT", "int16", "", u"Nro. Cuotas"_s},
        {&T::QryNmPrnovVAL_TOTA, "QryNmPrnov", "VAL_TOTA", "float", "R", u"Valor Total"_s},
        {&T::QryNmPrnovSAL_NOVE, "QryNmPrnov", "SAL_NOVE", "float", "R", u"Saldo"_s},
        {&T::QryNmPrnovCOD_TERC, "QryNmPrnov", "COD_TERC", "float", "", u"Tercero"_s},
        {&T::QryNmPrnovABR_APLI, "QryNmPrnov", "ABR_APLI", "char(2)", "", u"Abreviatura"_s},
        {&T::QryNmPrnovSEC_APLI, "QryNmPrnov", "SEC_APLI", "int32", "", u"Secuencia"_s},
        {&T::QryNmPrnovEST_NOVE, "QryNmPrnov", "EST_NOVE", "char(1)", "", u"Estado Novedad"_s},
        {&T::QryNmPrnovACT_USUA, "QryNmPrnov", "ACT_USUA", "char(8)", "R", u"Usuario"_s},
        {&T::QryNmPrnovACT_HORA, "QryNmPrnov", "ACT_HORA", "datetime", "R", u"Hora"_s},
        {&T::QryNmPrnovACT_ESTA, "QryNmPrnov", "ACT_ESTA", "char(1)", "R", u"Estado"_s},
        {&T::QryNmPrnovDtfNmbConc, "QryNmPrnov", "DtfNmbConc", "varchar(50)", "C", u"Nombre Concepto"_s},
        {&T::QryNmPrnovDtfNmbTerc, "QryNmPrnov", "DtfNmbTerc", "varchar(50)", "C", u"Nombre Tercero"_s},

        {&T::QryNmConceCOD_EMPR, "QryNmConce", "COD_EMPR", "int16", "R", {}},
        {&T::QryNmConceCOD_CONC, "QryNmConce", "COD_CONC", "int16", "R", {}},
        {&T::QryNmConceNOM_CONC, "QryNmConce", "NOM_CONC", "char(40)", "", {}},
        {&T::QryNmConceRES_SALD, "QryNmConce", "RES_SALD", "char(1)", "", {}},
        {&T::QryNmConceCAP_COMO, "QryNmConce", "CAP_COMO", "char(1)", "", {}},
        {&T::QryNmConceEXI_CCOS, "QryNmConce", "EXI_CCOS", "char(1)", "", {}},
        {&T::QryNmConceEXI_TERC, "QryNmConce", "EXI_TERC", "char(1)", "", {}},
        {&T::QryNmConceVAL_MAXI, "QryNmConce", "VAL_MAXI", "float", "", {}},
        {&T::QryNmConceVAL_MINI, "QryNmConce", "VAL_MINI", "float", "", {}},

        {&T::QryGnTerceCOD_TERC, "QryGnTerce", "COD_TERC", "float", "R", {}},
        {&T::QryGnTerceNOM_TERC, "QryGnTerce", "NOM_TERC", "varchar(100)", "R", {}},
        {&T::QryGnTerceAPE_TERC, "QryGnTerce", "APE_TERC", "varchar(100)", "R", {}},

        {&T::QryNmNovedCOD_EMPR, "QryNmNoved", "COD_EMPR", "int16", "R", {}},
        {&T::QryNmNovedRMT_NOVE, "QryNmNoved", "RMT_NOVE", "int32", "R", {}},
        {&T::QryNmNovedCOD_EMPL, "QryNmNoved", "COD_EMPL", "float", "R", {}},
        {&T::QryNmNovedNRO_CONT, "QryNmNoved", "NRO_CONT", "char(12)", "R", {}},
        {&T::QryNmNovedCOD_CONC, "QryNmNoved", "COD_CONC", "int16", "R", {}},
        {&T::QryNmNovedSEC_CONC, "QryNmNoved", "SEC_CONC", "int32", "R", {}},
        {&T::QryNmNovedFEC_PAGO, "QryNmNoved", "FEC_PAGO", "datetime", "R", {}},
        {&T::QryNmNovedFEC_REAL, "QryNmNoved", "FEC_REAL", "datetime", "", {}},
        {&T::QryNmNovedTIP_NOVE, "QryNmNoved", "TIP_NOVE", "char(1)", "R", {}},
        {&T::QryNmNovedCAN_NOVE, "QryNmNoved", "CAN_NOVE", "float", "", {}},
        {&T::QryNmNovedVAL_CUOT, "QryNmNoved", "VAL_CUOT", "float", "", {}},
        {&T::QryNmNovedNUM_CUOT, "QryNmNoved", "NUM_CUOT", "int16", "", {}},
        {&T::QryNmNovedVAL_TOTA, "QryNmNoved", "VAL_TOTA", "float", "R", {}},
        {&T::QryNmNovedSAL_NOVE, "QryNmNoved", "SAL_NOVE", "float", "R", {}},
        {&T::QryNmNovedCOD_TERC, "QryNmNoved", "COD_TERC", "float", "", {}},
        {&T::QryNmNovedABR_APLI, "QryNmNoved", "ABR_APLI", "char(2)", "", {}},
        {&T::QryNmNovedSEC_APLI, "QryNmNoved", "SEC_APLI", "int32", "", {}},
        {&T::QryNmNovedEST_NOVE, "QryNmNoved", "EST_NOVE", "char(1)", "", {}},
        {&T::QryNmNovedACT_USUA, "QryNmNoved", "ACT_USUA", "char(8)", "R", {}},
        {&T::QryNmNovedACT_HORA, "QryNmNoved", "ACT_HORA", "datetime", "R", {}},
        {&T::QryNmNovedACT_ESTA, "QryNmNoved", "ACT_ESTA", "char(1)", "R", {}},
        {&T::QryNmNovedCAS_CONT, "QryNmNoved", "CAS_CONT", "int32", "", {}},

        {&T::QryNmPrpanACT_USUA, "QryNmPrpan", "ACT_USUA", "varchar(8)", "R", {}},
        {&T::QryNmPrpanACT_HORA, "QryNmPrpan", "ACT_HORA", "datetime", "R", {}},
        {&T::QryNmPrpanACT_ESTA, "QryNmPrpan", "ACT_ESTA", "char(1)", "R", {}},
        {&T::QryNmPrpanCOD_EMPR, "QryNmPrpan", "COD_EMPR", "int16", "RK", u"Empresa"_s},
        {&T::QryNmPrpanCOD_EMPL, "QryNmPrpan", "COD_EMPL", "float", "RK", u"Identificación"_s},
        {&T::QryNmPrpanNRO_CONT, "QryNmPrpan", "NRO_CONT", "char(12)", "RK", u"Número Contrato"_s},
        {&T::QryNmPrpanCOD_CONC, "QryNmPrpan", "COD_CONC", "int16", "R", u"Código Concepto"_s},
        {&T::QryNmPrpanDIA_ACUM, "QryNmPrpan", "DIA_ACUM", "float", "", u"Días Acumulados"_s},
        {&T::QryNmPrpanDIA_TOMT, "QryNmPrpan", "DIA_TOMT", "float", "", u"Días Tomados en Tiempo"_s},
        {&T::QryNmPrpanDIA_TOMD, "QryNmPrpan", "DIA_TOMD", "float", "", u"Días Tomados en Dinero"_s},
        {&T::QryNmPrpanSEC_EMPL, "QryNmPrpan", "SEC_EMPL", "int16", "RK", u"Secuencial Empleado"_s},
        {&T::QryNmPrpanPER_DISF, "QryNmPrpan", "PER_DISF", "int16", "RK", u"Periodo de Disfrute"_s},
        {&T::QryNmPrpanARE_PERS, "QryNmPrpan", "ARE_PERS", "varchar(2)", "", {}},
        {&T::QryNmPrpanFEC_PAGO, "QryNmPrpan", "FEC_PAGO", "datetime", "", u"Fecha de Pago"_s},
        {&T::QryNmPrpanFEC_CAU1, "QryNmPrpan", "FEC_CAU1", "datetime", "RK", u"Fecha Inicial de Causación"_s},
        {&T::QryNmPrpanFEC_CAU2, "QryNmPrpan", "FEC_CAU2", "datetime", "RK", u"Fecha Final de Causación"_s},
        {&T::QryNmPrpanFEC_DIS1, "QryNmPrpan", "FEC_DIS1", "datetime", "", u"Fecha Inicial de Disfrute"_s},
        {&T::QryNmPrpanFEC_DIS2, "QryNmPrpan", "FEC_DIS2", "datetime", "", u"Fecha Final de Disfrute"_s},
        {&T::QryNmPrpanSEC_APLI, "QryNmPrpan", "SEC_APLI", "int32", "", u"Secuencial Aplicación"_s},
        {&T::QryNmPrpanOBS_ERVA, "QryNmPrpan", "OBS_ERVA", "varchar(255)", "", u"Observaciones"_s},
        {&T::QryNmPrpanDtfNmbConce, "QryNmPrpan", "DtfNmbConce", "varchar(50)", "C", u"Nombre Concepto"_s},
    };
    return all;
}

QString flagsOf(const SField *f)
{
    // Letters are appended in a fixed order, so each combination has one spelling: a required key
    // field gives "RK", and a plain visible field gives an empty text.
    QString s;
    if (f->Required())
        s += u'R';
    if (f->InKey())
        s += u'K';
    if (f->Calculated())
        s += u'C';
    // H marks the exception, so the test is turned round: visible fields add nothing.
    if (!f->Visible())
        s += u'H';
    return s;
}

}  // namespace

// Compares one data module with the two tables above. QTest runs the slots in the order they are
// declared, so all those before opensOnTheSchema() see the module as its constructor left it, with
// no server attached; that last one connects and opens the datasets. Keep tests of the initial
// state ahead of it.
class TstDNmPrdefLayout : public QObject
{
    Q_OBJECT

    TestDatabase m_db;
    // Members are destroyed in reverse order: the module goes before the connection it uses, and
    // the connection before the database it is open on.
    SDCOMConnection m_conn;
    // One instance serves all the test functions, so whatever a test changes in a dataset is still
    // there for the next one.
    TDtmNmPrdef m_dtm{nullptr};

    SClientDataSet *dataSet(const char *name)
    {
        // Looks among the module's direct children only, so a dataset owned by some other object
        // counts as absent.
        auto *ds = m_dtm.findChild<SClientDataSet *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
        if (!ds)
            qFatal("no dataset %s", name);
        return ds;
    }

private slots:
    void settings_data()
    {
        // Rows carry an index into dataSets() instead of the struct, which QTest could not store
        // without a registered type. The column name and its type have to agree with the QFETCH in
        // each test that uses these rows.
        QTest::addColumn<int>("index");
        for (int i = 0; i < dataSets().size(); ++i)
            QTest::newRow(dataSets()[i].name) << i;
    }
    void settings()
    {
        QFETCH(int, index);
        const DataSetExpect &e = dataSets()[index];
        SClientDataSet *ds = dataSet(e.name);
        QCOMPARE(ds->parent(), &m_dtm);
        QCOMPARE(ds->ProviderName(), QLatin1String(e.provider));
        QCOMPARE(ds->SMainTable(), QLatin1String(e.mainTable));
        QCOMPARE(ds->SAuditFields(), e.auditFields);
        // The same for all ten datasets, and so not a column of the table: the module itself ties
        // none of them to a company.
        QCOMPARE(ds->Company(), 0);
        QCOMPARE(ds->Filtered(), e.filtered);
        // Building the module must not open anything, as no connection exists at that point.
        QVERIFY(!ds->Active());
    }

    // QTest looks for a function called like the test plus "_data", so each test that runs once
    // per dataset needs this forwarder to share the rows.
    void commandText_data() { settings_data(); }
    void commandText()
    {
        QFETCH(int, index);
        const DataSetExpect &e = dataSets()[index];
        SClientDataSet *ds = dataSet(e.name);
        QString text;
        // Every line gets its CR LF, the last one too: QryNmPrdef must read "select * from
        // nm_prdef\r\n". A dataset without lines is expected to have an empty text.
        for (const QString &line : e.sql)
            text += line + u"\r\n"_s;
        QCOMPARE(ds->CommandText(), text);
        // The reverse direction: split into lines again, the closing line end must not produce an
        // extra empty line.
        QCOMPARE(ds->SQL(), e.sql);
    }

    void params_data() { settings_data(); }
    void params()
    {
        QFETCH(int, index);
        const DataSetExpect &e = dataSets()[index];
        SClientDataSet *ds = dataSet(e.name);
        // Collected into one list so that a single comparison covers number, order, names and
        // types, and a failure shows the entry that differs. QryBiEmple has to give
        // "PSMCOD_EMPR:int16", then "PFLCOD_EMPL:float".
        QStringList have;
        for (int i = 0; i < ds->Params()->Count(); ++i)
            have.append(ds->Params()->Items(i)->Name() + u':' + paramType(ds->Params()->Items(i)->DataType()));
        QCOMPARE(have, e.params);
    }

    void fieldLayout_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("position");
        // Next free position per dataset; a name seen for the first time starts at 0.
        QHash<QByteArray, int> positions;
        for (int i = 0; i < fields().size(); ++i) {
            const FieldExpect &f = fields()[i];
            // The index counts over the whole table and the position within one dataset.
            // QryNmPrdef has twelve rows, so NOM_EMPR of QryGnEmpre gets index 12 and position 0.
            // The tag, such as "QryGnEmpre.NOM_EMPR", tells apart columns that occur in several
            // datasets.
            QTest::addRow("%s.%s", f.dataSet, f.name) << i << positions[f.dataSet]++;
        }
    }
    void fieldLayout()
    {
        QFETCH(int, index);
        QFETCH(int, position);
        const FieldExpect &e = fields()[index];
        SClientDataSet *ds = dataSet(e.dataSet);
        // Leaves the test before the access below could run past the end, when the dataset has
        // fewer fields than the table.
        QVERIFY(position < ds->Fields().size());
        SField *f = ds->Fields()[position];
        QCOMPARE(f->FieldName(), QLatin1String(e.name));
        QCOMPARE(typeText(f), QLatin1String(e.type));
        QCOMPARE(flagsOf(f), QLatin1String(e.flags));
        QCOMPARE(f->DisplayLabel(), e.label);
        // Expected of every field, calculated ones included; a row with K, such as "RK", expects
        // pfInKey on top of these two.
        TProviderFlags flags = TProviderFlags(pfInUpdate) | pfInWhere;
        if (QByteArray(e.flags).contains('K'))
            flags |= pfInKey;
        QCOMPARE(f->ProviderFlags(), flags);
        // Published under dataset and field name, in the data module's tree.
        QCOMPARE(f->objectName(), QLatin1String(e.dataSet) + QLatin1String(e.name));
        // The fields belong to the module and not to their dataset, which is why the dataset's
        // name has to be part of the object name: COD_EMPR alone would occur several times.
        QCOMPARE(f->parent(), &m_dtm);
        QCOMPARE(m_dtm.*e.member, f);
        // findChild returns the first match in the tree, so this also fails when an earlier object
        // bears the same name.
        QCOMPARE(m_dtm.findChild<SField *>(f->objectName()), f);
    }

    void fieldCounts_data() { settings_data(); }
    void fieldCounts()
    {
        QFETCH(int, index);
        const char *name = dataSets()[index].name;
        // Complements fieldLayout(), which only visits rows of the table and would not notice an
        // undeclared field after the last one. Names are compared as text, since equal literals
        // need not share an address.
        const auto expected = std::count_if(fields().begin(), fields().end(),
                                            [&](const FieldExpect &f) { return qstrcmp(f.dataSet, name) == 0; });
        QCOMPARE(dataSet(name)->Fields().size(), expected);
    }

    // Each dataset opens on the demo schema with its declared fields bound
    // to the answer's columns (a missing column fails the open).
    void opensOnTheSchema_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");  // what its parameters are given, by position
        // Unlike the other tests, these rows are written by hand, so a new dataset needs a line
        // here as well. The key chooses the way its parameters are filled: empty for none, "by
        // name" for P_COD_EMPR, and otherwise an entry of the sources table in the test, which
        // must exist under the same words.
        QTest::newRow("QryNmPrdef") << u"QryNmPrdef"_s << u""_s;
        QTest::newRow("QryGnEmpre") << u"QryGnEmpre"_s << u"by name"_s;
        QTest::newRow("QryBiEmple") << u"QryBiEmple"_s << u"employee"_s;
        QTest::newRow("QryNmMdeja") << u"QryNmMdeja"_s << u"reason"_s;
        QTest::newRow("QryNmContr") << u"QryNmContr"_s << u"employee"_s;
        QTest::newRow("QryNmPrnov") << u"QryNmPrnov"_s << u"contract"_s;
        QTest::newRow("QryNmConce") << u"QryNmConce"_s << u"concept"_s;
        QTest::newRow("QryGnTerce") << u"QryGnTerce"_s << u"third party"_s;
        QTest::newRow("QryNmNoved") << u"QryNmNoved"_s << u"novelty contract"_s;
        QTest::newRow("QryNmPrpan") << u"QryNmPrpan"_s << u"period contract"_s;
    }
    void opensOnTheSchema()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        // Done by whichever row runs first, so a single row can also be run alone, and the schema
        // is not created a second time. Tables and demo rows are in place before the module's
        // connection opens.
        if (!m_conn.Connected()) {
            m_db.createSchema();
            m_db.fillDemo();
            m_conn.Open(m_db.params());
            m_dtm.SetRemoteServer(&m_conn);
            Application::SetTag(1);
        }
        // Reads through the test database's own connection, so the keys do not come from the
        // datasets under test. Without ORDER BY any matching row may come first, and any of them
        // will do.
        auto first = [&](const QString &sql) {
            const QList<SRow> rows = m_db.queryRows(sql);
            return rows.isEmpty() ? SRow() : rows.first();
        };
        // The temporary byte array lives until the end of this statement, long enough for the
        // lookup.
        SClientDataSet *ds = dataSet(name.toLatin1().constData());
        if (key.isEmpty()) {
            ds->Open();
        } else if (key == u"by name") {
            ds->ParamByName(u"P_COD_EMPR"_s)->SetAsSmallInt(1);
            ds->Open();
        } else {
            // Each query returns its columns in the order of the dataset's parameters after the
            // company. "employee" leaves out contracts marked 'I' because QryNmContr does so too;
            // a key taken from such a contract could open it without rows.
            const QHash<QString, QString> sources = {
                {u"employee"_s, u"SELECT COD_EMPL FROM NM_CONTR WHERE COD_EMPR = 1 AND IND_ACTI <> 'I'"_s},
                {u"reason"_s, u"SELECT COD_MDEJ FROM NM_MDEJA WHERE COD_EMPR = 1"_s},
                {u"contract"_s, u"SELECT COD_EMPL, NRO_CONT FROM NM_PRNOV WHERE COD_EMPR = 1"_s},
                {u"concept"_s, u"SELECT COD_CONC FROM NM_CONCE WHERE COD_EMPR = 1"_s},
                {u"third party"_s, u"SELECT COD_TERC FROM GN_TERCE WHERE COD_EMPR = 1"_s},
                {u"novelty contract"_s, u"SELECT COD_EMPL, NRO_CONT FROM NM_NOVED WHERE COD_EMPR = 1"_s},
                {u"period contract"_s, u"SELECT COD_EMPL, NRO_CONT FROM NM_PRPAN WHERE COD_EMPR = 1"_s},
            };
            const SRow values = first(sources.value(key));
            // Stops here when the demo data has no row to take a key from, before the dataset is
            // given too few values.
            QVERIFY(!values.isEmpty());
            // Company 1 goes in front of the key: for QryNmPrnov the list is 1, COD_EMPL,
            // NRO_CONT, matching PSMCODEMPR, PFLCODEMPL and PSTNROCONT.
            TDtmGnLibre::ReConsultar(ds, QVariantList{1} + values);
        }
        QVERIFY(ds->Active());
        // The key came from stored rows, so an empty answer means that a value went to the wrong
        // parameter or lost something on the way.
        QVERIFY(!ds->IsEmpty());
        // The module is shared, so the dataset is left closed for whatever runs next.
        ds->Close();
    }
};

// The test object, and with it the database it holds, is made only after the engine has been
// chosen and checked; a skipped PostgreSQL run creates nothing.
CNM_TEST_MAIN(TstDNmPrdefLayout)
#include "tst_dnmprdef_layout.moc"
