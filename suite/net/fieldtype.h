#pragma once

#include <QtGlobal>

// Field and parameter types, under the toolchain's names. ftString is a
// varying text, ftFixedChar a blank-padded char(N).
enum TFieldType : quint8 {
    ftUnknown,
    ftSmallint,
    ftInteger,
    ftFloat,
    ftString,
    ftFixedChar,
    ftDateTime,
    ftBlob,
};
