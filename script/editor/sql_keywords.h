#pragma once
// Token kinds and SQL dialects of the highlighter, and its built-in word lists.

namespace rvs {

// The highlighter framework's token kinds. Their ordinal values are part of
// the interface: the completion popup keeps a kind as a number and hands it
// to its host.
enum TtkTokenKind {
    tkComment,
    tkEvent,
    tkInclude,
    tkDatatype,
    tkDefaultPackage,
    tkException,
    tkFunction,
    tkProcedure,
    tkIdentifier,
    tkKey,
    tkNull,
    tkNumber,
    tkSpace,
    tkPLSQL,
    tkSQLPlus,
    tkString,
    tkSymbol,
    tkTableName,
    tkUnknown,
    tkVariable,
    tkConditionalComment,
    tkDelimitedIdentifier,
    tkNonReserved,
    tkPreprocessor,
};

enum TSQLDialect {
    sqlStandard,
    sqlInterbase6,
    sqlMSSQL7,
    sqlMySQL,
    sqlOracle,
    sqlSybase,
    sqlIngres,
    sqlMSSQL2K,
    sqlPostgres,
    sqlNexus,
};

// The built-in comma-separated list of a dialect for a token kind, or null
// when the dialect has none for it.
const char* builtin_keyword_list(TSQLDialect dialect, TtkTokenKind kind);
// How many (dialect, kind) lists there are.
int builtin_keyword_list_count();

} // namespace rvs
