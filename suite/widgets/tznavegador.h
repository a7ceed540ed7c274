#pragma once

#include "tdatalink.h"

#include <QVariant>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

class QAction;
class QToolButton;

// The navigator bar: first, prior, next, last, insert, delete (confirmed),
// edit, post and cancel on the bound dataset, enabled as its state allows.
// Keyboard: Insert, Ctrl+Delete, F2, Ctrl+Enter, Escape. With several
// navigators in one window the keys go to the one whose data source the
// focused control shows (else to the one marked Principal).
class TZNavegador : public QWidget, public IDataAware
{
    Q_OBJECT
    Q_PROPERTY(QVariant DataSource READ DataSourceProperty WRITE SetDataSourceProperty)
    Q_PROPERTY(QVariant VisibleButtons READ VisibleButtonsProperty WRITE SetVisibleButtonsProperty)
    Q_PROPERTY(bool Flat READ Flat WRITE SetFlat)
    Q_PROPERTY(bool Principal READ Principal WRITE SetPrincipal)
    Q_PROPERTY(bool ConfirmDelete READ ConfirmDelete WRITE SetConfirmDelete)

public:
    enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel };
    Q_ENUM(TNavigateBtn)
    enum TButtonSet : int {
        bsFirst = 1 << nbFirst,
        bsPrior = 1 << nbPrior,
        bsNext = 1 << nbNext,
        bsLast = 1 << nbLast,
        bsInsert = 1 << nbInsert,
        bsDelete = 1 << nbDelete,
        bsEdit = 1 << nbEdit,
        bsPost = 1 << nbPost,
        bsCancel = 1 << nbCancel,
        bsAll = (1 << (nbCancel + 1)) - 1,
    };
    Q_DECLARE_FLAGS(TButtonSets, TButtonSet)

    explicit TZNavegador(QWidget *parent = nullptr);
    ~TZNavegador() override;

    QVariant DataSourceProperty() const { return m_link->Source(); }
    void SetDataSourceProperty(const QVariant &v) { m_link->SetSource(v); }
    void SetDataSource(TDataSource *ds) { m_link->SetDataSource(ds); }
    TDataSource *DataSource() const { return m_link->DataSource(); }
    SClientDataSet *DataSet() const { return m_link->DataSet(); }
    TDataSource *BoundDataSource() const override { return DataSource(); }

    TButtonSets VisibleButtons() const { return m_visible; }
    void SetVisibleButtons(TButtonSets b);
    // Flags, or names ("nbFirst,nbPrior,..." or a list of them).
    QVariant VisibleButtonsProperty() const { return int(m_visible); }
    void SetVisibleButtonsProperty(const QVariant &v);
    bool Flat() const { return m_flat; }
    void SetFlat(bool f);
    bool Principal() const { return m_principal; }
    void SetPrincipal(bool p);
    bool ConfirmDelete() const { return m_confirmDelete; }
    void SetConfirmDelete(bool c) { m_confirmDelete = c; }
    // The list whose current row this one's rows belong to: a row can be
    // inserted only while that list has a current row.
    SClientDataSet *Maestro() const { return m_maestro; }
    void SetMaestro(SClientDataSet *maestro);

    // The action of a button, as a click runs it (through the dispatcher).
    void BtnClick(TNavigateBtn button);
    QAction *Action(TNavigateBtn button) const { return m_actions[button]; }
    QToolButton *Button(TNavigateBtn button) const { return m_buttons[button]; }
    bool ButtonEnabled(TNavigateBtn button) const;
    // Whether this navigator holds the window's keyboard shortcuts now.
    bool HasShortcuts() const { return m_hasShortcuts; }

    // Runs before a button's action; raising EAbort cancels it.
    std::function<void(TNavigateBtn)> BeforeAction;

signals:
    // After a button's action ran (OnClick).
    void Click(TNavigateBtn button);

protected:
    bool event(QEvent *e) override;

private:
    void run(TNavigateBtn button);
    void updateButtons();
    void giveShortcuts(bool on);
    static void assignShortcuts(QWidget *window);

    TWidgetDataLink *m_link;
    std::array<QAction *, nbCancel + 1> m_actions{};
    std::array<QToolButton *, nbCancel + 1> m_buttons{};
    TButtonSets m_visible = TButtonSets(bsAll);
    bool m_flat = true;
    bool m_principal = false;
    bool m_confirmDelete = true;
    bool m_hasShortcuts = false;
    QPointer<SClientDataSet> m_maestro;
    QList<QMetaObject::Connection> m_maestroConnections;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TZNavegador::TButtonSets)
