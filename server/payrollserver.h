#pragma once

#include "changehistory.h"
#include "net/appserver.h"
#include "sqltext.h"

#include <QHash>

#include <functional>

class Engine;
struct SqlStatement;

// The module's remote data module: named providers over one database.
class PayrollServer : public IAppServer
{
public:
    // user: who the history names for the changes sent through this server.
    explicit PayrollServer(std::unique_ptr<Engine> engine, const QString &user = {});
    ~PayrollServer() override;

    std::unique_ptr<ISCursor> open(const SOpenRequest &request) override;
    void applyUpdates(const QString &provider, const QString &table, const QList<SChange> &changes) override;
    void call(const QString &method, QVariantList &args) override;
    qint64 locate(const SLocateRequest &request) override;
    void beginSnapshot() override;
    void endSnapshot() override;
    void beginTransaction() override;
    void commitTransaction() override;
    void rollbackTransaction() override;
    QString notice() const override;

private:
    // The statement a provider runs for an open request.
    SqlStatement listStatement(const SOpenRequest &request, bool &streams);
    const QList<SColumn> &tableColumns(const QString &table);
    const QList<SColumn> &resultColumns(const struct SqlStatement &statement);
    void apply(const QString &table, const QList<SColumn> &stored, const SChange &change);
    void deleteDetails(const QString &table, const SChange &change);
    [[noreturn]] void refuseAsChanged(const QString &table, const QList<const SColumn *> &columns,
                                      const SChange &change);
    void storeOnce(const std::function<void()> &batch);

    // A command text's parameters, found once per text as sent; a blank
    // text raises, naming the provider.
    const SqlText::NamedText &namedText(const QString &text, const struct Provider &provider);

    // Changes sent inside the client's transaction: the first refusal
    // ends it, rolled back, and the rest are refused until its end.
    void applyInTransaction(const QString &providerName, const QString &table, const QList<SChange> &changes);
    // The table the provider writes; raises when it writes none, or another.
    QString writtenTable(const QString &providerName, const QString &table) const;
    // Raises when the engine no longer holds the client's transaction.
    void checkTransactionHeld();

    // An insert as a dataset sends it with every post: the same columns in
    // the same order, so the statement is built once for a run of them.
    struct InsertPlan
    {
        QString table;
        QList<QString> names;
        QList<SColumn> columns;
        QString text;
    };
    bool insertByPlan(const QString &table, const SChange &change);

    enum class Transaction { None, Open, Failed };

    std::unique_ptr<Engine> m_engine;
    ChangeHistory m_history;
    Transaction m_transaction = Transaction::None;
    InsertPlan m_insertPlan;
    QHash<QString, SqlText::NamedText> m_texts;
    QHash<QString, QList<SColumn>> m_tables;
    QHash<QString, QList<SColumn>> m_results;
};
