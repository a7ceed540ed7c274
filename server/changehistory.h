#pragma once

#include "net/appserver.h"

#include <QString>

class Engine;
struct SqlStatement;

// Appends to the history table what a stored change did to a header, a
// novelty or a period: when, by whom, the row's key and each changed
// column's old and new value. Written on the change's own connection right
// after the change succeeded, so it is stored with the change or not at
// all; a change the server refuses never reaches it.
class ChangeHistory
{
public:
    ChangeHistory(Engine &engine, QString user);

    // Whether the changes of the table are recorded.
    static bool Records(const QString &table);

    // The change just stored; columns are the stored columns the change
    // names, in its order.
    void recordChange(const QString &table, const QList<const SColumn *> &columns, const SChange &change);
    void recordInsert(const QString &table, const QList<SColumn> &columns, const SRow &values);

    // Runs the DELETE statement on the table and records every row it
    // removed, with the values it held. Returns the rows deleted.
    qint64 deleteRecorded(const QString &table, const QList<SColumn> &stored, const SqlStatement &remove);

    // A value as the history writes it: the same stored value always gives
    // the same text (dates "yyyy-MM-dd HH:mm:ss.zzz", numbers in the C
    // locale without exponent, fixed-length texts without their padding);
    // a null QString for null.
    static QString Text(const SColumn &column, const QVariant &value);

private:
    void write(QChar operation, const QString &table, const QList<const SColumn *> &columns, const SRow *before,
               const SRow *after);

    Engine &m_engine;
    QString m_user;
    QString m_insertText;  // the same for every row
};
