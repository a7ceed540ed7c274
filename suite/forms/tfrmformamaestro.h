#pragma once

#include <QWidget>

class TDataSource;
class SDCOMConnection;

// The base of every master maintenance window of the suite: header list,
// record panel, navigator, query by example, notes, audit and status panels,
// company selection and the connection to the application server.
//
// Creation is two-phase: construct, then Create() runs the virtual
// FormCreate (a derived window replaces it and calls the base).
class TfrmFormaMaestro : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmFormaMaestro(QWidget *parent = nullptr);
    ~TfrmFormaMaestro() override;

    // Runs FormCreate once; errors reach the caller.
    void Create();

    virtual void FormCreate(QObject *sender);
    // The chosen company becomes current (the application object's tag).
    virtual void cmbEmpresaChange(QObject *sender);

    // Adapt the window to the host's area.
    void CambiarAltura(qint32 height);
    void CambiarTamano(qint32 width, qint32 height);

    TDataSource *dtsFrm() const;
    SDCOMConnection *DCOMCnction() const;
};
