#pragma once

#include "db/dtmgnlibre.h"

#include <QObject>
#include <QString>
#include <QVariantList>

class SClientDataSet;
class SDCOMConnection;
class SField;
class TfrxEstandar;

// What the data module's rules need of the maintenance window: the signed-in
// user for the audit stamps and the two record counters they rewrite. The
// window hands itself over when it is created.
class IDtmNmPrdefHost
{
public:
    virtual QString CodiUsua() const = 0;
    // The counters of the tabs "Novedades" and "Prima Antiguedad".
    virtual void SetLblNroRegistros(const QString &caption) = 0;
    virtual void SetLblRegPA(const QString &caption) = 0;

protected:
    ~IDtmNmPrdefHost() = default;
};

// The module's data module: its datasets and the business rules on their
// events. Owned by the application object.
class TDtmNmPrdef : public QObject
{
    Q_OBJECT

public:
    explicit TDtmNmPrdef(QObject *owner);
    ~TDtmNmPrdef() override;

    // The projection headers, the window's main list.
    SClientDataSet *QryNmPrdef() const { return m_qryNmPrdef; }
    // The current company's record, for the report heading.
    SClientDataSet *QryGnEmpre() const { return m_qryGnEmpre; }
    // Lookups of the rules.
    SClientDataSet *QryBiEmple() const { return m_qryBiEmple; }
    SClientDataSet *QryNmMdeja() const { return m_qryNmMdeja; }
    SClientDataSet *QryNmContr() const { return m_qryNmContr; }
    SClientDataSet *QryNmConce() const { return m_qryNmConce; }
    SClientDataSet *QryGnTerce() const { return m_qryGnTerce; }
    // The current header's projected novelties and seniority-bonus periods.
    SClientDataSet *QryNmPrnov() const { return m_qryNmPrnov; }
    SClientDataSet *QryNmPrpan() const { return m_qryNmPrpan; }
    // The employee's current payroll novelties, the source of "Cargar Novedades".
    SClientDataSet *QryNmNoved() const { return m_qryNmNoved; }

    // Every dataset reaches the server through the window's connection.
    void SetRemoteServer(SDCOMConnection *connection);

    IDtmNmPrdefHost *Host() const { return m_host; }
    void SetHost(IDtmNmPrdefHost *host) { m_host = host; }

    // The audit stamp of a row being added ("A") or modified ("M"): the
    // signed-in user, the time and the operation go into its three columns.
    void SellarAuditoria(SField *usuario, SField *hora, SField *estado, const QString &operacion);

    // --- rules of the headers
    void QryNmPrdefNewRecord(SClientDataSet *DataSet);
    void QryNmPrdefAfterEdit(SClientDataSet *DataSet);
    void QryNmPrdefCOD_EMPLValidate(SField *Sender);
    void QryNmPrdefCalcFields(SClientDataSet *DataSet);
    // Not attached here: the window's company change attaches it.
    void QryNmPrdefAfterScroll(SClientDataSet *DataSet);

    // --- rules of the projected novelties
    void QryNmPrnovNewRecord(SClientDataSet *DataSet);
    void QryNmPrnovAfterEdit(SClientDataSet *DataSet);
    void QryNmPrnovCalcFields(SClientDataSet *DataSet);
    void QryNmPrnovAfterPost(SClientDataSet *DataSet);
    void QryNmPrnovAfterApplyUpdates(SClientDataSet *DataSet);

    // --- rules of the seniority-bonus periods
    void QryNmPrpanNewRecord(SClientDataSet *DataSet);
    void QryNmPrpanCalcFields(SClientDataSet *DataSet);
    void QryNmPrpanAfterPost(SClientDataSet *DataSet);

    // --- the projection report (DNmPrdefReport.cpp)
    TfrxEstandar *frxEstandar() const { return m_frxEstandar; }
    // The report's value of a variable: gStDateFormat, gSmCodEmpr,
    // gStCodUsua and gStNomProg, by exact name; any other name keeps Value.
    void frxEstandarGetValue(const QString &VarName, QVariant &Value);

    // --- fields, each also a child object named dataset + field name
    // QryNmPrdef
    SField *QryNmPrdefACT_USUA = nullptr;
    SField *QryNmPrdefACT_HORA = nullptr;
    SField *QryNmPrdefACT_ESTA = nullptr;
    SField *QryNmPrdefCOD_EMPR = nullptr;
    SField *QryNmPrdefCOD_EMPL = nullptr;
    SField *QryNmPrdefNRO_CONT = nullptr;
    SField *QryNmPrdefDtfNmbEmpleado = nullptr;
    SField *QryNmPrdefDtfApeEmpleado = nullptr;
    SField *QryNmPrdefDtfCodInte = nullptr;
    SField *QryNmPrdefCOD_MDEJ = nullptr;
    SField *QryNmPrdefDtfNomDeja = nullptr;
    SField *QryNmPrdefFEC_DEJA = nullptr;

    // QryGnEmpre
    SField *QryGnEmpreNOM_EMPR = nullptr;
    SField *QryGnEmpreNIT_EMPR = nullptr;
    SField *QryGnEmpreBMP_REPO = nullptr;
    SField *QryGnEmprePAI_EMPR = nullptr;

    // QryBiEmple
    SField *QryBiEmpleNOM_EMPL = nullptr;
    SField *QryBiEmpleAPE_EMPL = nullptr;
    SField *QryBiEmpleCOD_INTE = nullptr;

    // QryNmMdeja
    SField *QryNmMdejaCOD_MDEJ = nullptr;
    SField *QryNmMdejaNOM_MDEJ = nullptr;

    // QryNmContr
    SField *QryNmContrNRO_CONT = nullptr;
    SField *QryNmContrCOD_EMPL = nullptr;

    // QryNmPrnov
    SField *QryNmPrnovCOD_EMPR = nullptr;
    SField *QryNmPrnovRMT_NOVE = nullptr;
    SField *QryNmPrnovCOD_EMPL = nullptr;
    SField *QryNmPrnovNRO_CONT = nullptr;
    SField *QryNmPrnovCOD_CONC = nullptr;
    SField *QryNmPrnovSEC_CONC = nullptr;
    SField *QryNmPrnovFEC_PAGO = nullptr;
    SField *QryNmPrnovFEC_REAL = nullptr;
    SField *QryNmPrnovTIP_NOVE = nullptr;
    SField *QryNmPrnovCAN_NOVE = nullptr;
    SField *QryNmPrnovVAL_CUOT = nullptr;
    SField *QryNmPrnovNUM_CUOT = nullptr;
    SField *QryNmPrnovVAL_TOTA = nullptr;
    SField *QryNmPrnovSAL_NOVE = nullptr;
    SField *QryNmPrnovCOD_TERC = nullptr;
    SField *QryNmPrnovABR_APLI = nullptr;
    SField *QryNmPrnovSEC_APLI = nullptr;
    SField *QryNmPrnovEST_NOVE = nullptr;
    SField *QryNmPrnovACT_USUA = nullptr;
    SField *QryNmPrnovACT_HORA = nullptr;
    SField *QryNmPrnovACT_ESTA = nullptr;
    SField *QryNmPrnovDtfNmbConc = nullptr;
    SField *QryNmPrnovDtfNmbTerc = nullptr;

    // QryNmConce
    SField *QryNmConceCOD_EMPR = nullptr;
    SField *QryNmConceCOD_CONC = nullptr;
    SField *QryNmConceNOM_CONC = nullptr;
    SField *QryNmConceRES_SALD = nullptr;
    SField *QryNmConceCAP_COMO = nullptr;
    SField *QryNmConceEXI_CCOS = nullptr;
    SField *QryNmConceEXI_TERC = nullptr;
    SField *QryNmConceVAL_MAXI = nullptr;
    SField *QryNmConceVAL_MINI = nullptr;

    // QryGnTerce
    SField *QryGnTerceCOD_TERC = nullptr;
    SField *QryGnTerceNOM_TERC = nullptr;
    SField *QryGnTerceAPE_TERC = nullptr;

    // QryNmNoved
    SField *QryNmNovedCOD_EMPR = nullptr;
    SField *QryNmNovedRMT_NOVE = nullptr;
    SField *QryNmNovedCOD_EMPL = nullptr;
    SField *QryNmNovedNRO_CONT = nullptr;
    SField *QryNmNovedCOD_CONC = nullptr;
    SField *QryNmNovedSEC_CONC = nullptr;
    SField *QryNmNovedFEC_PAGO = nullptr;
    SField *QryNmNovedFEC_REAL = nullptr;
    SField *QryNmNovedTIP_NOVE = nullptr;
    SField *QryNmNovedCAN_NOVE = nullptr;
    SField *QryNmNovedVAL_CUOT = nullptr;
    SField *QryNmNovedNUM_CUOT = nullptr;
    SField *QryNmNovedVAL_TOTA = nullptr;
    SField *QryNmNovedSAL_NOVE = nullptr;
    SField *QryNmNovedCOD_TERC = nullptr;
    SField *QryNmNovedABR_APLI = nullptr;
    SField *QryNmNovedSEC_APLI = nullptr;
    SField *QryNmNovedEST_NOVE = nullptr;
    SField *QryNmNovedACT_USUA = nullptr;
    SField *QryNmNovedACT_HORA = nullptr;
    SField *QryNmNovedACT_ESTA = nullptr;
    SField *QryNmNovedCAS_CONT = nullptr;

    // QryNmPrpan
    SField *QryNmPrpanACT_USUA = nullptr;
    SField *QryNmPrpanACT_HORA = nullptr;
    SField *QryNmPrpanACT_ESTA = nullptr;
    SField *QryNmPrpanCOD_EMPR = nullptr;
    SField *QryNmPrpanCOD_EMPL = nullptr;
    SField *QryNmPrpanNRO_CONT = nullptr;
    SField *QryNmPrpanCOD_CONC = nullptr;
    SField *QryNmPrpanDIA_ACUM = nullptr;
    SField *QryNmPrpanDIA_TOMT = nullptr;
    SField *QryNmPrpanDIA_TOMD = nullptr;
    SField *QryNmPrpanSEC_EMPL = nullptr;
    SField *QryNmPrpanPER_DISF = nullptr;
    SField *QryNmPrpanARE_PERS = nullptr;
    SField *QryNmPrpanFEC_PAGO = nullptr;
    SField *QryNmPrpanFEC_CAU1 = nullptr;
    SField *QryNmPrpanFEC_CAU2 = nullptr;
    SField *QryNmPrpanFEC_DIS1 = nullptr;
    SField *QryNmPrpanFEC_DIS2 = nullptr;
    SField *QryNmPrpanSEC_APLI = nullptr;
    SField *QryNmPrpanOBS_ERVA = nullptr;
    SField *QryNmPrpanDtfNmbConce = nullptr;

private:
    void DeclareDataSets();
    void AttachRules();

    // The running context the rules read.
    static qint32 Empresa();
    QString CodiUsua() const;
    // Company, employee and contract of the current header, for its details.
    QVariantList DetailKey() const;
    static QString NroRegistros(SClientDataSet *dataSet);
    void SetLblNroRegistros(const QString &caption);
    void SetLblRegPA(const QString &caption);
    static void ReConsultar(SClientDataSet *dataSet, const QVariantList &values)
    {
        TDtmGnLibre::ReConsultar(dataSet, values);
    }

    SClientDataSet *m_qryNmPrdef = nullptr;
    SClientDataSet *m_qryGnEmpre = nullptr;
    SClientDataSet *m_qryBiEmple = nullptr;
    SClientDataSet *m_qryNmMdeja = nullptr;
    SClientDataSet *m_qryNmContr = nullptr;
    SClientDataSet *m_qryNmPrnov = nullptr;
    SClientDataSet *m_qryNmConce = nullptr;
    SClientDataSet *m_qryGnTerce = nullptr;
    SClientDataSet *m_qryNmNoved = nullptr;
    SClientDataSet *m_qryNmPrpan = nullptr;
    IDtmNmPrdefHost *m_host = nullptr;
    TfrxEstandar *m_frxEstandar = nullptr;
};
