#pragma once

#include <QList>
#include <QString>

#include <set>
#include <tuple>

class TDtmNmPrdef;

// What "Cargar Novedades" copies of the employee's payroll novelties into
// the header's projected novelties, and how the two compare.
namespace NovedadesCarga {

// Writes the fields of the payroll novelty QryNmNoved is on into the
// projected novelty QryNmPrnov is editing, as the load writes them.
void Copiar(TDtmNmPrdef &dtm);

// The key a projected novelty is stored under: company, employee, contract,
// concept and sequence.
using Clave = std::tuple<int, double, QString, int, int>;
// The key of the payroll novelty QryNmNoved is on.
Clave ClaveFuente(const TDtmNmPrdef &dtm);

enum class Marca {
    Nueva,     // no projected novelty under its key
    Igual,     // one under its key, every copied field as the load would write it
    Distinta,  // one under its key with other values
};

// A copied field whose stored value is not the one the load would write.
struct Diferencia
{
    QString campo;
    QString actual;  // as stored in the projection
    QString nueva;   // as the load would write it
};

struct Fila
{
    Clave clave;
    Marca marca = Marca::Nueva;
    QString concepto;
    QString secuencia;
    QString fechaPago;
    QString valorTotal;
    QList<Diferencia> diferencias;
};

// Every payroll novelty of QryNmNoved, in its order, marked against the
// projected novelties of QryNmPrnov (read to their end; its current row
// stays). QryNmNoved is left past its last row.
QList<Fila> Comparar(TDtmNmPrdef &dtm);

std::set<Clave> ClavesNuevas(const QList<Fila> &filas);

}  // namespace NovedadesCarga
