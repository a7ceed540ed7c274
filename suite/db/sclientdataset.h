#pragma once

#include "core/exceptions.h"
#include "sfield.h"
#include "sparams.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class SDCOMConnection;
class TDataSource;
class SClientDataSet;

enum TDataSetState : quint8 { dsInactive, dsBrowse, dsEdit, dsInsert, dsCalcFields };

enum TLocateOption : quint8 { loCaseInsensitive = 0x1, loPartialKey = 0x2 };
Q_DECLARE_FLAGS(TLocateOptions, TLocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLocateOptions)

using TDataSetNotifyEvent = std::function<void(SClientDataSet *)>;

// A provider-based client dataset: it sends its command text to a named
// provider of the application server, keeps the rows it reads on the client
// (fetched in packets as they are needed) and sends every posted change back
// to its main table at once.
//
// Event order follows the toolchain's datasets, which the module's rules
// were written against; see the operations below.
class SClientDataSet : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString ProviderName READ ProviderName WRITE SetProviderName)
    Q_PROPERTY(QString CommandText READ CommandText WRITE SetCommandText)
    Q_PROPERTY(QStringList SQL READ SQL WRITE SetSQL)
    Q_PROPERTY(QString SMainTable READ SMainTable WRITE SetSMainTable)
    Q_PROPERTY(bool SAuditFields READ SAuditFields WRITE SetSAuditFields)
    Q_PROPERTY(int Company READ Company WRITE SetCompany)
    Q_PROPERTY(bool Filtered READ Filtered WRITE SetFiltered)
    Q_PROPERTY(QString DataBaseName READ DataBaseName WRITE SetDataBaseName)
    Q_PROPERTY(int PacketRecords READ PacketRecords WRITE SetPacketRecords)
    Q_PROPERTY(int Tag READ Tag WRITE SetTag)
    // The state of the list, for tools that know a dataset only as a QObject.
    // State reads as the number of its TDataSetState value; a closed dataset
    // reads as holding no row instead of raising as the operations do.
    Q_PROPERTY(bool Active READ Active)
    Q_PROPERTY(int State READ State)
    Q_PROPERTY(int RecordCount READ recordCountProperty)
    Q_PROPERTY(int RecNo READ RecNo)
    Q_PROPERTY(bool Bof READ Bof)
    Q_PROPERTY(bool Eof READ Eof)
    Q_PROPERTY(bool IsEmpty READ isEmptyProperty)

public:
    explicit SClientDataSet(const QString &name, QObject *owner = nullptr);
    ~SClientDataSet() override;

    // --- settings -----------------------------------------------------
    SDCOMConnection *RemoteServer() const { return m_remoteServer; }
    void SetRemoteServer(SDCOMConnection *c) { m_remoteServer = c; }
    QString ProviderName() const { return m_providerName; }
    void SetProviderName(const QString &p) { m_providerName = p; }
    // The command text is the SQL lines, each followed by CR LF.
    QString CommandText() const { return m_commandText; }
    void SetCommandText(const QString &text);
    QStringList SQL() const { return m_sql; }
    void SetSQL(const QStringList &lines);
    QString SMainTable() const { return m_mainTable; }
    void SetSMainTable(const QString &t) { m_mainTable = t; }
    // Kept as settings; the module fills its audit columns itself.
    bool SAuditFields() const { return m_auditFields; }
    void SetSAuditFields(bool a) { m_auditFields = a; }
    int Company() const { return m_company; }
    void SetCompany(int c) { m_company = c; }
    bool Filtered() const { return m_filtered; }
    void SetFiltered(bool f) { m_filtered = f; }
    QString DataBaseName() const { return m_dataBaseName; }
    void SetDataBaseName(const QString &n) { m_dataBaseName = n; }
    int PacketRecords() const { return m_packetRecords; }
    // Rows per packet; -1 reads every row at open.
    void SetPacketRecords(int n) { m_packetRecords = n > 0 || n == -1 ? n : 100; }
    int Tag() const { return m_tag; }
    void SetTag(int t) { m_tag = t; }
    // Conditions added at the provider call (the current company of a list,
    // a filter clause, query by example); the command text stays as it is.
    const SExpr &ProviderCondition() const { return m_condition; }
    void SetProviderCondition(const SExpr &e) { m_condition = e; }

    SParams *Params() const { return m_params; }
    Q_INVOKABLE SParam *ParamByName(const QString &name) const { return m_params->ParamByName(name); }

    // --- fields -------------------------------------------------------
    SField *AddField(const QString &componentName, const SFieldDef &def, QObject *owner = nullptr);
    const QList<SField *> &Fields() const { return m_fields; }
    Q_INVOKABLE SField *FindField(const QString &fieldName) const;
    // Raises "<Dataset>: Field '<n>' not found".
    Q_INVOKABLE SField *FieldByName(const QString &fieldName) const;
    // The columns of the last answer that have no field: kept with the row
    // and written back unchanged.
    QStringList ExtraColumns() const;
    // Changes whenever a field is added or goes away, so a reader that keeps
    // fields by name knows when to look them up again.
    quint64 FieldsVersion() const { return m_fieldsVersion; }

    // --- state and navigation ----------------------------------------
    TDataSetState State() const { return m_state; }
    bool Active() const { return m_state != dsInactive; }
    Q_INVOKABLE void Open();
    Q_INVOKABLE void Close();
    Q_INVOKABLE void First();
    Q_INVOKABLE void Next();
    Q_INVOKABLE void Prior();
    Q_INVOKABLE void Last();
    Q_INVOKABLE bool Bof() const { return m_bof; }
    Q_INVOKABLE bool Eof() const { return m_eof; }
    // Exact: reads the answer to its end first.
    Q_INVOKABLE int RecordCount();
    // 1-based position of the current row; 0 when empty.
    Q_INVOKABLE int RecNo() const;
    Q_INVOKABLE bool IsEmpty() const;
    Q_INVOKABLE bool Modified() const { return m_modified; }
    // Moves to the first row whose fields (names separated by ';') match
    // the values. Text compares by prefix on the last key field with
    // loPartialKey; numbers and dates compare for equality. Rows not read
    // yet are searched by the server, and only the rows up to its answer
    // are read: a long list is not read to its end to find a row, nor to
    // find that there is none.
    bool Locate(const QString &fieldNames, const QVariantList &values, TLocateOptions options = {});
    // Moves to row index (0-based) of the rows read so far, reading on
    // when needed; for grids.
    void MoveTo(int index);

    // --- editing -------------------------------------------------------
    Q_INVOKABLE void Append();
    Q_INVOKABLE void Insert();
    Q_INVOKABLE void Edit();
    Q_INVOKABLE void Post();
    Q_INVOKABLE void Cancel();
    Q_INVOKABLE void Delete();
    // Posts a modified row, cancels an unmodified one.
    Q_INVOKABLE void CheckBrowseMode();
    // Runs writes, the field writes of one row being edited, as one change:
    // each write is checked as on its own, and the calculated fields are
    // worked out once, after the last, instead of after every write. A
    // calculation that fails then raises; the values written stay, for the
    // caller to correct or cancel.
    void WriteRow(const std::function<void()> &writes);
    // Between the two the controls are not told of changes (a load adding
    // rows by the thousand would lay out and repaint them for every row);
    // the last EnableControls has them read the dataset afresh, when there
    // was something they missed. The calls nest.
    void DisableControls();
    void EnableControls();

    // --- rows for grids and reports ------------------------------------
    // Rows read so far; the answer may hold more (AllFetched is false).
    int FetchedCount() const { return int(m_rows.size()); }
    bool AllFetched() const { return m_allFetched; }
    // Reads the next packet; false when there was nothing more.
    bool FetchMore();
    // Current row index, 0-based; -1 when empty.
    int CurrentIndex() const { return m_rows.empty() ? -1 : m_cur; }
    // The value of a field in row index, computing its calculated fields
    // when they are needed; raises what the calculation raises.
    QVariant RowValue(int index, const SField *field);

    // --- events ----------------------------------------------------------
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeScroll, AfterScroll;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, OnNewRecord;
    TDataSetNotifyEvent BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost;
    TDataSetNotifyEvent BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete;
    TDataSetNotifyEvent OnCalcFields;
    // After a post or a delete was sent to the server; when the connection
    // holds a transaction, once at its end instead, committed or rolled
    // back, when the changes are stored or gone.
    TDataSetNotifyEvent AfterApplyUpdates;

    // Data sources notify their controls; a post flushes them first.
    void AttachDataSource(TDataSource *ds);
    void DetachDataSource(TDataSource *ds);

signals:
    // Rows were replaced wholesale (open, close, re-open).
    void dataSetReset();
    void rowsFetched(int first, int last);
    void rowInserted(int index);
    void rowRemoved(int index);
    // A value of row index changed (a field write, a post, a cancel).
    void rowChanged(int index);
    // A write into the record being edited was taken (emitted before
    // rowChanged).
    void fieldWritten(SField *field);
    void currentChanged(int index);
    void stateChanged(TDataSetState state);
    // A post was refused because this field is empty.
    void focusFieldRequested(SField *field);

private:
    friend class SField;
    struct Row
    {
        SRow values;
        std::unique_ptr<SRow> calc;  // null until the row was read
    };

    [[noreturn]] void error(const QString &message) const;
    void checkActive() const;
    int recordCountProperty() { return Active() ? RecordCount() : 0; }
    bool isEmptyProperty() const { return !Active() || IsEmpty(); }
    void fire(const TDataSetNotifyEvent &e)
    {
        if (e)
            e(this);
    }
    void setState(TDataSetState s);
    // The current row and the flags of the list's two ends, set together.
    void setCurrent(int index, bool bof, bool eof);
    // After a row went: the row at index, or the last one, becomes current.
    void settleAt(int index);
    void bindFields(const QList<SColumn> &columns);
    bool fetchPacket(int count);
    void ensureFetched(int index);
    // Reads up to row index in one request.
    void fetchThrough(int index);
    void fetchAll();
    void scrolled();  // after a move: calculated fields of the new row, AfterScroll
    int packetSize() const;
    void clearRows();
    void beginInsert(bool append);
    void abandonInsert();
    void dropCurrentRow();
    void updateRecord();
    SChange changeFor(SChange::Kind kind) const;
    void changesSent();
    // Whether the controls are told of a change now; else it is kept for
    // EnableControls.
    bool notifying();

    // Field access, on behalf of SField.
    const QVariant &read(const SField *f) const;
    void write(SField *f, const QVariant &coerced);
    void calculate(const SRow &values, SRow &calc);
    // Calculates; what it raised goes to *raised, its message is returned.
    QString calculationFailure(const SRow &values, SRow &calc, std::exception_ptr *raised);
    void ensureCalculated(int index);

    QString m_providerName;
    QString m_commandText;
    QStringList m_sql;
    QString m_mainTable;
    bool m_auditFields = false;
    int m_company = 0;
    bool m_filtered = false;
    QString m_dataBaseName;
    int m_packetRecords = 100;
    int m_tag = 0;
    SExpr m_condition;
    // What the open sent: a search of the rows not read yet names the same list.
    // the last refusal of this edit as stale, with the row as stored now
    std::unique_ptr<ERecordChanged> m_storedNow;
    SOpenRequest m_openRequest;
    // Rows were inserted or deleted here since the open, so row numbers no
    // longer follow the server's.
    bool m_rowsShifted = false;
    SDCOMConnection *m_remoteServer = nullptr;
    SParams *m_params;

    QList<SField *> m_fields;         // declared order
    QList<SField *> m_dynamicFields;  // made from the answer's columns
    QList<SColumn> m_columns;
    int m_calcCount = 0;
    quint64 m_fieldsVersion = 0;
    // The columns the fields were last bound to, kept over a close: a
    // re-open with the same columns and fields keeps each field's column.
    QList<SColumn> m_boundColumns;
    quint64 m_boundVersion = 0;

    TDataSetState m_state = dsInactive;
    std::vector<Row> m_rows;
    std::unique_ptr<ISCursor> m_cursor;
    bool m_allFetched = true;
    int m_cur = 0;
    bool m_bof = true;
    bool m_eof = true;
    bool m_modified = false;
    int m_insertedFrom = 0;     // the row that was current when a new row was begun
    bool m_writingRow = false;  // inside WriteRow: the calculation waits for its end
    int m_controlsDisabled = 0;
    bool m_controlsMissed = false;

    // The record being edited or inserted: the new values and their names.
    SRow m_editValues;
    SRow m_editCalc;
    // While calculating a row other than the edited one.
    const SRow *m_calcValues = nullptr;
    SRow *m_calcTarget = nullptr;

    QList<TDataSource *> m_dataSources;
};
