/*
 * Copies payroll novelties into projected ones and tells beforehand what that copy would change.
 * One table, kTransfers, drives both, so the comparison covers the same fields and the same
 * handling of empties as the load. Comparar indexes the projection's rows by key, then walks the
 * payroll rows and marks each one; ClavesNuevas gathers the keys marked new, and ClaveFuente gives
 * the key of the current payroll row, so that a later load can be limited to them. copy writes to
 * the field and valueToWrite only computes the value: a change to one must be made in the other.
 */
#include "novedadescarga.h"

#include "DNmPrdef.h"

#include "core/sysutils.h"
#include "db/sclientdataset.h"
#include "db/sfield.h"

#include <QDateTime>

#include <cmath>
#include <map>

using namespace Qt::StringLiterals;

namespace NovedadesCarga {

namespace {

// Chooses the pair of accessors that carries a value across, such as AsInteger with SetAsInteger.
enum class Kind { Integer, Float, Text, DateTime };

// What an empty source value becomes: a code or a date stays empty (a
// novelty without third party keeps none, an empty date never turns into
// 30 December 1899); an amount or a count is 0.
enum class Empty { Stays, Zero };

// Holds pointers to members, not fields, so the table can be a constant; each use applies them to
// the data module at hand, as dtm.*t.target.
struct Transfer
{
    SField *TDtmNmPrdef::*target;
    SField *TDtmNmPrdef::*source;
    Kind kind;
    Empty empty;
};

// In the order the target fields are written.
constexpr Transfer kTransfers[] = {
    {&TDtmNmPrdef::QryNmPrnovCOD_EMPR, &TDtmNmPrdef::QryNmNovedCOD_EMPR, Kind::Integer, Empty::Stays},
    {&TDtmNmPrdef::QryNmPrnovRMT_NOVE, &TDtmNmPrdef::QryNmNovedRMT_NOVE, Kind::Integer, Empty::Stays},
    {&TDtmNmPrdef::QryNmPrnovCOD_EMPL, &TDtmNmPrdef::QryNmNovedCOD_EMPL, Kind::Float, Empty::Stays},
    {&TDtmNmPrdef::QryNmPrnovNRO_CONT, &TDtmNmPrdef::QryNmNovedNRO_CONT, Kind::Text, Empty::Stays},
    {&TDtmNmPrdef::QryNmPrnovCOD_CONC, &TDtmNmPrdef::QryNmNovedCOD_CONC, Kind::Integer, Empty::Stays},
    {&TDtmNmPrdef::QryNmPrnovSEC_CONC, &TDtmNmPrdef::QryNmNovedSEC_CONC, Kind::Integer, Empty::Stays},
    {&TDtmNmPrdef::QryNmPrnovFEC_PAGO, &TDtmNmPrdef::QryNmNovedFEC_PAGO, Kind::DateTime, Empty::Stays},
    {&TDtmNmPrdef::QryNmPrnovFEC_REAL, &TDtmNmPrdef::QryNmNovedFEC_REAL, Kind::DateTime, Empty::Stays},
    {&TDtmNmPrdef::QryNmPrnovTIP_NOVE, &TDtmNmPrdef::QryNmNovedTIP_NOVE, Kind::Text, Empty::Stays},
    {&TDtmNmPrdef::QryNmPrnovCAN_NOVE, &TDtmNmPrdef::QryNmNovedCAN_NOVE, Kind::Float, Empty::Zero},
    {&TDtmNmPrdef::QryNmPrnovVAL_CUOT, &TDtmNmPrdef::QryNmNovedVAL_CUOT, Kind::Float, Empty::Zero},
    {&TDtmNmPrdef::QryNmPrnovNUM_CUOT, &TDtmNmPrdef::QryNmNovedNUM_CUOT, Kind::Integer, Empty::Zero},
    {&TDtmNmPrdef::QryNmPrnovVAL_TOTA, &TDtmNmPrdef::QryNmNovedVAL_TOTA, Kind::Float, Empty::Zero},
    {&TDtmNmPrdef::QryNmPrnovSAL_NOVE, &TDtmNmPrdef::QryNmNovedSAL_NOVE, Kind::Float, Empty::Zero},
    {&TDtmNmPrdef::QryNmPrnovCOD_TERC, &TDtmNmPrdef::QryNmNovedCOD_TERC, Kind::Float, Empty::Stays},
    {&TDtmNmPrdef::QryNmPrnovABR_APLI, &TDtmNmPrdef::QryNmNovedABR_APLI, Kind::Text, Empty::Stays},
    {&TDtmNmPrdef::QryNmPrnovSEC_APLI, &TDtmNmPrdef::QryNmNovedSEC_APLI, Kind::Integer, Empty::Stays},
    {&TDtmNmPrdef::QryNmPrnovEST_NOVE, &TDtmNmPrdef::QryNmNovedEST_NOVE, Kind::Text, Empty::Stays},
};

// The value the load gives the target field for the source's current row.
QVariant valueToWrite(const SField *from, Kind kind, Empty empty)
{
    // An invalid QVariant stands here for the Clear() that copy does. The zero is an integer or a
    // double, which is enough because the table pairs Empty::Zero with Integer and Float only.
    if (from->IsNull()) {
        if (empty == Empty::Stays)
            return {};
        return kind == Kind::Integer ? QVariant(qint32(0)) : QVariant(0.0);
    }
    switch (kind) {
    case Kind::Integer:
        return from->AsInteger();
    case Kind::Float:
        return from->AsFloat();
    case Kind::Text:
        return from->AsString();
    case Kind::DateTime:
        return from->AsDateTime();
    }
    return {};
}

// Writes what valueToWrite computes, straight into the target field.
void copy(SField *to, const SField *from, Kind kind, Empty empty)
{
    if (from->IsNull()) {
        if (empty == Empty::Stays)
            to->Clear();
        else if (kind == Kind::Integer)
            to->SetAsInteger(0);
        else
            to->SetAsFloat(0);
        // Leaves before the switch, which would overwrite the cleared field with a conversion of
        // the null.
        return;
    }
    switch (kind) {
    case Kind::Integer:
        to->SetAsInteger(from->AsInteger());
        break;
    case Kind::Float:
        to->SetAsFloat(from->AsFloat());
        break;
    case Kind::Text:
        to->SetAsString(from->AsString());
        break;
    case Kind::DateTime:
        to->SetAsDateTime(from->AsDateTime());
        break;
    }
}

bool isEmpty(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// Two stored values of a field: fixed-length texts without their padding
// (an empty text is no text), amounts to a millionth of a cent, and the
// rest as they are.
bool sameValue(const SField *field, const QVariant &a, const QVariant &b)
{
    // Tested before the check for empties, so that a null and a text of blanks count as equal:
    // both trim to "". Likewise "AB  " equals "AB".
    if (field->DataType() == ftString || field->DataType() == ftFixedChar)
        return SysUtils::TrimRight(a.toString()) == SysUtils::TrimRight(b.toString());
    // One empty side is enough to differ: a stored null amount is not the 0 the load would write.
    if (isEmpty(a) || isEmpty(b))
        return isEmpty(a) && isEmpty(b);
    switch (field->DataType()) {
    case ftSmallint:
    case ftInteger:
        return a.toLongLong() == b.toLongLong();
    case ftFloat: {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return std::abs(x - y) <= 1e-8 * std::max({1.0, std::abs(x), std::abs(y)});
    }
    case ftDateTime:
        return a.toDateTime() == b.toDateTime();
    default:
        return a == b;
    }
}

// How the clerk sees a stored value; where the grid's text of two different
// values is the same (an amount past its cents), the value itself.
std::pair<QString, QString> shown(const SField *field, const QVariant &actual, const QVariant &nueva)
{
    QString a = field->DisplayTextOf(actual);
    QString n = field->DisplayTextOf(nueva);
    // Both texts are replaced together, so the clerk compares two values in the same form.
    if (a == n) {
        a = field->TextOf(actual);
        n = field->TextOf(nueva);
    }
    return {a, n};
}

// Must build the key just as ClaveFuente does, in the same order and with the contract's padding
// trimmed; otherwise a stored row would not be found and its novelty would pass as new.
Clave keyOf(const QVariant &empr, const QVariant &empl, const QVariant &cont, const QVariant &conc, const QVariant &sec)
{
    return {empr.toInt(), empl.toDouble(), SysUtils::TrimRight(cont.toString()), conc.toInt(), sec.toInt()};
}

}  // namespace

// Key fields are written too, unlike in Comparar's list of differences, which skips them.
void Copiar(TDtmNmPrdef &dtm)
{
    for (const Transfer &t : kTransfers)
        copy(dtm.*t.target, dtm.*t.source, t.kind, t.empty);
}

// Depends on the row QryNmNoved is on, so the caller moves the dataset first.
Clave ClaveFuente(const TDtmNmPrdef &dtm)
{
    return {dtm.QryNmNovedCOD_EMPR->AsInteger(), dtm.QryNmNovedCOD_EMPL->AsFloat(),
            SysUtils::TrimRight(dtm.QryNmNovedNRO_CONT->AsString()), dtm.QryNmNovedCOD_CONC->AsInteger(),
            dtm.QryNmNovedSEC_CONC->AsInteger()};
}

QList<Fila> Comparar(TDtmNmPrdef &dtm)
{
    SClientDataSet *source = dtm.QryNmNoved();
    SClientDataSet *target = dtm.QryNmPrnov();

    // The projection's rows by key, read through the list without moving it.
    std::map<Clave, int> stored;
    // With the projection's dataset closed the index stays empty and each payroll row comes out as
    // Nueva.
    if (target->Active()) {
        // FetchedCount covers only the rows read so far; a row left unread would make its novelty
        // look new. The loop also ends when FetchMore returns false.
        while (!target->AllFetched() && target->FetchMore()) {
        }
        for (int i = 0; i < target->FetchedCount(); ++i) {
            const auto at = [&](const SField *f) { return target->RowValue(i, f); };
            // emplace keeps the first row where two share a key.
            stored.emplace(keyOf(at(dtm.QryNmPrnovCOD_EMPR), at(dtm.QryNmPrnovCOD_EMPL), at(dtm.QryNmPrnovNRO_CONT),
                                 at(dtm.QryNmPrnovCOD_CONC), at(dtm.QryNmPrnovSEC_CONC)),
                           i);
        }
    }

    QList<Fila> filas;
    // The source is really moved, because ClaveFuente and valueToWrite read its current row.
    for (source->First(); !source->Eof(); source->Next()) {
        Fila fila;
        fila.clave = ClaveFuente(dtm);
        // Finds the table's entry for a target field and coerces the value to that field's type,
        // so the preview shows what the load would store, not the source's raw value. Nothing is
        // assigned to the field.
        const auto written = [&](SField *TDtmNmPrdef::*field) {
            for (const Transfer &t : kTransfers) {
                if (t.target == field)
                    return (dtm.*t.target)->Coerce(valueToWrite(dtm.*t.source, t.kind, t.empty));
            }
            return QVariant();
        };
        fila.concepto = dtm.QryNmPrnovCOD_CONC->DisplayTextOf(written(&TDtmNmPrdef::QryNmPrnovCOD_CONC));
        fila.secuencia = dtm.QryNmPrnovSEC_CONC->DisplayTextOf(written(&TDtmNmPrdef::QryNmPrnovSEC_CONC));
        fila.fechaPago = dtm.QryNmPrnovFEC_PAGO->DisplayTextOf(written(&TDtmNmPrdef::QryNmPrnovFEC_PAGO));
        fila.valorTotal = dtm.QryNmPrnovVAL_TOTA->DisplayTextOf(written(&TDtmNmPrdef::QryNmPrnovVAL_TOTA));

        // When no row is found, the mark keeps its default, Nueva, and no differences are listed.
        const auto found = stored.find(fila.clave);
        if (found != stored.end()) {
            for (const Transfer &t : kTransfers) {
                SField *field = dtm.*t.target;
                // The key has already matched, so only the other fields can tell the rows apart.
                if (field->InKey())
                    continue;
                const QVariant nueva = field->Coerce(valueToWrite(dtm.*t.source, t.kind, t.empty));
                const QVariant actual = target->RowValue(found->second, field);
                if (!sameValue(field, actual, nueva)) {
                    const auto [a, n] = shown(field, actual, nueva);
                    fila.diferencias.append({field->DisplayName(), a, n});
                }
            }
            fila.marca = fila.diferencias.isEmpty() ? Marca::Igual : Marca::Distinta;
        }
        filas.append(fila);
    }
    return filas;
}

// Gives keys, not rows: two new rows under one key count once.
std::set<Clave> ClavesNuevas(const QList<Fila> &filas)
{
    std::set<Clave> claves;
    for (const Fila &f : filas) {
        if (f.marca == Marca::Nueva)
            claves.insert(f.clave);
    }
    return claves;
}

}  // namespace NovedadesCarga
