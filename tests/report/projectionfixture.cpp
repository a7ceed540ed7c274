/*
 * Fills four in-memory datasets for the projection report and binds them to an engine. addHeader
 * keeps each header twice: as a printable row of headers, and in m_headers, where the hook set by
 * the constructor looks up its novelties and periods by the same row number. When a header row is
 * entered, the hook notes the row and replaces the contents of both detail datasets. Header rows
 * must therefore come through addHeader, and the fixture must stay in place while an engine uses
 * it, since the hook and the variable handler hold its address.
 */
#include "projectionfixture.h"

#include "reportengine.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace {

// The order of names here is the column order of the rows. row() follows it by itself, so these
// lists can be reordered freely, except CompanyFields, whose row is written by position.
const QStringList HeaderFields = {u"ACT_USUA"_s,   u"ACT_HORA"_s, u"ACT_ESTA"_s,       u"COD_EMPR"_s,
                                  u"COD_EMPL"_s,   u"NRO_CONT"_s, u"DtfNmbEmpleado"_s, u"DtfApeEmpleado"_s,
                                  u"DtfCodInte"_s, u"COD_MDEJ"_s, u"DtfNomDeja"_s,     u"FEC_DEJA"_s};
const QStringList CompanyFields = {u"NOM_EMPR"_s, u"NIT_EMPR"_s, u"BMP_REPO"_s, u"PAI_EMPR"_s};
const QStringList NoveltyFields = {u"COD_EMPR"_s, u"RMT_NOVE"_s,   u"COD_EMPL"_s,  u"NRO_CONT"_s, u"COD_CONC"_s,
                                   u"SEC_CONC"_s, u"FEC_PAGO"_s,   u"FEC_REAL"_s,  u"TIP_NOVE"_s, u"CAN_NOVE"_s,
                                   u"VAL_CUOT"_s, u"NUM_CUOT"_s,   u"VAL_TOTA"_s,  u"SAL_NOVE"_s, u"COD_TERC"_s,
                                   u"ABR_APLI"_s, u"SEC_APLI"_s,   u"EST_NOVE"_s,  u"ACT_USUA"_s, u"ACT_HORA"_s,
                                   u"ACT_ESTA"_s, u"DtfNmbConc"_s, u"DtfNmbTerc"_s};
const QStringList PeriodFields = {
    u"ACT_USUA"_s, u"ACT_HORA"_s, u"ACT_ESTA"_s, u"COD_EMPR"_s, u"COD_EMPL"_s, u"NRO_CONT"_s, u"COD_CONC"_s,
    u"DIA_ACUM"_s, u"DIA_TOMT"_s, u"DIA_TOMD"_s, u"SEC_EMPL"_s, u"PER_DISF"_s, u"ARE_PERS"_s, u"FEC_PAGO"_s,
    u"FEC_CAU1"_s, u"FEC_CAU2"_s, u"FEC_DIS1"_s, u"FEC_DIS2"_s, u"SEC_APLI"_s, u"OBS_ERVA"_s, u"DtfNmbConce"_s};

// Turns values by name into a row by position. A field missing from the map becomes an invalid
// QVariant, which keeps the later columns in place; a name not in fields is dropped.
QVariantList row(const QStringList &fields, const QVariantMap &values)
{
    QVariantList r;
    for (const QString &f : fields)
        r << values.value(f);
    return r;
}

}  // namespace

ProjectionFixture::ProjectionFixture()
    : headers(u"QryNmPrdef"_s, HeaderFields),
      company(u"QryGnEmpre"_s, CompanyFields),
      novelties(u"frxDBQryNmprNov"_s, NoveltyFields),
      periods(u"frxDBqryNmPrpan"_s, PeriodFields)
{
    // The values stand in the order of CompanyFields: name, number, logo bytes, country code.
    company.addRow({u"COMERCIALIZADORA ANDINA DE SERVICIOS S.A."_s, 900123456.0, logo(), 169});
    headers.onMasterRow = [this](MemoryDataset &ds) {
        // The dataset row doubles as the index into m_headers, so the two lists must keep the same
        // length and order.
        const Header &h = m_headers.at(ds.currentRow());
        requeried << ds.currentRow();
        QList<QVariantList> nov, per;
        // The loop variable is a copy, so filling in the keys leaves the stored header unchanged.
        // Key values already in the map are overwritten, which ties each detail row to its header.
        for (QVariantMap v : h.novelties) {
            v[u"COD_EMPR"_s] = 1;
            v[u"COD_EMPL"_s] = h.codEmpl;
            v[u"NRO_CONT"_s] = h.nroCont;
            nov << row(NoveltyFields, v);
        }
        for (QVariantMap v : h.periods) {
            v[u"COD_EMPR"_s] = 1;
            v[u"COD_EMPL"_s] = h.codEmpl;
            v[u"NRO_CONT"_s] = h.nroCont;
            per << row(PeriodFields, v);
        }
        // setRows also rewinds to the first row. It is called for empty lists too, or the previous
        // header's rows would print again.
        novelties.setRows(nov);
        periods.setRows(per);
    };
}

void ProjectionFixture::addHeader(const Header &h)
{
    m_headers << h;
    // An invalid fecDeja is stored as an empty QVariant, so the column reads as having no value
    // rather than as holding an invalid date.
    headers.addRow(row(HeaderFields, {{u"ACT_USUA"_s, u"ADMIN"_s},
                                      {u"ACT_HORA"_s, QDateTime(QDate(2024, 1, 2), QTime(8, 0))},
                                      {u"ACT_ESTA"_s, u"A"_s},
                                      {u"COD_EMPR"_s, 1},
                                      {u"COD_EMPL"_s, h.codEmpl},
                                      {u"NRO_CONT"_s, h.nroCont},
                                      {u"DtfNmbEmpleado"_s, h.names},
                                      {u"DtfApeEmpleado"_s, h.surnames},
                                      {u"DtfCodInte"_s, u"I-1"_s},
                                      {u"COD_MDEJ"_s, h.codMdej},
                                      {u"DtfNomDeja"_s, h.reason},
                                      {u"FEC_DEJA"_s, h.fecDeja.isValid() ? QVariant(h.fecDeja) : QVariant()}}));
}

QVariantMap ProjectionFixture::novelty(int n)
{
    // The keys COD_EMPR, COD_EMPL and NRO_CONT are left to the hook. Numbers vary with n so that
    // rows can be told apart: n = 2 gives concept 102, three instalments of 3703.5 and a total of
    // 11110.5.
    return {{u"RMT_NOVE"_s, 0},
            {u"COD_CONC"_s, 100 + n},
            {u"SEC_CONC"_s, n},
            {u"FEC_PAGO"_s, QDateTime(QDate(2024, 2, 15), QTime(0, 0))},
            {u"FEC_REAL"_s, QDateTime(QDate(2024, 2, 16), QTime(0, 0))},
            {u"TIP_NOVE"_s, u"V"_s},
            {u"CAN_NOVE"_s, 1.0 + n},
            {u"VAL_CUOT"_s, 1234.5 * (n + 1)},
            {u"NUM_CUOT"_s, n + 1},
            {u"VAL_TOTA"_s, 1234.5 * (n + 1) * (n + 1)},
            {u"SAL_NOVE"_s, 100.0 * n},
            {u"COD_TERC"_s, 800100200.0 + n},
            {u"ABR_APLI"_s, u"US"_s},
            {u"SEC_APLI"_s, n},
            {u"EST_NOVE"_s, u"D"_s},
            {u"ACT_USUA"_s, u"ADMIN"_s},
            {u"ACT_HORA"_s, QDateTime(QDate(2024, 1, 2), QTime(8, 0))},
            {u"ACT_ESTA"_s, u"A"_s},
            {u"DtfNmbConc"_s, u"CONCEPTO %1"_s.arg(100 + n)},
            {u"DtfNmbTerc"_s, u"TERCERO %1"_s.arg(n)}};
}

QVariantMap ProjectionFixture::period(int n)
{
    // The years move with n: n = 1 gives 2021, accrual dates from 1 January to 31 December 2021,
    // and leave dates from 1 to 20 March 2022.
    return {{u"ACT_USUA"_s, u"ADMIN"_s},
            {u"ACT_HORA"_s, QDateTime(QDate(2024, 1, 2), QTime(8, 0))},
            {u"ACT_ESTA"_s, u"A"_s},
            {u"COD_CONC"_s, 300 + n},
            {u"DIA_ACUM"_s, 15.0 + n},
            {u"DIA_TOMT"_s, 5.0},
            {u"DIA_TOMD"_s, 2.0},
            {u"SEC_EMPL"_s, n + 1},
            {u"PER_DISF"_s, 2020 + n},
            {u"FEC_PAGO"_s, QDateTime(QDate(2023, 6, 30), QTime(0, 0))},
            {u"FEC_CAU1"_s, QDateTime(QDate(2020 + n, 1, 1), QTime(0, 0))},
            {u"FEC_CAU2"_s, QDateTime(QDate(2020 + n, 12, 31), QTime(0, 0))},
            {u"FEC_DIS1"_s, QDateTime(QDate(2021 + n, 3, 1), QTime(0, 0))},
            {u"FEC_DIS2"_s, QDateTime(QDate(2021 + n, 3, 20), QTime(0, 0))},
            {u"SEC_APLI"_s, 7},
            {u"OBS_ERVA"_s, u"PERIODO %1"_s.arg(n)},
            {u"DtfNmbConce"_s, u"PRIMA %1"_s.arg(300 + n)}};
}

QByteArray ProjectionFixture::logo(const char *format)
{
    QImage image(160, 100, QImage::Format_RGB32);
    image.fill(QColor(20, 70, 140));
    QPainter p(&image);
    p.fillRect(QRect(20, 20, 120, 60), QColor(240, 190, 30));
    p.fillRect(QRect(50, 35, 60, 30), Qt::white);
    // The painter has to finish before the image is saved.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

void ProjectionFixture::bind(ReportEngine &engine)
{
    // The engine gets the addresses of the members, not copies, so rows added after bind are still
    // seen.
    engine.addDataset(&headers);
    engine.addDataset(&company);
    engine.addDataset(&novelties);
    engine.addDataset(&periods);
    engine.setVariableHandler([this](const QString &name, QVariant &value) {
        if (name == u"gStNomProg") {
            value = u"ZNmPrdef"_s;
            return true;
        }
        if (name == u"gStCodUsua") {
            // Read when the engine asks, so a test may change userCode after bind.
            value = userCode;
            return true;
        }
        // Other names are declined with value untouched.
        return false;
    });
}
