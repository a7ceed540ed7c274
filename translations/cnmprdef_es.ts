<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name>CNmPrdef</name>
    <message>
        <source>&apos;%1&apos; is not a valid integer value</source>
        <translation>&apos;%1&apos; no es un número entero válido</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid floating point value</source>
        <translation>&apos;%1&apos; no es un número válido</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid date</source>
        <translation>&apos;%1&apos; no es una fecha válida</translation>
    </message>
    <message>
        <source>Field &apos;%1&apos; must have a value</source>
        <translation>El campo &apos;%1&apos; debe tener un valor</translation>
    </message>
    <message>
        <source>%1 is not a valid value for field &apos;%2&apos;. The allowed range is %3 to %4</source>
        <translation>%1 no es un valor válido para el campo &apos;%2&apos;. El rango permitido es de %3 a %4</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid integer value for field &apos;%2&apos;</source>
        <translation>&apos;%1&apos; no es un número entero válido para el campo &apos;%2&apos;</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid floating point value for field &apos;%2&apos;</source>
        <translation>&apos;%1&apos; no es un número válido para el campo &apos;%2&apos;</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid date and time. Expected format: %2 (for example %3)</source>
        <translation>&apos;%1&apos; no es una fecha válida. Formato esperado: %2 (por ejemplo %3)</translation>
    </message>
    <message>
        <source>Record not found or changed by another user</source>
        <translation>El registro no existe o fue modificado por otro usuario</translation>
    </message>
    <message>
        <source>Key violation. </source>
        <translation>Violación de clave. </translation>
    </message>
    <message>
        <source>The printer %1 cannot be opened</source>
        <translation>No se puede abrir la impresora %1</translation>
    </message>
    <message>
        <source>Another user is changing this record; try again in a moment</source>
        <translation>Otro usuario está modificando este registro; intente de nuevo en un momento</translation>
    </message>
    <message>
        <source>; the change was not stored</source>
        <translation>; el cambio no se guardó</translation>
    </message>
    <message>
        <source>The database server %1 cannot be reached</source>
        <translation>No se puede llegar al servidor de base de datos %1</translation>
    </message>
    <message>
        <source>The connection to the database server %1 was lost</source>
        <translation>Se perdió la conexión con el servidor de base de datos %1</translation>
    </message>
    <message>
        <source>The connection to the database server %1 was lost while the change was being stored; whether it was stored is not known</source>
        <translation>Se perdió la conexión con el servidor de base de datos %1 mientras se guardaba el cambio; no se sabe si quedó guardado</translation>
    </message>
    <message>
        <source>User &apos;%1&apos; is not registered</source>
        <translation>El usuario &apos;%1&apos; no está registrado</translation>
    </message>
    <message>
        <source>Database file &apos;%1&apos; cannot grow: the disk is full; the change was not stored</source>
        <translation>El archivo de base de datos &apos;%1&apos; no puede crecer: el disco está lleno; el cambio no se guardó</translation>
    </message>
    <message>
        <source>Database file &apos;%1&apos; is in use by another program, which keeps it locked</source>
        <translation>El archivo de base de datos &apos;%1&apos; está en uso por otro programa, que lo mantiene bloqueado</translation>
    </message>
    <message>
        <source>Database file &apos;%1&apos; cannot be opened: the disk is full</source>
        <translation>El archivo de base de datos &apos;%1&apos; no se puede abrir: el disco está lleno</translation>
    </message>
    <message>
        <source>Database file &apos;%1&apos; cannot be read: permission denied</source>
        <translation>El archivo de base de datos &apos;%1&apos; no se puede leer: permiso denegado</translation>
    </message>
    <message>
        <source>Database file &apos;%1&apos; can only be read</source>
        <translation>El archivo de base de datos &apos;%1&apos; solo se puede leer</translation>
    </message>
</context>
</TS>
