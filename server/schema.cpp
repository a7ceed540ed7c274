/*
 * Holds the payroll tables as data and turns them into SQL for whichever engine is passed in.
 * makeTables builds the list, createStatement renders an entry with the engine's own type names,
 * and CreateSchema runs the results and then records the version. StoredSchemaVersion reads that
 * record and CheckSchema compares it with PayrollSchemaVersion. Existing databases are judged by
 * this number alone, not by their columns, so a change to the list needs a migration step as well.
 */
#include "schema.h"

#include "engine.h"
#include "schemamigrations.h"

#include "core/exceptions.h"

namespace {

// Loops over PayrollTables() pass this table by, so creating, dropping and detecting it are each
// written out separately.
const QString kVersionTable = QStringLiteral("CNM_SCHEMA");
const QString kHistoryTable = QStringLiteral("NM_PRHIS");

// Size 0 leaves the length unset, as for HIS_CAMB, an ftString without one; the engine's
// columnType decides what that becomes.
SColumn col(const char *name, TFieldType type, int size = 0)
{
    return SColumn{QString::fromLatin1(name), type, size};
}

// Shared by NM_PRNOV and NM_NOVED: a column added here enters both tables, so a migration has to
// alter both. NM_NOVED then appends CAS_CONT to its own copy.
QList<SColumn> noveltyColumns()
{
    return {col("COD_EMPR", ftSmallint),      col("RMT_NOVE", ftInteger),  col("COD_EMPL", ftFloat),
            col("NRO_CONT", ftFixedChar, 12), col("COD_CONC", ftSmallint), col("SEC_CONC", ftInteger),
            col("FEC_PAGO", ftDateTime),      col("FEC_REAL", ftDateTime), col("TIP_NOVE", ftFixedChar, 1),
            col("CAN_NOVE", ftFloat),         col("VAL_CUOT", ftFloat),    col("NUM_CUOT", ftSmallint),
            col("VAL_TOTA", ftFloat),         col("SAL_NOVE", ftFloat),    col("COD_TERC", ftFloat),
            col("ABR_APLI", ftFixedChar, 2),  col("SEC_APLI", ftInteger),  col("EST_NOVE", ftFixedChar, 1),
            col("ACT_USUA", ftFixedChar, 8),  col("ACT_HORA", ftDateTime), col("ACT_ESTA", ftFixedChar, 1)};
}

QList<TableDef> makeTables()
{
    const QStringList noveltyKey = {QStringLiteral("COD_EMPR"), QStringLiteral("COD_EMPL"), QStringLiteral("NRO_CONT"),
                                    QStringLiteral("COD_CONC"), QStringLiteral("SEC_CONC")};
    QList<SColumn> noved = noveltyColumns();
    noved.append(col("CAS_CONT", ftInteger));
    // The tables can stand in any order because createStatement writes no foreign keys. NM_PRNOV
    // needs no extra index for lookups by company, employee and contract, since its key begins
    // with those three columns; NM_CONTR's key has the contract second, so a search by employee
    // gets its own index.
    return {
        {QStringLiteral("NM_PRDEF"),
         {col("ACT_USUA", ftString, 8), col("ACT_HORA", ftDateTime), col("ACT_ESTA", ftString, 1),
          col("COD_EMPR", ftSmallint), col("COD_EMPL", ftFloat), col("NRO_CONT", ftFixedChar, 12),
          col("COD_MDEJ", ftFixedChar, 5), col("FEC_DEJA", ftDateTime), col("CAS_CONT", ftInteger),
          col("ADJ_GUID", ftString, 36)},
         {QStringLiteral("COD_EMPR"), QStringLiteral("COD_EMPL"), QStringLiteral("NRO_CONT")},
         {}},
        {QStringLiteral("NM_PRNOV"), noveltyColumns(), noveltyKey, {}},
        {QStringLiteral("NM_NOVED"), noved, noveltyKey, {}},
        {QStringLiteral("NM_PRPAN"),
         {col("ACT_USUA", ftString, 8), col("ACT_HORA", ftDateTime),   col("ACT_ESTA", ftFixedChar, 1),
          col("COD_EMPR", ftSmallint),  col("COD_EMPL", ftFloat),      col("NRO_CONT", ftFixedChar, 12),
          col("COD_CONC", ftSmallint),  col("DIA_ACUM", ftFloat),      col("DIA_TOMT", ftFloat),
          col("DIA_TOMD", ftFloat),     col("SEC_EMPL", ftSmallint),   col("PER_DISF", ftSmallint),
          col("ARE_PERS", ftString, 2), col("FEC_PAGO", ftDateTime),   col("FEC_CAU1", ftDateTime),
          col("FEC_CAU2", ftDateTime),  col("FEC_DIS1", ftDateTime),   col("FEC_DIS2", ftDateTime),
          col("SEC_APLI", ftInteger),   col("OBS_ERVA", ftString, 255)},
         {QStringLiteral("COD_EMPR"), QStringLiteral("COD_EMPL"), QStringLiteral("NRO_CONT"),
          QStringLiteral("SEC_EMPL"), QStringLiteral("PER_DISF"), QStringLiteral("FEC_CAU1"),
          QStringLiteral("FEC_CAU2")},
         {}},
        {QStringLiteral("BI_EMPLE"),
         {col("COD_EMPR", ftSmallint), col("COD_EMPL", ftFloat), col("NOM_EMPL", ftString, 40),
          col("APE_EMPL", ftString, 40), col("COD_INTE", ftString, 20)},
         {QStringLiteral("COD_EMPR"), QStringLiteral("COD_EMPL")},
         {}},
        {QStringLiteral("NM_MDEJA"),
         {col("COD_EMPR", ftSmallint), col("COD_MDEJ", ftFixedChar, 5), col("NOM_MDEJ", ftFixedChar, 40)},
         {QStringLiteral("COD_EMPR"), QStringLiteral("COD_MDEJ")},
         {}},
        {QStringLiteral("NM_CONTR"),
         {col("COD_EMPR", ftSmallint), col("NRO_CONT", ftFixedChar, 12), col("COD_EMPL", ftFloat),
          col("IND_ACTI", ftFixedChar, 1), col("FEC_INGR", ftDateTime)},
         {QStringLiteral("COD_EMPR"), QStringLiteral("NRO_CONT")},
         {{QStringLiteral("COD_EMPR"), QStringLiteral("COD_EMPL")}}},
        {QStringLiteral("NM_CONCE"),
         {col("COD_EMPR", ftSmallint), col("COD_CONC", ftSmallint), col("NOM_CONC", ftFixedChar, 40),
          col("RES_SALD", ftFixedChar, 1), col("CAP_COMO", ftFixedChar, 1), col("EXI_CCOS", ftFixedChar, 1),
          col("EXI_TERC", ftFixedChar, 1), col("VAL_MAXI", ftFloat), col("VAL_MINI", ftFloat)},
         {QStringLiteral("COD_EMPR"), QStringLiteral("COD_CONC")},
         {}},
        {QStringLiteral("GN_TERCE"),
         {col("COD_EMPR", ftSmallint), col("COD_TERC", ftFloat), col("NOM_TERC", ftString, 100),
          col("APE_TERC", ftString, 100)},
         {QStringLiteral("COD_EMPR"), QStringLiteral("COD_TERC")},
         {}},
        {QStringLiteral("GN_EMPRE"),
         {col("COD_EMPR", ftSmallint), col("NOM_EMPR", ftFixedChar, 80), col("NIT_EMPR", ftFloat),
          col("BMP_REPO", ftBlob), col("PAI_EMPR", ftSmallint)},
         {QStringLiteral("COD_EMPR")},
         {}},
        // the suite's users and programs; no passwords: the database's own
        // login (or the SQLite file's permissions) is the access control
        {QStringLiteral("GN_USUAR"),
         {col("COD_USUA", ftString, 8), col("NOM_USUA", ftString, 60), col("COD_EMPR", ftSmallint),
          col("TIP_USUA", ftString, 2)},
         {QStringLiteral("COD_USUA")},
         {}},
        {QStringLiteral("GN_PROGR"),
         {col("COD_PROG", ftString, 20), col("TIP_USUA", ftString, 2), col("PAT_PROG", ftString, 255)},
         {QStringLiteral("COD_PROG"), QStringLiteral("TIP_USUA")},
         {}},
        // one row per stored insert, update or delete of a header, novelty or
        // period: who, when, which row, and each changed column's old and new
        // value as a JSON object; read by the header the row belongs to
        {kHistoryTable,
         {col("HIS_SECU", ftInteger), col("HIS_FECH", ftDateTime), col("COD_USUA", ftString, 64),
          col("HIS_OPER", ftFixedChar, 1), col("HIS_TABL", ftString, 8), col("COD_EMPR", ftSmallint),
          col("COD_EMPL", ftFloat), col("NRO_CONT", ftFixedChar, 12), col("HIS_CLAV", ftString, 255),
          col("HIS_CAMB", ftString)},
         {QStringLiteral("HIS_SECU")},
         {{QStringLiteral("COD_EMPR"), QStringLiteral("COD_EMPL"), QStringLiteral("NRO_CONT")}},
         QStringLiteral("HIS_SECU")},
    };
}

// The key becomes a table constraint, which allows for several columns. GN_PROGR, for example,
// gives COD_PROG and TIP_USUA with NOT NULL, PAT_PROG without it, and PRIMARY KEY (COD_PROG,
// TIP_USUA). Indexes are left to CreateTable.
QString createStatement(const Engine &engine, const TableDef &t)
{
    QStringList parts;
    for (const SColumn &c : t.columns) {
        // An empty identity equals no column name, so tables without one take columnType
        // throughout.
        const QString type = c.name == t.identity ? engine.identityType() : engine.columnType(c);
        QString line = c.name + QLatin1Char(' ') + type;
        // SQLite accepts NULL in most primary key columns unless NOT NULL is spelled out. The
        // comparison is case-sensitive, so key names must be written exactly as in columns.
        if (t.key.contains(c.name))
            line += QStringLiteral(" NOT NULL");
        parts.append(line);
    }
    parts.append(QStringLiteral("PRIMARY KEY (%1)").arg(t.key.join(QLatin1String(", "))));
    return QStringLiteral("CREATE TABLE %1 (\n  %2\n)").arg(t.name, parts.join(QLatin1String(",\n  ")));
}

}  // namespace

// Built at the first call and kept until the program ends, so the pointers FindTable hands out
// stay valid.
const QList<TableDef> &PayrollTables()
{
    static const QList<TableDef> tables = makeTables();
    return tables;
}

// Null when nothing matches, which includes the version table; callers must rule that out before
// dereferencing.
const TableDef *FindTable(const QString &name)
{
    for (const TableDef &t : PayrollTables())
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

int PayrollSchemaVersion()
{
    // Relies on the steps being in ascending order. Without any, the schema counts as version 1,
    // the state the first step starts from.
    const QList<SchemaMigration> &steps = PayrollMigrations();
    return steps.isEmpty() ? 1 : steps.last().version;
}

int StoredSchemaVersion(Engine &engine)
{
    if (engine.tableColumns(kVersionTable).isEmpty())
        return 0;
    // MAX answers one row even for an empty table, holding NULL, which toInt turns into 0; a
    // version table without a row thus counts as no record.
    const SqlAnswer a = engine.query({QStringLiteral("SELECT MAX(VERSION) FROM %1").arg(kVersionTable), {}});
    return a.rows.isEmpty() ? 0 : a.rows.first().value(0).toInt();
}

// Updates without a WHERE clause and inserts nothing, so the row must exist already; CreateSchema
// puts it there.
void StoreSchemaVersion(Engine &engine, int version)
{
    engine.execute(
        {QStringLiteral("UPDATE %1 SET VERSION = %2").arg(kVersionTable, engine.placeholder(1)), {qlonglong(version)}});
}

QString SchemaVersionTable()
{
    return kVersionTable;
}

QString ChangeHistoryTable()
{
    return kHistoryTable;
}

// Indexes are numbered from 1 within their table: NM_CONTR gets NM_CONTR_I1 on (COD_EMPR,
// COD_EMPL). An index inserted ahead of others in the list shifts the names of those after it.
void CreateTable(Engine &engine, const TableDef &t)
{
    engine.executeScript(createStatement(engine, t));
    int n = 0;
    for (const QStringList &index : t.indexes)
        engine.executeScript(
            QStringLiteral("CREATE INDEX %1_I%2 ON %1 (%3)").arg(t.name).arg(++n).arg(index.join(QLatin1String(", "))));
}

// True even for a partial set of tables or a lone version table, where CheckSchema would still
// refuse.
bool HasSchemaTables(Engine &engine)
{
    if (!engine.tableColumns(kVersionTable).isEmpty())
        return true;
    for (const TableDef &t : PayrollTables())
        if (!engine.tableColumns(t.name).isEmpty())
            return true;
    return false;
}

// Which tables exist is settled before any statement changes something, so a refusal leaves the
// database as it was. Replacing loses the rows of every table dropped; tables outside the schema
// are left alone.
void CreateSchema(Engine &engine, bool replaceExisting)
{
    QStringList existing;
    for (const TableDef &t : PayrollTables())
        if (!engine.tableColumns(t.name).isEmpty())
            existing.append(t.name);
    const bool hasVersion = !engine.tableColumns(kVersionTable).isEmpty();
    if ((!existing.isEmpty() || hasVersion) && !replaceExisting)
        throw EServerError(
            QStringLiteral("The database already holds the tables %1")
                .arg((existing.isEmpty() ? QStringList{kVersionTable} : existing).join(QLatin1String(", "))));
    WriteTransaction tx(engine);
    // Drops just what was found, since DROP TABLE fails on a missing table; a table's indexes go
    // with it.
    for (const QString &name : std::as_const(existing))
        engine.executeScript(QStringLiteral("DROP TABLE ") + name);
    if (hasVersion)
        engine.executeScript(QStringLiteral("DROP TABLE ") + kVersionTable);
    for (const TableDef &t : PayrollTables())
        CreateTable(engine, t);
    engine.executeScript(QStringLiteral("CREATE TABLE %1 (VERSION INTEGER NOT NULL)").arg(kVersionTable));
    // The tables were just made from the current list, so the record starts at the latest version
    // and no migration step applies to them.
    engine.execute({QStringLiteral("INSERT INTO %1 (VERSION) VALUES (%2)").arg(kVersionTable, engine.placeholder(1)),
                    {qlonglong(PayrollSchemaVersion())}});
}

void CreateSchema(const SConnectionParams &params, bool replaceExisting)
{
    auto engine = Engine::open(params, Engine::Mode::Maintain);
    // Must come before the other overload, which opens a transaction: SQLite cannot switch to WAL
    // mode inside one.
    engine->prepareNewDatabase();
    CreateSchema(*engine, replaceExisting);
}

void CheckSchema(Engine &engine, const QString &database)
{
    if (engine.tableColumns(kVersionTable).isEmpty())
        throw EServerError(QStringLiteral("%1 holds no payroll tables").arg(database));
    // The number must match exactly: with PayrollSchemaVersion() at 2, databases at 1 and at 3 are
    // both refused. A version table without a row passes the test above and is reported here as
    // version 0.
    const int version = StoredSchemaVersion(engine);
    if (version != PayrollSchemaVersion())
        throw EServerError(QStringLiteral("%1 holds payroll tables of version %2; this server reads version %3")
                               .arg(database)
                               .arg(version)
                               .arg(PayrollSchemaVersion()));
}
