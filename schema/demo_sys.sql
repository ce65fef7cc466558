-- Demo data of the system database: one system ("5") with its properties,
-- one business database, a demo administrator and a demo ordinary user, a
-- small program tree (three menu groups, two master files, one
-- master/detail document and a plain demo page) with its table and field
-- metadata, the ordinary user's rights on some of the programs only, his
-- rights on the bill types that are limited per user, and two user
-- variables.
--
-- Applied after sys.sql. File convention as in README.md: each statement
-- ends with a semicolon at a line end, "--" comments never hold one.
-- The passwords are left empty here: the demo builder stores them enciphered
-- (the cipher text depends on a random salt and on the configured key).

-- ---------------------------------------------------------------------------
-- System, business database, users
-- ---------------------------------------------------------------------------
INSERT INTO P_SYS_PERPTY (SYS_ID, SYS_NM, ENABLE, LAST_VERSION, LOG_LEVEL, EDIT_MODEL, OPEN_EMAIL_SERVER)
VALUES (5, 'ERP演示系统', 'Y', '1.0', 3, 2, 'N');

INSERT INTO P_DATABASE (SYS_ID, DATABASE_NO, DATABASE_NM, DB_TYPE, CAN_EDIT, IS_JM)
VALUES (5, '001', '演示账套', '1', 'Y', 'N');

INSERT INTO P_USERS (SYS_ID, USER_NO, USER_NM, IS_ADMINISTRATOR, CHANGEPASSWORD_DATE,
                     IS_LOCKED, PWD_NUM, AVAIL_DAYS, PASSWORD_DAYS, IS_PURVIEW, USR_GROUP, COMPANY)
VALUES (5, 'admin', '系统管理员', 'Y', CURRENT_TIMESTAMP, 'N', 0, 0, 0, 'Y', 'ADMIN', 'DEMO');

INSERT INTO P_USERS (SYS_ID, USER_NO, USER_NM, IS_ADMINISTRATOR, CHANGEPASSWORD_DATE,
                     IS_LOCKED, PWD_NUM, AVAIL_DAYS, PASSWORD_DAYS, IS_PURVIEW, USR_GROUP, COMPANY)
VALUES (5, 'demo', '演示用户', 'N', CURRENT_TIMESTAMP, 'N', 5, 0, 0, 'N', 'SALES', 'DEMO');

-- ---------------------------------------------------------------------------
-- Modules and program groups
-- ---------------------------------------------------------------------------
INSERT INTO P_SYS_MODEL (MODEL_NO, MODEL_NM) VALUES ('01', '进销存');

INSERT INTO P_SYS_GROUP (SYS_ID, GROUP_NO, GROUP_NM, GROUP_EN, BIG_IMG_ID, ORD_ID, MODEL_NO)
VALUES (5, '01', '基础资料', 'Master data', 0, 1, '01');
INSERT INTO P_SYS_GROUP (SYS_ID, GROUP_NO, GROUP_NM, GROUP_EN, BIG_IMG_ID, ORD_ID, MODEL_NO)
VALUES (5, '02', '销售管理', 'Sales', 1, 2, '01');
INSERT INTO P_SYS_GROUP (SYS_ID, GROUP_NO, GROUP_NM, GROUP_EN, BIG_IMG_ID, ORD_ID, MODEL_NO)
VALUES (5, '09', '系统演示', 'Demo', 2, 9, '01');

-- ---------------------------------------------------------------------------
-- Program tree. The row numbered like the system (5) holds the system's own
-- settings and is not shown. Top-level entries have the system number as
-- parent; 100 and 200 become menu groups because programs hang below them.
-- ---------------------------------------------------------------------------
INSERT INTO P_PROGRAM_PERPTY (SYS_ID, PROGRAM_NO, PROGRAM_NM, FORM_CLASS, PARENT_NO, ORD_ID,
                              GROUP_NO, GROUP_NM, MODEL_NO, MODEL_NM, PROGRAM_TYPE, VISIBLE, DATA)
VALUES (5, 5, '系统设置', '', 0, 0, '', '', '01', '进销存', '0', 'N', '');

INSERT INTO P_PROGRAM_PERPTY (SYS_ID, PROGRAM_NO, PROGRAM_NM, FORM_CLASS, PARENT_NO, ORD_ID,
                              GROUP_NO, GROUP_NM, MODEL_NO, MODEL_NM, PROGRAM_TYPE, CAN_CUST_QUERY,
                              CAN_SHOW, CAN_QUERY, CAN_INSERT, CAN_EDIT, CAN_DELETE, CAN_CHECK,
                              CAN_UNCHECK, CAN_EDIT_RPT, CAN_PRINT, VISIBLE, CAN_VOID)
VALUES (5, 100, '基础资料', '', 5, 1, '01', '基础资料', '01', '进销存', '0', 'N',
        'Y', 'Y', 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'Y', 'N');

INSERT INTO P_PROGRAM_PERPTY (SYS_ID, PROGRAM_NO, PROGRAM_NM, FORM_CLASS, PARENT_NO, ORD_ID,
                              GROUP_NO, GROUP_NM, MODEL_NO, MODEL_NM, PROGRAM_TYPE, CAN_CUST_QUERY,
                              CAN_SHOW, CAN_QUERY, CAN_INSERT, CAN_EDIT, CAN_DELETE, CAN_CHECK,
                              CAN_UNCHECK, CAN_EDIT_RPT, CAN_PRINT, VISIBLE, CAN_VOID)
VALUES (5, 200, '销售管理', '', 5, 2, '02', '销售管理', '01', '进销存', '0', 'N',
        'Y', 'Y', 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'Y', 'N');

-- 101: one-table master file
INSERT INTO P_PROGRAM_PERPTY (SYS_ID, PROGRAM_NO, PROGRAM_NM, FORM_CLASS, PARENT_NO, ORD_ID,
                              GROUP_NO, GROUP_NM, MODEL_NO, MODEL_NM, PROGRAM_TYPE, CAN_CUST_QUERY,
                              CAN_SHOW, CAN_QUERY, CAN_INSERT, CAN_EDIT, CAN_DELETE, CAN_CHECK,
                              CAN_UNCHECK, CAN_EDIT_RPT, CAN_PRINT, VISIBLE, CAN_VOID, DATA)
VALUES (5, 101, '客户资料', 'TF_one_Cxgrid', 100, 1, '01', '基础资料', '01', '进销存', '1', 'Y',
        'Y', 'Y', 'Y', 'Y', 'Y', 'N', 'N', 'Y', 'Y', 'Y', 'N', '');

-- 102: one-table master file the ordinary user has no right on
INSERT INTO P_PROGRAM_PERPTY (SYS_ID, PROGRAM_NO, PROGRAM_NM, FORM_CLASS, PARENT_NO, ORD_ID,
                              GROUP_NO, GROUP_NM, MODEL_NO, MODEL_NM, PROGRAM_TYPE, CAN_CUST_QUERY,
                              CAN_SHOW, CAN_QUERY, CAN_INSERT, CAN_EDIT, CAN_DELETE, CAN_CHECK,
                              CAN_UNCHECK, CAN_EDIT_RPT, CAN_PRINT, VISIBLE, CAN_VOID, DATA)
VALUES (5, 102, '产品资料', 'TF_one_Cxgrid', 100, 2, '01', '基础资料', '01', '进销存', '1', 'Y',
        'Y', 'Y', 'Y', 'Y', 'Y', 'N', 'N', 'Y', 'Y', 'Y', 'N', '');

-- 201: master/detail document
INSERT INTO P_PROGRAM_PERPTY (SYS_ID, PROGRAM_NO, PROGRAM_NM, FORM_CLASS, PARENT_NO, ORD_ID,
                              GROUP_NO, GROUP_NM, MODEL_NO, MODEL_NM, PROGRAM_TYPE, CAN_CUST_QUERY,
                              CAN_SHOW, CAN_QUERY, CAN_INSERT, CAN_EDIT, CAN_DELETE, CAN_CHECK,
                              CAN_UNCHECK, CAN_EDIT_RPT, CAN_PRINT, VISIBLE, CAN_VOID, DATA)
VALUES (5, 201, '销售订单', 'TF_multi_ext3', 200, 1, '02', '销售管理', '01', '进销存', '2', 'Y',
        'Y', 'Y', 'Y', 'Y', 'Y', 'N', 'N', 'Y', 'Y', 'Y', 'N', '');

-- 900: menu group of the demo page, 901: a plain page (no tables, reads and
-- writes no data) that both demo users may open.
INSERT INTO P_PROGRAM_PERPTY (SYS_ID, PROGRAM_NO, PROGRAM_NM, FORM_CLASS, PARENT_NO, ORD_ID,
                              GROUP_NO, GROUP_NM, MODEL_NO, MODEL_NM, PROGRAM_TYPE, CAN_CUST_QUERY,
                              CAN_SHOW, CAN_QUERY, CAN_INSERT, CAN_EDIT, CAN_DELETE, CAN_CHECK,
                              CAN_UNCHECK, CAN_EDIT_RPT, CAN_PRINT, VISIBLE, CAN_VOID)
VALUES (5, 900, '系统演示', '', 5, 9, '09', '系统演示', '01', '进销存', '0', 'N',
        'Y', 'Y', 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'Y', 'N');

INSERT INTO P_PROGRAM_PERPTY (SYS_ID, PROGRAM_NO, PROGRAM_NM, FORM_CLASS, PARENT_NO, ORD_ID,
                              GROUP_NO, GROUP_NM, MODEL_NO, MODEL_NM, PROGRAM_TYPE, CAN_CUST_QUERY,
                              CAN_SHOW, CAN_QUERY, CAN_INSERT, CAN_EDIT, CAN_DELETE, CAN_CHECK,
                              CAN_UNCHECK, CAN_EDIT_RPT, CAN_PRINT, VISIBLE, CAN_VOID, DATA)
VALUES (5, 901, '演示页面', 'TF_demo_page', 900, 1, '09', '系统演示', '01', '进销存', '1', 'N',
        'Y', 'Y', 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'Y', 'N', '');

-- ---------------------------------------------------------------------------
-- Tables of the programs. Conditions are appended as " and (...)", so every
-- select text carries its own WHERE.
-- ---------------------------------------------------------------------------
INSERT INTO P_TABLE_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, VISIBLE, TABLE_NAME, TABLE_DESC,
                            QUERY_SQL, ORDER_SQL, CAN_CROSS_EDIT, CAN_CROSS_QUERY, CAN_EDIT_PRINTED,
                            SHOW_REPORT_SET, AUTO_REFRESH, PNL_WIDTH, PNL_HEIGHT, COL_NUM, CAN_GROUP,
                            CAN_INSERT, CAN_EDIT, CAN_DELETE, CAN_IMPORT, IS_READONLY)
VALUES (5, 101, '01', 'Y', 'DEMO_CUSTOMER', '客户资料',
        'SELECT * FROM DEMO_CUSTOMER WHERE 1=1', 'ORDER BY CUST_NO', 'Y', 'Y', 'Y',
        'N', 'N', 560, 150, 2, 'Y', 'Y', 'Y', 'Y', 'Y', 'N');

INSERT INTO P_TABLE_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, VISIBLE, TABLE_NAME, TABLE_DESC,
                            QUERY_SQL, ORDER_SQL, CAN_CROSS_EDIT, CAN_CROSS_QUERY, CAN_EDIT_PRINTED,
                            SHOW_REPORT_SET, AUTO_REFRESH, PNL_WIDTH, PNL_HEIGHT, COL_NUM, CAN_GROUP,
                            CAN_INSERT, CAN_EDIT, CAN_DELETE, CAN_IMPORT, IS_READONLY)
VALUES (5, 102, '01', 'Y', 'DEMO_ITEM', '产品资料',
        'SELECT * FROM DEMO_ITEM WHERE 1=1', 'ORDER BY ITEM_NO', 'Y', 'Y', 'Y',
        'N', 'N', 560, 150, 2, 'Y', 'Y', 'Y', 'Y', 'Y', 'N');

INSERT INTO P_TABLE_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, VISIBLE, TABLE_NAME, TABLE_DESC,
                            QUERY_SQL, ORDER_SQL, CAN_CROSS_EDIT, CAN_CROSS_QUERY, CAN_EDIT_PRINTED,
                            SHOW_REPORT_SET, AUTO_REFRESH, PNL_WIDTH, PNL_HEIGHT, COL_NUM, CAN_GROUP,
                            CAN_INSERT, CAN_EDIT, CAN_DELETE, CAN_IMPORT, IS_READONLY)
VALUES (5, 201, '01', 'Y', 'DEMO_ORDER_M', '订单表头',
        'SELECT * FROM DEMO_ORDER_M WHERE 1=1', 'ORDER BY DOC_NO', 'Y', 'Y', 'Y',
        'N', 'N', 560, 120, 2, 'Y', 'Y', 'Y', 'Y', 'Y', 'N');

-- The detail follows the master's data source dsr_M on DOC_NO.
INSERT INTO P_TABLE_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, VISIBLE, TABLE_NAME, TABLE_DESC,
                            QUERY_SQL, ORDER_SQL, CAN_CROSS_EDIT, CAN_CROSS_QUERY, CAN_EDIT_PRINTED,
                            SHOW_REPORT_SET, AUTO_REFRESH, PNL_WIDTH, PNL_HEIGHT, COL_NUM, CAN_GROUP,
                            CAN_INSERT, CAN_EDIT, CAN_DELETE, CAN_IMPORT, IS_READONLY, DATA)
VALUES (5, 201, '02', 'Y', 'DEMO_ORDER_D', '订单明细',
        'SELECT * FROM DEMO_ORDER_D WHERE DOC_NO=:DOC_NO', 'ORDER BY REC_ID', 'Y', 'Y', 'Y',
        'N', 'N', 560, 100, 2, 'Y', 'Y', 'Y', 'Y', 'Y', 'N',
        'mastersource=dsr_M,masterfields=DOC_NO,indexfieldnames=DOC_NO');

-- ---------------------------------------------------------------------------
-- Fields. CAN_WHERE marks the key, CAN_UPDATE the columns written back;
-- controls sit in two columns of the edit panel (left 80 / 340, 26 apart).
-- The audit columns are kept but not shown in the edit panel.
-- ---------------------------------------------------------------------------
-- 101 DEMO_CUSTOMER
INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA,
  DEFAULT_VALUE, INHERIT_VALUE, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, CAN_CHG, VISIBLE, ENABLED, SHOW_LABEL,
  CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER, CAN_FILTER, CAN_SORT, HIDE_ZERO)
VALUES (5, 101, '01', 'CUST_NO', 1, '客户编号', 'char', 'ct_edit', '', '', 'N', 'N', 'N', 'Y', 'Y', 'N', 'Y', 'Y', 'Y',
  80, 10, 160, 21, 'Y', 90, 1, 'Y', 'Y', 'N');
INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA,
  DEFAULT_VALUE, INHERIT_VALUE, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, CAN_CHG, VISIBLE, ENABLED, SHOW_LABEL,
  CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER, CAN_FILTER, CAN_SORT, HIDE_ZERO)
VALUES (5, 101, '01', 'CUST_NM', 2, '客户名称', 'char', 'ct_edit', '', '', 'N', 'Y', 'N', 'Y', 'N', 'N', 'Y', 'Y', 'Y',
  340, 10, 200, 21, 'Y', 160, 2, 'Y', 'Y', 'N');
INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA,
  DEFAULT_VALUE, INHERIT_VALUE, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, CAN_CHG, VISIBLE, ENABLED, SHOW_LABEL,
  CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER, CAN_FILTER, CAN_SORT, HIDE_ZERO)
VALUES (5, 101, '01', 'CUST_TYPE', 3, '客户类别', 'enum', 'ct_list', 'A:批发;B:零售;C:其他;;', 'A', 'Y', 'Y', 'Y', 'Y', 'N', 'N', 'Y', 'Y', 'Y',
  80, 36, 160, 21, 'Y', 80, 3, 'Y', 'Y', 'N');
INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA,
  DEFAULT_VALUE, INHERIT_VALUE, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, CAN_CHG, VISIBLE, ENABLED, SHOW_LABEL,
  CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER, CAN_FILTER, CAN_SORT, HIDE_ZERO)
VALUES (5, 101, '01', 'PHONE', 4, '电话', 'char', 'ct_edit', '', '', 'N', 'Y', 'Y', 'Y', 'N', 'N', 'Y', 'Y', 'Y',
  340, 36, 200, 21, 'Y', 110, 4, 'Y', 'Y', 'N');
INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA,
  DEFAULT_VALUE, INHERIT_VALUE, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, CAN_CHG, VISIBLE, ENABLED, SHOW_LABEL,
  CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER, CAN_FILTER, CAN_SORT, HIDE_ZERO)
VALUES (5, 101, '01', 'ADDRESS', 5, '地址', 'char', 'ct_edit', '', '', 'N', 'Y', 'Y', 'Y', 'N', 'N', 'Y', 'Y', 'Y',
  80, 62, 460, 21, 'Y', 220, 5, 'Y', 'Y', 'N');
INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA,
  DEFAULT_VALUE, INHERIT_VALUE, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, CAN_CHG, VISIBLE, ENABLED, SHOW_LABEL,
  CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER, CAN_FILTER, CAN_SORT, HIDE_ZERO)
VALUES (5, 101, '01', 'CREDIT_LIMIT', 6, '信用额度', 'float', 'ct_money', 'format=#,##0.00', '0', 'N', 'Y', 'Y', 'Y', 'N', 'N', 'Y', 'Y', 'Y',
  80, 88, 160, 21, 'Y', 100, 6, 'Y', 'Y', 'Y');
INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA,
  DEFAULT_VALUE, INHERIT_VALUE, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, CAN_CHG, VISIBLE, ENABLED, SHOW_LABEL,
  CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER, CAN_FILTER, CAN_SORT, HIDE_ZERO)
VALUES (5, 101, '01', 'IS_ACTIVE', 7, '有效', 'char', 'ct_check', '', 'Y', 'N', 'Y', 'Y', 'Y', 'N', 'N', 'Y', 'Y', 'N',
  340, 88, 100, 21, 'Y', 50, 7, 'Y', 'Y', 'N');
INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA,
  DEFAULT_VALUE, INHERIT_VALUE, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, CAN_CHG, VISIBLE, ENABLED, SHOW_LABEL,
  CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER, CAN_FILTER, CAN_SORT, HIDE_ZERO)
VALUES (5, 101, '01', 'CREATOR', 8, '建档人', 'char', 'ct_edit', '', '', 'N', 'N', 'Y', 'Y', 'N', 'N', 'N', 'N', 'Y',
  0, 0, 0, 0, 'Y', 80, 8, 'Y', 'Y', 'N');
INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA,
  DEFAULT_VALUE, INHERIT_VALUE, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, CAN_CHG, VISIBLE, ENABLED, SHOW_LABEL,
  CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER, CAN_FILTER, CAN_SORT, HIDE_ZERO)
VALUES (5, 101, '01', 'CREATE_DATE', 9, '建档日期', 'date', 'ct_edit', 'format=yyyy-mm-dd hh:nn:ss', '', 'N', 'N', 'Y', 'Y', 'N', 'N', 'N', 'N', 'Y',
  0, 0, 0, 0, 'Y', 130, 9, 'Y', 'Y', 'N');
INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA,
  DEFAULT_VALUE, INHERIT_VALUE, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, CAN_CHG, VISIBLE, ENABLED, SHOW_LABEL,
  CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER, CAN_FILTER, CAN_SORT, HIDE_ZERO)
VALUES (5, 101, '01', 'FLAG', 10, '修改次数', 'int', 'ct_edit', '', '', 'N', 'N', 'Y', 'Y', 'N', 'N', 'N', 'N', 'N',
  0, 0, 0, 0, 'N', 50, 10, 'N', 'N', 'N');

-- 102 DEMO_ITEM
INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA,
  DEFAULT_VALUE, INHERIT_VALUE, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, CAN_CHG, VISIBLE, ENABLED, SHOW_LABEL,
  CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER, CAN_FILTER, CAN_SORT, HIDE_ZERO)
VALUES (5, 102, '01', 'ITEM_NO', 1, '产品编号', 'char', 'ct_edit', '', '', 'N', 'N', 'N', 'Y', 'Y', 'N', 'Y', 'Y', 'Y',
  80, 10, 160, 21, 'Y', 90, 1, 'Y', 'Y', 'N');
INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA,
  DEFAULT_VALUE, INHERIT_VALUE, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, CAN_CHG, VISIBLE, ENABLED, SHOW_LABEL,
  CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER, CAN_FILTER, CAN_SORT, HIDE_ZERO)
VALUES (5, 102, '01', 'ITEM_NM', 2, '产品名称', 'char', 'ct_edit', '', '', 'N', 'Y', 'N', 'Y', 'N', 'N', 'Y', 'Y', 'Y',
  340, 10, 200, 21, 'Y', 160, 2, 'Y', 'Y', 'N');
INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA,
  DEFAULT_VALUE, INHERIT_VALUE, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, CAN_CHG, VISIBLE, ENABLED, SHOW_LABEL,
  CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER, CAN_FILTER, CAN_SORT, HIDE_ZERO)
VALUES (5, 102, '01', 'UNIT', 3, '单位', 'char', 'ct_edit', '', '个', 'Y', 'Y', 'Y', 'Y', 'N', 'N', 'Y', 'Y', 'Y',
  80, 36, 160, 21, 'Y', 60, 3, 'Y', 'Y', 'N');
INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA,
  DEFAULT_VALUE, INHERIT_VALUE, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, CAN_CHG, VISIBLE, ENABLED, SHOW_LABEL,
  CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER, CAN_FILTER, CAN_SORT, HIDE_ZERO)
VALUES (5, 102, '01', 'PRICE', 4, '单价', 'float', 'ct_money', 'format=#,##0.0000', '0', 'N', 'Y', 'Y', 'Y', 'N', 'N', 'Y', 'Y', 'Y',
  340, 36, 160, 21, 'Y', 100, 4, 'Y', 'Y', 'Y');
INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA,
  DEFAULT_VALUE, INHERIT_VALUE, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, CAN_CHG, VISIBLE, ENABLED, SHOW_LABEL,
  CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER, CAN_FILTER, CAN_SORT, HIDE_ZERO)
VALUES (5, 102, '01', 'REMARK', 5, '备注', 'char', 'ct_memo', '', '', 'N', 'Y', 'Y', 'Y', 'N', 'N', 'Y', 'Y', 'Y',
  80, 62, 460, 42, 'Y', 200, 5, 'Y', 'Y', 'N');
INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA,
  DEFAULT_VALUE, INHERIT_VALUE, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, CAN_CHG, VISIBLE, ENABLED, SHOW_LABEL,
  CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER, CAN_FILTER, CAN_SORT, HIDE_ZERO)
VALUES (5, 102, '01', 'CREATOR', 6, '建档人', 'char', 'ct_edit', '', '', 'N', 'N', 'Y', 'Y', 'N', 'N', 'N', 'N', 'Y',
  0, 0, 0, 0, 'Y', 80, 6, 'Y', 'Y', 'N');
INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA,
  DEFAULT_VALUE, INHERIT_VALUE, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, CAN_CHG, VISIBLE, ENABLED, SHOW_LABEL,
  CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER, CAN_FILTER, CAN_SORT, HIDE_ZERO)
VALUES (5, 102, '01', 'FLAG', 7, '修改次数', 'int', 'ct_edit', '', '', 'N', 'N', 'Y', 'Y', 'N', 'N', 'N', 'N', 'N',
  0, 0, 0, 0, 'N', 50, 7, 'N', 'N', 'N');

-- 201 DEMO_ORDER_M (master)
INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA,
  DEFAULT_VALUE, INHERIT_VALUE, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, CAN_CHG, VISIBLE, ENABLED, SHOW_LABEL,
  CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER, CAN_FILTER, CAN_SORT, HIDE_ZERO)
VALUES (5, 201, '01', 'DOC_NO', 1, '订单号', 'char', 'ct_edit', '', '', 'N', 'N', 'N', 'Y', 'Y', 'N', 'Y', 'Y', 'Y',
  80, 10, 160, 21, 'Y', 100, 1, 'Y', 'Y', 'N');
INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA,
  DEFAULT_VALUE, INHERIT_VALUE, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, CAN_CHG, VISIBLE, ENABLED, SHOW_LABEL,
  CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER, CAN_FILTER, CAN_SORT, HIDE_ZERO)
VALUES (5, 201, '01', 'DOC_DATE', 2, '订单日期', 'date', 'ct_date', '', '', 'Y', 'Y', 'N', 'Y', 'N', 'N', 'Y', 'Y', 'Y',
  340, 10, 160, 21, 'Y', 90, 2, 'Y', 'Y', 'N');
INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA,
  DEFAULT_VALUE, INHERIT_VALUE, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, CAN_CHG, VISIBLE, ENABLED, SHOW_LABEL,
  CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER, CAN_FILTER, CAN_SORT, HIDE_ZERO)
VALUES (5, 201, '01', 'CUST_NO', 3, '客户编号', 'char', 'ct_edit', '', '', 'Y', 'Y', 'N', 'Y', 'N', 'N', 'Y', 'Y', 'Y',
  80, 36, 160, 21, 'Y', 90, 3, 'Y', 'Y', 'N');
INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA,
  DEFAULT_VALUE, INHERIT_VALUE, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, CAN_CHG, VISIBLE, ENABLED, SHOW_LABEL,
  CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER, CAN_FILTER, CAN_SORT, HIDE_ZERO)
VALUES (5, 201, '01', 'REMARK', 4, '备注', 'char', 'ct_edit', '', '', 'N', 'Y', 'Y', 'Y', 'N', 'N', 'Y', 'Y', 'Y',
  340, 36, 200, 21, 'Y', 200, 4, 'Y', 'Y', 'N');
INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA,
  DEFAULT_VALUE, INHERIT_VALUE, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, CAN_CHG, VISIBLE, ENABLED, SHOW_LABEL,
  CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER, CAN_FILTER, CAN_SORT, HIDE_ZERO)
VALUES (5, 201, '01', 'CREATOR', 5, '制单人', 'char', 'ct_edit', '', '', 'N', 'N', 'Y', 'Y', 'N', 'N', 'N', 'N', 'Y',
  0, 0, 0, 0, 'Y', 80, 5, 'Y', 'Y', 'N');
INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA,
  DEFAULT_VALUE, INHERIT_VALUE, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, CAN_CHG, VISIBLE, ENABLED, SHOW_LABEL,
  CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER, CAN_FILTER, CAN_SORT, HIDE_ZERO)
VALUES (5, 201, '01', 'FLAG', 6, '修改次数', 'int', 'ct_edit', '', '', 'N', 'N', 'Y', 'Y', 'N', 'N', 'N', 'N', 'N',
  0, 0, 0, 0, 'N', 50, 6, 'N', 'N', 'N');

-- 201 DEMO_ORDER_D (detail)
INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA,
  DEFAULT_VALUE, INHERIT_VALUE, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, CAN_CHG, VISIBLE, ENABLED, SHOW_LABEL,
  CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER, CAN_FILTER, CAN_SORT, HIDE_ZERO)
VALUES (5, 201, '02', 'DOC_NO', 1, '订单号', 'char', 'ct_edit', '', '', 'N', 'N', 'N', 'Y', 'Y', 'N', 'N', 'N', 'Y',
  0, 0, 0, 0, 'N', 100, 1, 'N', 'N', 'N');
INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA,
  DEFAULT_VALUE, INHERIT_VALUE, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, CAN_CHG, VISIBLE, ENABLED, SHOW_LABEL,
  CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER, CAN_FILTER, CAN_SORT, HIDE_ZERO)
VALUES (5, 201, '02', 'REC_ID', 2, '序号', 'char', 'ct_edit', 'format=0000', 'rec_id', 'N', 'N', 'N', 'Y', 'Y', 'N', 'Y', 'N', 'Y',
  80, 10, 80, 21, 'Y', 50, 2, 'N', 'Y', 'N');
INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA,
  DEFAULT_VALUE, INHERIT_VALUE, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, CAN_CHG, VISIBLE, ENABLED, SHOW_LABEL,
  CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER, CAN_FILTER, CAN_SORT, HIDE_ZERO)
VALUES (5, 201, '02', 'ITEM_NO', 3, '产品编号', 'char', 'ct_edit', '', '', 'N', 'Y', 'N', 'Y', 'N', 'N', 'Y', 'Y', 'Y',
  340, 10, 160, 21, 'Y', 90, 3, 'Y', 'Y', 'N');
INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA,
  DEFAULT_VALUE, INHERIT_VALUE, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, CAN_CHG, VISIBLE, ENABLED, SHOW_LABEL,
  CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER, CAN_FILTER, CAN_SORT, HIDE_ZERO)
VALUES (5, 201, '02', 'QTY', 4, '数量', 'float', 'ct_edit', 'format=#,##0.00', '0', 'N', 'Y', 'N', 'Y', 'N', 'N', 'Y', 'Y', 'Y',
  80, 36, 120, 21, 'Y', 80, 4, 'Y', 'Y', 'Y');
INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA,
  DEFAULT_VALUE, INHERIT_VALUE, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, CAN_CHG, VISIBLE, ENABLED, SHOW_LABEL,
  CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER, CAN_FILTER, CAN_SORT, HIDE_ZERO)
VALUES (5, 201, '02', 'PRICE', 5, '单价', 'float', 'ct_money', 'format=#,##0.0000', '0', 'N', 'Y', 'Y', 'Y', 'N', 'N', 'Y', 'Y', 'Y',
  340, 36, 120, 21, 'Y', 90, 5, 'Y', 'Y', 'Y');
INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, DATA_TYPE, CTRL_CLASS, DATA,
  DEFAULT_VALUE, INHERIT_VALUE, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, CAN_CHG, VISIBLE, ENABLED, SHOW_LABEL,
  CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, COL_ORDER, CAN_FILTER, CAN_SORT, HIDE_ZERO)
VALUES (5, 201, '02', 'AMOUNT', 6, '金额', 'float', 'ct_money', 'format=#,##0.00', '0', 'N', 'Y', 'Y', 'Y', 'N', 'N', 'Y', 'Y', 'Y',
  80, 62, 120, 21, 'Y', 100, 6, 'Y', 'Y', 'Y');

-- ---------------------------------------------------------------------------
-- Rights of the ordinary user: the three groups, the customer file to look
-- at only, the sales order in full, the demo page. No row for the product
-- file, so it is neither shown nor opened for him. The administrator needs no
-- rows.
-- ---------------------------------------------------------------------------
INSERT INTO P_PURVIEW (SYS_ID, USER_NO, PROGRAM_NO, CAN_SHOW, CAN_QUERY, CAN_INSERT, CAN_EDIT, CAN_DELETE,
                       CAN_CHECK, CAN_UNCHECK, CAN_PRINT, CAN_EDIT_RPT, CAN_CROSS_EDIT, CAN_CROSS_QUERY,
                       CAN_IMPORT, CAN_CROSS_CHECK)
VALUES (5, 'demo', 100, 'Y', 'Y', 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'Y', 'N', 'N');
INSERT INTO P_PURVIEW (SYS_ID, USER_NO, PROGRAM_NO, CAN_SHOW, CAN_QUERY, CAN_INSERT, CAN_EDIT, CAN_DELETE,
                       CAN_CHECK, CAN_UNCHECK, CAN_PRINT, CAN_EDIT_RPT, CAN_CROSS_EDIT, CAN_CROSS_QUERY,
                       CAN_IMPORT, CAN_CROSS_CHECK)
VALUES (5, 'demo', 200, 'Y', 'Y', 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'Y', 'N', 'N');
INSERT INTO P_PURVIEW (SYS_ID, USER_NO, PROGRAM_NO, CAN_SHOW, CAN_QUERY, CAN_INSERT, CAN_EDIT, CAN_DELETE,
                       CAN_CHECK, CAN_UNCHECK, CAN_PRINT, CAN_EDIT_RPT, CAN_CROSS_EDIT, CAN_CROSS_QUERY,
                       CAN_IMPORT, CAN_CROSS_CHECK)
VALUES (5, 'demo', 101, 'Y', 'Y', 'N', 'N', 'N', 'N', 'N', 'Y', 'N', 'N', 'Y', 'N', 'N');
INSERT INTO P_PURVIEW (SYS_ID, USER_NO, PROGRAM_NO, CAN_SHOW, CAN_QUERY, CAN_INSERT, CAN_EDIT, CAN_DELETE,
                       CAN_CHECK, CAN_UNCHECK, CAN_PRINT, CAN_EDIT_RPT, CAN_CROSS_EDIT, CAN_CROSS_QUERY,
                       CAN_IMPORT, CAN_CROSS_CHECK)
VALUES (5, 'demo', 201, 'Y', 'Y', 'Y', 'Y', 'Y', 'N', 'N', 'Y', 'N', 'N', 'N', 'N', 'N');
INSERT INTO P_PURVIEW (SYS_ID, USER_NO, PROGRAM_NO, CAN_SHOW, CAN_QUERY, CAN_INSERT, CAN_EDIT, CAN_DELETE,
                       CAN_CHECK, CAN_UNCHECK, CAN_PRINT, CAN_EDIT_RPT, CAN_CROSS_EDIT, CAN_CROSS_QUERY,
                       CAN_IMPORT, CAN_CROSS_CHECK)
VALUES (5, 'demo', 900, 'Y', 'Y', 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'N');
INSERT INTO P_PURVIEW (SYS_ID, USER_NO, PROGRAM_NO, CAN_SHOW, CAN_QUERY, CAN_INSERT, CAN_EDIT, CAN_DELETE,
                       CAN_CHECK, CAN_UNCHECK, CAN_PRINT, CAN_EDIT_RPT, CAN_CROSS_EDIT, CAN_CROSS_QUERY,
                       CAN_IMPORT, CAN_CROSS_CHECK)
VALUES (5, 'demo', 901, 'Y', 'Y', 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'N');

-- ---------------------------------------------------------------------------
-- Rights on the bill types of the business database whose USER_LIMIT is "Y"
-- (SO01 sales order, SO02 sales return). PO01 is not limited, so every user
-- holds every right on it. The ordinary user may look at and edit sales
-- orders but not audit them, and has no row for returns, so no right on
-- them. The bill-type rights are read per user, administrators included, so
-- the administrator has rows of his own.
-- ---------------------------------------------------------------------------
INSERT INTO P_BILL_PURVIEW (SYS_ID, USER_NO, BILL_TYPE, CAN_QUERY, CAN_EDIT, CAN_CHECK, CAN_UNCHECK)
VALUES (5, 'demo', 'SO01', 'Y', 'Y', 'N', 'N');
INSERT INTO P_BILL_PURVIEW (SYS_ID, USER_NO, BILL_TYPE, CAN_QUERY, CAN_EDIT, CAN_CHECK, CAN_UNCHECK)
VALUES (5, 'admin', 'SO01', 'Y', 'Y', 'Y', 'Y');
INSERT INTO P_BILL_PURVIEW (SYS_ID, USER_NO, BILL_TYPE, CAN_QUERY, CAN_EDIT, CAN_CHECK, CAN_UNCHECK)
VALUES (5, 'admin', 'SO02', 'Y', 'Y', 'Y', 'Y');

-- ---------------------------------------------------------------------------
-- User variables: the system's values, one of them overridden for the
-- ordinary user.
-- ---------------------------------------------------------------------------
INSERT INTO P_VARIBLES (SYS_ID, VAR_NO, VAR_NM, VAR_VALUE) VALUES (5, '$report_title', '报表抬头', '演示贸易有限公司');
INSERT INTO P_VARIBLES (SYS_ID, VAR_NO, VAR_NM, VAR_VALUE) VALUES (5, '$price_level', '默认价格等级', 'A');
INSERT INTO P_USER_VARIBLES (SYS_ID, USER_NO, VAR_NO, VAR_VALUE) VALUES (5, 'demo', '$price_level', 'B');
