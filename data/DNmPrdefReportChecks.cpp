// The report's exceptions page and per-header totals.
#include "DNmPrdefReportChecks.h"

#include "DNmPrdef.h"

#include "core/exceptions.h"
#include "db/sclientdataset.h"
#include "session/application.h"

using namespace Qt::StringLiterals;

// A field name outside m_fields, or a cursor past the last row, reads as null instead of failing.
// clear() empties the rows but leaves m_row where it was, so first() has to start the next pass.
QVariant SMemoryReportList::value(const QString &field) const
{
    const qsizetype column = m_fields.indexOf(field);
    if (eof() || column < 0)
        return {};
    return m_rows[size_t(m_row)].value(column);
}

// --- TReportExceptions ---------------------------------------------------

TReportExceptions::TReportExceptions(TDtmNmPrdef *dtm)
    : m_dtm(dtm),
      m_list(u"frxExcepciones"_s, {u"COD_EMPL"_s, u"NRO_CONT"_s, u"NOMBRE"_s, u"EXCEPCION"_s}),
      m_closing(this)
{}

QString TReportExceptions::ClosingRow::name() const
{
    return u"frxCierre"_s;
}

// Count() is asked afresh on each read, so the sentence covers only the exceptions noted up to
// that moment. A field other than RESUMEN reads as null.
QVariant TReportExceptions::ClosingRow::value(const QString &field) const
{
    if (field != u"RESUMEN")
        return {};
    const int n = m_owner->Count();
    if (n == 0)
        return u"No se encontraron excepciones."_s;
    return n == 1 ? u"Se encontró 1 excepción."_s : u"Se encontraron %1 excepciones."_s.arg(n);
}

// Runs the move and swallows an EDatabaseError only if a row it looks at holds a missing code;
// otherwise the bare throw passes the original exception on.
void TReportExceptions::read(SClientDataSet *list, const std::function<void()> &move)
{
    try {
        move();
    } catch (const EDatabaseError &) {
        // A move of the header list re-queries both detail lists, each on its
        // first row, and the rule keeps only the first refusal: both rows are
        // looked at.
        bool explained = false;
        if (list == m_dtm->QryNmPrdef()) {
            explained = noteMissing(m_dtm->QryNmPrnov());
            // noteMissing stands left of || so that it runs even when the novelties already
            // explained the error; the other way round, short-circuiting would leave the period's
            // missing code out of the list.
            explained = noteMissing(m_dtm->QryNmPrpan()) || explained;
        } else {
            explained = noteMissing(list);
        }
        if (!explained)
            throw;
    }
}

void TReportExceptions::headerEntered()
{
    if (m_dtm->QryNmPrdefFEC_DEJA->IsNull())
        note(u"Sin fecha de retiro"_s);
}

// Looks each code up again instead of reading the error's text, so a novelty lacking both its
// concept and its third party gets two entries from one refusal. A null code is passed over, as in
// the rules.
bool TReportExceptions::noteMissing(SClientDataSet *list)
{
    if (!list->Active() || list->IsEmpty())
        return false;
    bool missing = false;
    if (list == m_dtm->QryNmPrnov()) {
        const QVariant conceptCode = m_dtm->QryNmPrnovCOD_CONC->Value();
        const QVariant third = m_dtm->QryNmPrnovCOD_TERC->Value();
        if (!conceptCode.isNull() && !conceptExists(conceptCode)) {
            note(u"Novedad con el concepto %1, que no existe"_s.arg(m_dtm->QryNmPrnovCOD_CONC->AsString()));
            missing = true;
        }
        if (!third.isNull() && !thirdPartyExists(third)) {
            note(u"Novedad con el tercero %1, que no existe"_s.arg(m_dtm->QryNmPrnovCOD_TERC->AsString()));
            missing = true;
        }
    } else if (list == m_dtm->QryNmPrpan()) {
        const QVariant conceptCode = m_dtm->QryNmPrpanCOD_CONC->Value();
        if (!conceptCode.isNull() && !conceptExists(conceptCode)) {
            note(u"Prima de antigüedad con el concepto %1, que no existe"_s.arg(m_dtm->QryNmPrpanCOD_CONC->AsString()));
            missing = true;
        }
    }
    return missing;
}

// The same look-ups the lists' rules make.
bool TReportExceptions::conceptExists(const QVariant &code)
{
    TDtmGnLibre::ReConsultar(m_dtm->QryNmConce(), {Application::Tag(), code.toInt()});
    return !m_dtm->QryNmConce()->IsEmpty();
}

bool TReportExceptions::thirdPartyExists(const QVariant &code)
{
    TDtmGnLibre::ReConsultar(m_dtm->QryGnTerce(), {Application::Tag(), code.toDouble()});
    return !m_dtm->QryGnTerce()->IsEmpty();
}

// Files the text under the header current now. The outer trim drops the joining space when either
// name is empty: an empty surname with "ANA" gives " ANA", then "ANA". The appended values must
// keep the field order given to m_list in the constructor, since value() finds them by position.
void TReportExceptions::note(const QString &what)
{
    const QString name = (m_dtm->QryNmPrdefDtfApeEmpleado->AsString().trimmed() + u' '
                          + m_dtm->QryNmPrdefDtfNmbEmpleado->AsString().trimmed())
                             .trimmed();
    m_list.append({m_dtm->QryNmPrdefCOD_EMPL->AsString(), m_dtm->QryNmPrdefNRO_CONT->AsString(), name, what});
}

// --- SNoveltyTotals --------------------------------------------------------

QString SNoveltyTotals::name() const
{
    return u"frxTotNovedades"_s;
}

QVariant SNoveltyTotals::value(const QString &field) const
{
    if (field == u"VAL_TOTA")
        return m_total;
    if (field == u"SAL_NOVE")
        return m_balance;
    if (field == u"NRO_NOVE")
        return m_rows;
    return {};
}

// Has to run before a header's first Add, or the previous header's sums and row count carry over.
void SNoveltyTotals::Restart()
{
    m_total = m_balance = 0;
    m_rows = 0;
}

void SNoveltyTotals::Add(double total, double balance)
{
    m_total += total;
    m_balance += balance;
    ++m_rows;
}
