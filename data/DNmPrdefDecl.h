#pragma once

#include "DNmPrdef.h"
#include "db/sclientdataset.h"

#include <QStringView>

#include <initializer_list>

// The vocabulary of the dataset declarations in DNmPrdefDatasets.cpp: one
// line per field, read like the layout tables of the module's documentation.
namespace DNmPrdefDecl {

enum FieldFlag : quint8 {
    Opt = 0,
    Req = 0x1,      // must hold a value before the row is saved
    Key = 0x2,      // part of the row's key in the provider's statements
    Calc = 0x4,     // calculated, filled by the dataset's calculation rule
    Hidden = 0x8,   // not shown by grids
    Amount = 0x10,  // shown grouped with two decimals
};

struct FieldDecl
{
    SField *TDtmNmPrdef::*member;
    QStringView name;
    TFieldType type;
    int size;
    int flags;
    QStringView label;  // empty: the column name is shown
};

struct ParamDecl
{
    QStringView name;
    TFieldType type;
};

}  // namespace DNmPrdefDecl
