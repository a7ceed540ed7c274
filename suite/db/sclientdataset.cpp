/*
 * Holds the rows of a remote provider in memory, reading them packet by packet as navigation,
 * counting or searching needs them, with one current row among them. Editing works on separate
 * buffers, which replace the stored row when Post succeeds. Fields fetch their values through
 * read() and write(), which choose between the edit buffers, the stored row and a running
 * calculation. Navigation goes through CheckBrowseMode first, which posts or cancels a pending
 * edit, and ends in scrolled(), which calculates the row's derived values and tells the listeners.
 * Signals held back by DisableControls are made up for by one reset in EnableControls.
 */
#include "sclientdataset.h"

#include "core/exceptions.h"
#include "core/sysutils.h"
#include "net/sdcomconnection.h"
#include "sdatasource.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include <limits>

namespace {

// read() returns a reference, so its null answer needs an object that outlives the call.
const QVariant &nullValue()
{
    static const QVariant n;
    return n;
}

bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

}  // namespace

SClientDataSet::SClientDataSet(const QString &name, QObject *owner) : QObject(owner), m_params(new SParams(this))
{
    setObjectName(name);
}

SClientDataSet::~SClientDataSet()
{
    // No events while the owner is being torn down.
    m_cursor.reset();
    for (TDataSource *ds : std::as_const(m_dataSources))
        ds->SetDataSet(nullptr);
}

[[noreturn]] void SClientDataSet::error(const QString &message) const
{
    throw EDatabaseError(objectName() + QStringLiteral(": ") + message);
}

void SClientDataSet::checkActive() const
{
    if (m_state == dsInactive)
        error(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void SClientDataSet::setState(TDataSetState s)
{
    // Listeners hear of real changes only. calculate() assigns m_state directly, so its temporary
    // state is not announced.
    if (s == m_state)
        return;
    m_state = s;
    if (notifying())
        emit stateChanged(s);
}

// ---------------------------------------------------------------- settings

void SClientDataSet::SetCommandText(const QString &text)
{
    m_commandText = text;
    // "A\r\nB\r\n" splits into A, B and an empty part; that last part is the end of line B, not a
    // line of its own, and is dropped. An empty text gives an empty list.
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    m_sql = lines;
}

void SClientDataSet::SetSQL(const QStringList &lines)
{
    m_sql = lines;
    m_commandText.clear();
    for (const QString &l : lines)
        m_commandText += l + QStringLiteral("\r\n");
}

// ------------------------------------------------------------------ fields

SField *SClientDataSet::AddField(const QString &componentName, const SFieldDef &def, QObject *owner)
{
    if (Active())
        error(QStringLiteral("Cannot perform this operation on an open dataset"));
    auto *f = new SField(this, componentName, def, owner);
    // Slots index the calculated rows. The destroyed handler below leaves m_calcCount alone, so
    // the slots of the remaining fields stay valid when one is deleted.
    if (f->Calculated())
        f->m_calcSlot = m_calcCount++;
    m_fields.append(f);
    // The version rises when a field is added and when one is destroyed; bindFields compares it to
    // notice a changed set of fields.
    ++m_fieldsVersion;
    connect(f, &QObject::destroyed, this, [this, f] {
        m_fields.removeAll(f);
        ++m_fieldsVersion;
    });
    return f;
}

SField *SClientDataSet::FindField(const QString &fieldName) const
{
    for (SField *f : m_fields) {
        if (f->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return f;
    }
    return nullptr;
}

SField *SClientDataSet::FieldByName(const QString &fieldName) const
{
    if (SField *f = FindField(fieldName))
        return f;
    error(QStringLiteral("Field '%1' not found").arg(fieldName));
}

QStringList SClientDataSet::ExtraColumns() const
{
    QStringList r;
    for (const SColumn &c : m_columns) {
        const SField *f = FindField(c.name);
        // A calculated field is not bound to a column, so a column that merely shares its name
        // still counts as extra.
        if (!f || f->Calculated())
            r.append(c.name);
    }
    return r;
}

namespace {

bool sameColumnNames(const QList<SColumn> &a, const QList<SColumn> &b)
{
    if (a.size() != b.size())
        return false;
    // Two lists that still share one buffer are equal without comparing names.
    if (a.constData() == b.constData())
        return true;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name)
            return false;
    }
    return true;
}

}  // namespace

void SClientDataSet::bindFields(const QList<SColumn> &columns)
{
    m_columns = columns;
    // Column positions follow from the fields and the column names, so reopening the same query
    // skips the search. Types and sizes are not compared; m_columns has already taken the new
    // ones.
    if (!m_fields.isEmpty() && m_boundVersion == m_fieldsVersion && sameColumnNames(columns, m_boundColumns))
        return;
    if (m_fields.isEmpty()) {
        // No declared layout: the answer's columns become the fields.
        for (const SColumn &c : columns) {
            SFieldDef def;
            def.fieldName = c.name;
            def.type = c.type == ftUnknown ? ftString : c.type;
            def.size = c.size;
            m_dynamicFields.append(AddField(objectName() + c.name, def));
        }
    }
    for (SField *f : std::as_const(m_fields)) {
        if (f->Calculated())
            continue;
        f->m_column = -1;
        for (int i = 0; i < columns.size(); ++i) {
            if (SysUtils::SameName(columns[i].name, f->FieldName())) {
                f->m_column = i;
                // The first column with the name wins when an answer repeats one.
                break;
            }
        }
        if (f->m_column < 0)
            error(QStringLiteral("Field '%1' not found").arg(f->FieldName()));
    }
    m_boundColumns = columns;
    m_boundVersion = m_fieldsVersion;
}

// --------------------------------------------------------- open and close

void SClientDataSet::Open()
{
    if (Active())
        return;
    if (!m_remoteServer)
        error(QStringLiteral("Missing remote server"));
    if (m_providerName.isEmpty())
        error(QStringLiteral("Missing provider name"));
    fire(BeforeOpen);

    // The request is kept as it was sent, because Locate passes it to the server later. A command
    // text or parameter changed while the dataset is open therefore does not alter which list is
    // searched.
    SOpenRequest request{m_providerName, m_commandText, m_params->ToWire(), m_condition};
    std::unique_ptr<ISCursor> cursor = m_remoteServer->OpenProvider(request);
    m_openRequest = std::move(request);
    m_rowsShifted = false;
    // The first packet is read and the fields are bound before the state changes, so an error in
    // either leaves the dataset closed.
    QList<SRow> first;
    const bool more = cursor->fetch(packetSize(), first);
    bindFields(cursor->columns());

    m_rows.clear();
    m_rows.reserve(first.size());
    for (SRow &r : first)
        m_rows.push_back(Row{std::move(r), nullptr});
    // The cursor is kept only while rows remain to be read; fetchPacket takes a missing cursor as
    // the end of the list.
    m_cursor = more ? std::move(cursor) : nullptr;
    m_allFetched = !more;
    setCurrent(0, true, m_rows.empty());
    m_modified = false;
    setState(dsBrowse);
    if (notifying())
        emit dataSetReset();
    // A first row whose names fail still leaves the list open and its
    // events run, so the row can be seen and corrected; then the error goes on.
    FirstError failure;
    if (!m_rows.empty())
        failure.Run([this] { ensureCalculated(m_cur); });
    // The controls loaded before the names were calculated: they show them now.
    if (!m_rows.empty() && notifying())
        emit rowChanged(m_cur);
    fire(AfterOpen);
    if (!m_rows.empty())
        fire(AfterScroll);
    failure.Rethrow();
}

void SClientDataSet::setCurrent(int index, bool bof, bool eof)
{
    m_cur = index;
    m_bof = bof;
    m_eof = eof;
}

// Chooses the current row after a removal. With 5 rows left, index 5 becomes 4; with none left it
// becomes 0, and both the beginning and the end are reported.
void SClientDataSet::settleAt(int index)
{
    if (index >= int(m_rows.size()))
        index = std::max(0, int(m_rows.size()) - 1);
    setCurrent(index, index == 0, m_rows.empty());
}

void SClientDataSet::clearRows()
{
    m_openRequest = SOpenRequest();
    m_storedNow.reset();
    m_rowsShifted = false;
    m_rows.clear();
    m_cursor.reset();
    // With no cursor there is nothing more to read, so the fetch loops stop at once.
    m_allFetched = true;
    m_editValues.clear();
    m_editCalc.clear();
    setCurrent(0, true, true);
    m_modified = false;
}

void SClientDataSet::Close()
{
    if (!Active())
        return;
    fire(BeforeClose);
    // A pending edit is dropped without its events.
    clearRows();
    m_columns.clear();
    // Deleting a generated field takes it out of m_fields through its destroyed signal. The next
    // Open then finds no declared layout and builds the fields anew from its own answer.
    const auto dynamic = m_dynamicFields;
    m_dynamicFields.clear();
    qDeleteAll(dynamic);
    setState(dsInactive);
    if (notifying())
        emit dataSetReset();
    fire(AfterClose);
}

// --------------------------------------------------------------- fetching

bool SClientDataSet::FetchMore()
{
    return fetchPacket(packetSize());
}

int SClientDataSet::packetSize() const
{
    // Without a positive packet size the whole list is asked for in one packet.
    return m_packetRecords > 0 ? m_packetRecords : std::numeric_limits<int>::max();
}

bool SClientDataSet::fetchPacket(int count)
{
    if (m_allFetched || !m_cursor)
        return false;
    QList<SRow> packet;
    const bool more = m_cursor->fetch(count, packet);
    if (!more) {
        m_cursor.reset();
        m_allFetched = true;
    }
    // An empty packet counts as no progress even when the cursor reports more; the loops built on
    // this result would otherwise go round without gaining a row.
    if (packet.isEmpty())
        return false;
    // Rows are appended, so the indexes already handed out, the current one included, stay valid
    // while the list grows.
    const int first = int(m_rows.size());
    m_rows.reserve(m_rows.size() + packet.size());
    for (SRow &r : packet)
        m_rows.push_back(Row{std::move(r), nullptr});
    if (notifying())
        emit rowsFetched(first, int(m_rows.size()) - 1);
    return true;
}

void SClientDataSet::ensureFetched(int index)
{
    // Stops at the requested row or at the end of the list, whichever comes first, so callers must
    // compare the index with the row count afterwards. A negative index reads nothing.
    while (index >= int(m_rows.size()) && FetchMore()) {
    }
}

void SClientDataSet::fetchThrough(int index)
{
    // Asks for the whole gap at once. With 50 rows read, packets of 20 and index 130, it requests
    // 131 - 50 = 81 rows in one call instead of five packets.
    while (index >= int(m_rows.size()) && fetchPacket(std::max(packetSize(), index + 1 - int(m_rows.size())))) {
    }
}

void SClientDataSet::fetchAll()
{
    while (FetchMore()) {
    }
}

int SClientDataSet::RecordCount()
{
    checkActive();
    // The count is known only when the list is complete, so this reads the rest of it from the
    // server.
    fetchAll();
    return int(m_rows.size());
}

int SClientDataSet::RecNo() const
{
    // Positions count from 1; 0 stands for a closed or empty dataset, and a closed one raises no
    // error here.
    if (m_state == dsInactive || m_rows.empty())
        return 0;
    return m_cur + 1;
}

bool SClientDataSet::IsEmpty() const
{
    checkActive();
    return m_rows.empty();
}

// ------------------------------------------------------------- navigation

void SClientDataSet::scrolled()
{
    if (notifying())
        emit currentChanged(CurrentIndex());
    // A failing calculation is held until rowChanged and AfterScroll have run, so listeners are
    // not left on the previous row; then it goes on to the caller.
    FirstError failure;
    if (!m_rows.empty())
        failure.Run([this] { ensureCalculated(m_cur); });
    if (!m_rows.empty() && notifying())
        emit rowChanged(m_cur);
    fire(AfterScroll);
    failure.Rethrow();
}

void SClientDataSet::First()
{
    checkActive();
    CheckBrowseMode();
    fire(BeforeScroll);
    setCurrent(0, true, m_rows.empty());
    scrolled();
}

void SClientDataSet::Next()
{
    checkActive();
    CheckBrowseMode();
    fire(BeforeScroll);
    // The end is reached by a step that finds no further row, not by standing on the last one.
    // With 3 rows and the current index 2, Next keeps index 2 and sets m_eof; another Next stops
    // here after BeforeScroll.
    if (m_eof)
        return;
    ensureFetched(m_cur + 1);
    if (m_cur + 1 < int(m_rows.size()))
        setCurrent(m_cur + 1, false, false);
    else
        setCurrent(m_cur, m_bof, true);
    scrolled();
}

void SClientDataSet::Prior()
{
    checkActive();
    CheckBrowseMode();
    fire(BeforeScroll);
    if (m_bof)
        return;
    // Mirrors Next: the step that fails at row 0 is what sets m_bof, and the index stays where it
    // is.
    if (m_cur > 0)
        setCurrent(m_cur - 1, false, false);
    else
        setCurrent(m_cur, true, m_eof);
    scrolled();
}

void SClientDataSet::Last()
{
    checkActive();
    CheckBrowseMode();
    fire(BeforeScroll);
    // The last row is unknown until the list is complete. Unlike Next, this marks the end at once
    // while standing on the last row.
    fetchAll();
    setCurrent(m_rows.empty() ? 0 : int(m_rows.size()) - 1, m_rows.empty(), true);
    scrolled();
}

void SClientDataSet::MoveTo(int index)
{
    checkActive();
    ensureFetched(index);
    // The current index is a no-op only while browsing; during an edit, moving to the same row
    // still posts or cancels it.
    if (index < 0 || index >= int(m_rows.size()) || (index == m_cur && m_state == dsBrowse))
        return;
    // Leaving a new row nobody typed into removes it: the rows below move up.
    const int removedAt = m_state == dsInsert && !m_modified ? m_cur : -1;
    CheckBrowseMode();
    // The index was given while the new row still took a place: with the new row at 3, row 5
    // becomes row 4 once it is gone.
    if (removedAt >= 0 && index > removedAt)
        --index;
    // The target may have been the abandoned row itself. After appending at 5 to a list of 5 rows,
    // index 5 no longer exists once that row is removed.
    if (index >= int(m_rows.size()))
        return;
    fire(BeforeScroll);
    setCurrent(index, index == 0, false);
    scrolled();
}

bool SClientDataSet::Locate(const QString &fieldNames, const QVariantList &values, TLocateOptions options)
{
    checkActive();
    CheckBrowseMode();
    fire(BeforeScroll);
    const QStringList names = fieldNames.split(u';', Qt::SkipEmptyParts);
    QList<SField *> fields;
    for (const QString &n : names)
        fields.append(FieldByName(SysUtils::Trim(n)));
    if (fields.size() != values.size())
        error(QStringLiteral("Locate needs one value per field"));

    // The wanted values in the fields' own types; one that cannot convert
    // matches nothing.
    QList<SLocateKey> keys;
    bool calculated = false;
    for (int k = 0; k < fields.size(); ++k) {
        const SField *f = fields[k];
        SLocateKey key;
        key.column = f->FieldName();
        key.text = f->DataType() == ftString || f->DataType() == ftFixedChar;
        // A partial match applies to the last field alone: for "A;B", A must match in full and B
        // may match by its beginning.
        key.prefix = key.text && (options & loPartialKey) && k == fields.size() - 1;
        calculated = calculated || f->Calculated();
        if (key.text) {
            key.value = values[k].toString();
        } else {
            try {
                key.value = f->Coerce(values[k]);
            } catch (const Exception &) {
                return false;
            }
        }
        keys.append(key);
    }
    const bool ci = options & loCaseInsensitive;
    const auto matches = [&](int i) {
        for (int k = 0; k < fields.size(); ++k) {
            const SField *f = fields[k];
            // CheckBrowseMode has ended any edit, so the stored values can be compared directly. A
            // calculated field goes through RowValue, which works out its value when the row has
            // none yet.
            const QVariant &v = f->Calculated() ? RowValue(i, f) : m_rows[size_t(i)].values[f->m_column];
            if (!SLocateMatches(keys[k], v, ci))
                return false;
        }
        return true;
    };
    const auto moveTo = [&](int i) {
        setCurrent(i, i == 0, false);
        scrolled();
        return true;
    };

    // Rows already in memory are searched first, from the top and not from the current row, so a
    // match here costs no server call.
    for (int i = 0; i < int(m_rows.size()); ++i) {
        if (matches(i))
            return moveTo(i);
    }
    if (m_allFetched)
        return false;
    int from = int(m_rows.size());
    // The server searches the rest of the list and the rows up to its
    // answer are read. None of the rows read so far matches, so a match the
    // server reports lies further on whatever its numbering: the rows on the
    // way are compared here, and where the engine numbered the rows
    // otherwise (or rows were written meanwhile) the list is read on, packet
    // by packet, as it is without a server search. Calculated fields, and
    // rows inserted or deleted here, are the client's alone.
    if (!calculated && !m_rowsShifted && m_remoteServer) {
        const qint64 n = m_remoteServer->Locate(SLocateRequest{m_openRequest, keys, ci});
        if (n < 0)
            return false;
        if (n >= from) {
            // Kept one below the largest int because fetchThrough adds 1 to the index.
            const int upTo = int(std::min<qint64>(n, std::numeric_limits<int>::max() - 1));
            fetchThrough(upTo);
            // The list may end before the row the server named. With 50 rows read and the answer
            // 130, rows 50 to 130 are compared; if none matches, the search goes on from 131.
            const int last = std::min(upTo, int(m_rows.size()) - 1);
            for (int i = from; i <= last; ++i) {
                if (matches(i))
                    return moveTo(i);
            }
            from = last + 1;
        }
    }
    for (int i = from;; ++i) {
        ensureFetched(i);
        if (i >= int(m_rows.size()))
            return false;
        if (matches(i))
            return moveTo(i);
    }
}

// ---------------------------------------------------------------- editing

void SClientDataSet::CheckBrowseMode()
{
    checkActive();
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    // The controls hand over what they still hold before m_modified is tested; otherwise text
    // typed but not yet written to the field would be cancelled with the row.
    updateRecord();
    if (m_modified)
        Post();
    else
        Cancel();
}

void SClientDataSet::updateRecord()
{
    for (TDataSource *ds : std::as_const(m_dataSources))
        ds->UpdateData();
}

void SClientDataSet::Append()
{
    beginInsert(true);
}

void SClientDataSet::Insert()
{
    beginInsert(false);
}

void SClientDataSet::beginInsert(bool append)
{
    checkActive();
    CheckBrowseMode();
    fire(BeforeInsert);
    fire(BeforeScroll);
    const int previous = m_cur;
    // The row that was current is remembered so abandonInsert can return to it: an append from row
    // 2 of 5 puts the new row at 5, and cancelling goes back to 2.
    m_insertedFrom = m_rows.empty() ? 0 : previous;
    if (append)
        fetchAll();
    // Insert puts the new row in the current one's place and moves that one down; Append puts it
    // after the last row, which is why the whole list had to be read first.
    const int at = append || m_rows.empty() ? int(m_rows.size()) : m_cur;
    m_rows.insert(m_rows.begin() + at, Row{SRow(m_columns.size()), nullptr});
    // From here on local indexes may differ from the server's row numbers, so Locate stops asking
    // the server.
    m_rowsShifted = true;
    // The old beginning and end marks are kept until OnNewRecord has succeeded, so the failure
    // path below can put them back.
    setCurrent(at, m_bof, m_eof);
    m_editValues = SRow(m_columns.size());
    m_editCalc = SRow(m_calcCount);
    if (notifying())
        emit rowInserted(at);
    setState(dsInsert);
    try {
        fire(OnNewRecord);
    } catch (...) {
        // The new row is abandoned; browsing resumes on the row that was current.
        m_rows.erase(m_rows.begin() + at);
        if (notifying())
            emit rowRemoved(at);
        setCurrent(m_rows.empty() ? 0 : std::min(previous, int(m_rows.size()) - 1), m_bof, m_eof);
        m_editValues.clear();
        m_editCalc.clear();
        setState(dsBrowse);
        if (notifying())
            emit currentChanged(CurrentIndex());
        throw;
    }
    // A new row nobody typed into is cancelled when it is left.
    m_modified = false;
    // The marks are cleared now that the row stands. m_modified was reset after OnNewRecord, so
    // default values written by that event do not count as typing.
    setCurrent(m_cur, false, false);
    fire(AfterInsert);
    if (notifying())
        emit currentChanged(m_cur);
    fire(AfterScroll);
}

void SClientDataSet::Edit()
{
    checkActive();
    if (m_state == dsEdit || m_state == dsInsert)
        return;
    // An empty list has no row to edit, so editing it starts a new one.
    if (m_rows.empty()) {
        Insert();
        return;
    }
    fire(BeforeEdit);
    m_storedNow.reset();
    // No calculation here: a stored row whose names fail can still be
    // put into editing and corrected.
    const Row &row = m_rows[size_t(m_cur)];
    // The buffers are copies. The stored row keeps its old values until Post, which sends them as
    // the original, and Cancel can simply discard the buffers.
    m_editValues = row.values;
    m_editCalc = row.calc ? *row.calc : SRow(m_calcCount);
    m_modified = false;
    setState(dsEdit);
    fire(AfterEdit);
}

SChange SClientDataSet::changeFor(SChange::Kind kind) const
{
    SChange c;
    c.kind = kind;
    for (const SColumn &col : m_columns)
        c.columns.append(col.name);
    // The original comes from the stored row, not from the edit buffer, so the server receives the
    // values as they were before this edit.
    if (kind != SChange::Insert)
        c.original = m_rows[size_t(m_cur)].values;
    if (kind != SChange::Delete)
        c.values = m_editValues;
    return c;
}

void SClientDataSet::Post()
{
    checkActive();
    if (m_state != dsEdit && m_state != dsInsert)
        error(QStringLiteral("Dataset not in edit or insert mode"));
    updateRecord();
    fire(BeforePost);
    for (SField *f : std::as_const(m_fields)) {
        // Calculated and read-only fields are exempt from the required check, since the user
        // cannot fill them in.
        if (f->Calculated() || !f->Required() || f->ReadOnly() || !isNull(m_editValues[f->m_column]))
            continue;
        if (notifying())
            emit focusFieldRequested(f);
        throw EDatabaseError(
            QCoreApplication::translate("CNmPrdef", "Field '%1' must have a value").arg(f->DisplayName()));
    }
    // Without a main table the changes stay in this list and nothing is sent.
    const bool sendsChanges = !m_mainTable.isEmpty();
    if (sendsChanges) {
        // Refused by the server: the row keeps its state and every value typed.
        try {
            m_remoteServer->ApplyUpdates(m_providerName, m_mainTable,
                                         {changeFor(m_state == dsInsert ? SChange::Insert : SChange::Update)});
        } catch (const ERecordChanged &e) {
            // The refused edit keeps what the server reported about the stored row; Cancel uses it
            // to refresh or remove the row instead of bringing back stale values.
            if (m_state == dsEdit)
                m_storedNow = std::make_unique<ERecordChanged>(e);
            throw;
        }
    }
    m_storedNow.reset();
    Row &row = m_rows[size_t(m_cur)];
    // Reached only when the server accepted the change or none was to be sent. The calculated
    // values move along with the row, so it is not calculated again.
    row.values = std::move(m_editValues);
    row.calc = std::make_unique<SRow>(std::move(m_editCalc));
    m_editValues.clear();
    m_editCalc.clear();
    m_modified = false;
    setState(dsBrowse);
    if (notifying())
        emit rowChanged(m_cur);
    fire(AfterPost);
    if (sendsChanges)
        changesSent();
}

bool SClientDataSet::notifying()
{
    // Asking has an effect: a refusal is recorded as a missed signal. Call it only where a signal
    // would follow, and test other conditions first, as in !m_rows.empty() && notifying().
    if (m_controlsDisabled == 0)
        return true;
    m_controlsMissed = true;
    return false;
}

void SClientDataSet::DisableControls()
{
    ++m_controlsDisabled;
}

void SClientDataSet::EnableControls()
{
    // The order of the tests matters: a surplus call does not push the counter below zero, and
    // nested calls wait for the outermost. After two DisableControls the first call goes from 2 to
    // 1 and returns; the second reaches 0 and sends the reset if a signal was held back.
    if (m_controlsDisabled == 0 || --m_controlsDisabled > 0 || !m_controlsMissed)
        return;
    m_controlsMissed = false;
    emit dataSetReset();
    emit stateChanged(m_state);
    emit currentChanged(CurrentIndex());
}

void SClientDataSet::changesSent()
{
    SDCOMConnection *connection = m_remoteServer;
    if (connection && connection->InTransaction()) {
        // a list read before the end would not show the transaction's rows:
        // only its end stores them, or drops them
        connection->WhenTransactionEnds(this, [this] { fire(AfterApplyUpdates); });
        return;
    }
    fire(AfterApplyUpdates);
}

void SClientDataSet::WriteRow(const std::function<void()> &writes)
{
    checkActive();
    if (m_state != dsEdit && m_state != dsInsert)
        error(QStringLiteral("Dataset not in edit or insert mode"));
    {
        // While the flag is set, write() skips the calculation and its signals. Fields that are
        // valid only together can thus be written one after another, and the guard clears the flag
        // even when a write raises.
        m_writingRow = true;
        const auto done = qScopeGuard([this] { m_writingRow = false; });
        writes();
    }
    std::exception_ptr raised;
    // One calculation covers the whole group. If it fails, the values stay written and listeners
    // are told before the error goes on, whereas a single write can be taken back.
    calculationFailure(m_editValues, m_editCalc, &raised);
    if (notifying())
        emit rowChanged(m_cur);
    if (raised)
        std::rethrow_exception(raised);
}

void SClientDataSet::abandonInsert()
{
    const int at = m_cur;
    m_rows.erase(m_rows.begin() + at);
    if (notifying())
        emit rowRemoved(at);
    // Normally the row the insert started from; settleAt also covers a list left empty.
    settleAt(std::min(m_insertedFrom, at));
}

void SClientDataSet::Cancel()
{
    checkActive();
    if (m_state == dsBrowse)
        return;
    const bool inserting = m_state == dsInsert;
    // an edit the server refused as stale: the row is shown as stored now
    std::unique_ptr<ERecordChanged> storedNow = std::move(m_storedNow);
    if (inserting)
        storedNow.reset();
    const bool gone = storedNow && storedNow->stored() == ERecordChanged::Gone;
    fire(BeforeCancel);
    if (inserting || gone)
        fire(BeforeScroll);
    m_editValues.clear();
    m_editCalc.clear();
    m_modified = false;
    if (inserting)
        abandonInsert();
    // A row deleted on the server leaves the list. One still found there takes the server's
    // values, provided their number fits; otherwise the values from before the edit remain.
    if (gone)
        dropCurrentRow();
    else if (storedNow && storedNow->stored() == ERecordChanged::Found
             && storedNow->current().size() == m_rows[size_t(m_cur)].values.size()) {
        m_rows[size_t(m_cur)].values = storedNow->current();
        // The calculated values belonged to the old contents; without them the next read works
        // them out anew.
        m_rows[size_t(m_cur)].calc.reset();
    }
    setState(dsBrowse);
    if (!inserting && !gone && notifying())
        emit rowChanged(m_cur);
    fire(AfterCancel);
    if (inserting || gone)
        scrolled();
}

// The current row leaves the list, without a word to the server.
void SClientDataSet::dropCurrentRow()
{
    const int at = m_cur;
    m_rows.erase(m_rows.begin() + at);
    m_rowsShifted = true;
    emit rowRemoved(at);
    // The removed row may have been the last one read. With 20 rows in memory and row 19 removed,
    // a packet is fetched to have a successor; if there is none, the position falls back to 18.
    ensureFetched(at);
    if (m_cur >= int(m_rows.size()))
        m_cur = std::max(0, int(m_rows.size()) - 1);
    m_bof = m_cur == 0;
    m_eof = m_rows.empty();
}

void SClientDataSet::Delete()
{
    checkActive();
    // A new row does not exist on the server yet, so deleting it is the same as cancelling it.
    if (m_state == dsInsert) {
        Cancel();
        return;
    }
    if (m_rows.empty())
        error(QStringLiteral("Cannot perform this operation on an empty dataset"));
    m_storedNow.reset();
    if (m_state == dsEdit) {
        // Pending changes of the row being deleted are dropped silently.
        m_editValues.clear();
        m_editCalc.clear();
        m_modified = false;
        setState(dsBrowse);
    }
    fire(BeforeDelete);
    fire(BeforeScroll);
    // The server goes first: if it refuses, the exception leaves the row in the list.
    if (!m_mainTable.isEmpty())
        m_remoteServer->ApplyUpdates(m_providerName, m_mainTable, {changeFor(SChange::Delete)});
    const int at = m_cur;
    m_rows.erase(m_rows.begin() + at);
    m_rowsShifted = true;
    if (notifying())
        emit rowRemoved(at);
    ensureFetched(at);
    settleAt(m_cur);
    fire(AfterDelete);
    scrolled();
    if (!m_mainTable.isEmpty())
        changesSent();
}

// ------------------------------------------------------------ field access

const QVariant &SClientDataSet::read(const SField *f) const
{
    // A closed dataset, an empty list and an unbound field read as null instead of raising.
    if (m_state == dsInactive)
        return nullValue();
    if (f->Calculated()) {
        // A running calculation comes first because it may concern another row than the current
        // one. Reading from its target also lets a calculated field use one worked out earlier in
        // the same pass.
        const SRow *calc = m_calcTarget                                 ? m_calcTarget
                           : (m_state == dsEdit || m_state == dsInsert) ? &m_editCalc
                           : m_rows.empty()                             ? nullptr
                                                                        : m_rows[size_t(m_cur)].calc.get();
        return calc && f->m_calcSlot < calc->size() ? (*calc)[f->m_calcSlot] : nullValue();
    }
    if (f->m_column < 0)
        return nullValue();
    const SRow *values = m_calcValues                                 ? m_calcValues
                         : (m_state == dsEdit || m_state == dsInsert) ? &m_editValues
                         : m_rows.empty()                             ? nullptr
                                                                      : &m_rows[size_t(m_cur)].values;
    return values && f->m_column < values->size() ? (*values)[f->m_column] : nullValue();
}

void SClientDataSet::write(SField *f, const QVariant &coerced)
{
    checkActive();
    if (f->Calculated()) {
        // Only the calculation rule writes calculated fields.
        if (!m_calcTarget)
            error(QStringLiteral("Dataset not in edit or insert mode"));
        (*m_calcTarget)[f->m_calcSlot] = coerced;
        return;
    }
    // The row being calculated may not be the one in editing, so stored fields cannot be written
    // from OnCalcFields.
    if (m_calcTarget)
        error(QStringLiteral("Dataset not in edit or insert mode"));
    if (m_state != dsEdit && m_state != dsInsert)
        error(QStringLiteral("Dataset not in edit or insert mode"));
    if (f->ReadOnly())
        throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(f->DisplayName()));

    QVariant &slot = m_editValues[f->m_column];
    QVariant old = slot;
    // Inside OnValidate the field reads the new value; raising refuses it.
    slot = coerced;
    if (f->OnValidate) {
        try {
            f->OnValidate(f);
        } catch (...) {
            m_editValues[f->m_column] = old;
            throw;
        }
    }
    m_modified = true;
    if (m_writingRow) {
        // OnChange still runs for each field, but calculated fields show their earlier values
        // until WriteRow finishes.
        if (f->OnChange)
            f->OnChange(f);
        return;
    }
    // A value whose names cannot be worked out is refused like a failed
    // validation, so a code that does not exist never reaches a post. A row
    // whose names failed the same way before this write (a code deleted
    // since) keeps the write: it is not what broke them, so the row can be
    // stamped and corrected field by field.
    std::exception_ptr raised;
    const QString failure = calculationFailure(m_editValues, m_editCalc, &raised);
    if (raised) {
        // The new value is set aside and the old one tried again, which tells whether this write
        // broke the row. If the old value calculates, or fails with another message, the write is
        // refused, and m_editCalc already matches the old value.
        QVariant attempted = std::move(m_editValues[f->m_column]);
        m_editValues[f->m_column] = old;
        std::exception_ptr raisedBefore;
        const QString before = calculationFailure(m_editValues, m_editCalc, &raisedBefore);
        if (!raisedBefore || before != failure) {
            if (notifying())
                emit rowChanged(m_cur);
            std::rethrow_exception(raised);
        }
        m_editValues[f->m_column] = std::move(attempted);
        // The comparison left m_editCalc worked out for the old value, so it is rebuilt for the
        // kept one. The same failure is expected here and is not raised.
        calculationFailure(m_editValues, m_editCalc, &raised);
    }
    if (notifying()) {
        emit fieldWritten(f);
        emit rowChanged(m_cur);
    }
    if (f->OnChange)
        f->OnChange(f);
}

// Callers must test the raised pointer, not the text: an exception of an unknown type, or one
// without a message, also yields an empty text.
QString SClientDataSet::calculationFailure(const SRow &values, SRow &calc, std::exception_ptr *raised)
{
    *raised = nullptr;
    try {
        calculate(values, calc);
    } catch (const Exception &e) {
        *raised = std::current_exception();
        return e.Message();
    } catch (const std::exception &e) {
        *raised = std::current_exception();
        return QString::fromUtf8(e.what());
    } catch (...) {
        *raised = std::current_exception();
    }
    return QString();
}

void SClientDataSet::calculate(const SRow &values, SRow &calc)
{
    // Starts from nulls, so values from an earlier calculation cannot survive a handler that
    // leaves a field unset or raises midway.
    calc = SRow(m_calcCount);
    if (m_calcCount == 0 || !OnCalcFields)
        return;
    // The previous targets are saved so that a calculation started inside another one returns to
    // the outer one correctly, also when the handler raises.
    const SRow *savedValues = m_calcValues;
    SRow *savedTarget = m_calcTarget;
    const TDataSetState savedState = m_state;
    m_calcValues = &values;
    m_calcTarget = &calc;
    m_state = dsCalcFields;
    const auto restore = qScopeGuard([&] {
        m_calcValues = savedValues;
        m_calcTarget = savedTarget;
        m_state = savedState;
    });
    OnCalcFields(this);
}

void SClientDataSet::ensureCalculated(int index)
{
    Row &row = m_rows[size_t(index)];
    if (row.calc || m_calcCount == 0)
        return;
    // Marked first: a calculation that raises is reported once, not on
    // every later read of the row. calculate() sizes the values.
    row.calc = std::make_unique<SRow>();
    calculate(row.values, *row.calc);
}

QVariant SClientDataSet::RowValue(int index, const SField *field)
{
    checkActive();
    // Reads a row without moving to it, but may fetch packets and run OnCalcFields on the way. An
    // index outside the list gives an invalid QVariant.
    ensureFetched(index);
    if (index < 0 || index >= int(m_rows.size()))
        return {};
    // The row in editing is shown from the buffers, so a grid sees typed values before they are
    // posted.
    const bool editedRow = index == m_cur && (m_state == dsEdit || m_state == dsInsert);
    if (field->Calculated()) {
        const SRow *calc = editedRow ? &m_editCalc : nullptr;
        if (!calc) {
            ensureCalculated(index);
            // A calculated field implies m_calcCount is at least 1, so ensureCalculated has left a
            // calc row here.
            calc = m_rows[size_t(index)].calc.get();
        }
        return field->m_calcSlot < calc->size() ? (*calc)[field->m_calcSlot] : QVariant();
    }
    const SRow &values = editedRow ? m_editValues : m_rows[size_t(index)].values;
    return field->m_column >= 0 ? values[field->m_column] : QVariant();
}

// ------------------------------------------------------------ data sources

void SClientDataSet::AttachDataSource(TDataSource *ds)
{
    // Attaching twice has no effect, so updateRecord asks a source once.
    if (!m_dataSources.contains(ds))
        m_dataSources.append(ds);
}

void SClientDataSet::DetachDataSource(TDataSource *ds)
{
    m_dataSources.removeAll(ds);
}
