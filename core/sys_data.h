#pragma once
// The metadata caches of the data module: in-memory copies of the metadata
// tables of the chosen system, loaded once after the login from the system's
// metadata cache file (data/data<SYS_ID>0.vzd) and read by the main window,
// the program forms and the data form for the rest of the run.
//
// Cache file: blocks up to the end of the file, no header, no count, no
// checksum. Each block is a 32-bit signed little-endian type, a 32-bit signed
// little-endian payload length and that many bytes: one data packet in our
// packet format (ClientDataset::saveToBytes). Blocks may come in any order; a
// type seen twice replaces what its earlier block loaded; types without a
// cache are skipped.

#include "core/dm_data.h"

#include "platform/data/clientdataset.h"

#include <QString>

class QIODevice;

// Which cache a block type fills, and the table the block copies.
struct Tsys_cache_entry {
    rv::ClientDataset* dataset = nullptr; // none for the skipped types and unknown types
    QString table_name;                   // empty for unknown types
};

class TDm_sys_data : public TDm_part {
public:
    explicit TDm_sys_data(TDm_Data& dm);
    ~TDm_sys_data() override;

    // The sixteen caches, each kept in the order given by its index field names.
    rv::ClientDataset dbc_program_perty;  // 1  p_program_perpty   parent_no;ord_id
    rv::ClientDataset dbc_table_perty;    // 2  p_table_perpty     program_no;table_no
    rv::ClientDataset dbc_field_perty;    // 3  p_field_perpty     program_no;table_no;tab_order
    rv::ClientDataset dbc_program_extend; // 4  p_program_extend   program_no;extend_no
    rv::ClientDataset dbc_program_param;  // 5  p_program_param    sort_no
    rv::ClientDataset dbc_program_report; // 6  p_program_report
    rv::ClientDataset dbc_select;         // 7  P_select
    rv::ClientDataset dbc_associate;      // 8  P_associate
    rv::ClientDataset dbc_table_collect;  // 9  p_table_collect
    rv::ClientDataset dbc_collect_d;      // 11 p_collect_d
    rv::ClientDataset dbc_import;         // 12 p_table_import
    rv::ClientDataset dbc_check_m;        // 14 p_check_m
    rv::ClientDataset dbc_check_d;        // 15 p_check_d
    rv::ClientDataset dbc_sys_group;      // 17 P_sys_group
    rv::ClientDataset dbc_unique;         // 18 p_unique
    rv::ClientDataset dbc_varibles;       // 19 p_varibles

    // Types 10, 13 and 16 give their table name and no cache; any other
    // unknown type gives neither.
    Tsys_cache_entry sys_cache_dataset(int block_type);

    // Loads every block of the system's cache file (or of the given stream,
    // read from its start; the caller keeps it) into the caches. A missing
    // file shows "文件不存在:" + path and gives false. A damaged file (a block
    // header cut short, a negative length, a payload running past the end, a
    // payload that is not a data packet, or one that lacks a column its cache
    // is ordered by) raises rv::DataError and changes no cache: every block is
    // read into a scratch dataset first and the caches take them over only
    // when the whole file was read. True when every block was handed to its
    // cache; caches without a block in the file are left as they were.
    bool load_sys_data(const QString& sys_id, QIODevice* stream = nullptr);

    // The cache file of a system: exe_path + "data/data" + number + "0.vzd".
    static QString sys_data_file(const QString& sys_id);
};
