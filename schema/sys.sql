-- System database: users, rights, systems and their business databases,
-- program metadata, per-user settings, print records, installation files.
--
-- File convention (see README.md): each statement ends with a semicolon at a
-- line end, and "--" comments run to the end of the line and never hold a
-- terminator.
-- The PSQL bodies (the triggers at the end) are enclosed in SET TERM
-- lines that switch the terminator to a caret and back.
-- Identifiers are unquoted, so every spelling the client uses
-- (p_users / P_users, P_FIELD_PERPTY / p_field_perpty ...) reaches one object.

-- ---------------------------------------------------------------------------
-- Domains: one per logical column, so a value is padded the same everywhere.
-- ---------------------------------------------------------------------------
CREATE DOMAIN D_SYS_ID AS INTEGER;
CREATE DOMAIN D_PROGRAM_NO AS INTEGER;
CREATE DOMAIN D_TABLE_NO AS CHAR(2);
CREATE DOMAIN D_FIELD_NO AS VARCHAR(50);
CREATE DOMAIN D_FIELD_REF AS VARCHAR(100);   -- field name that may carry "table." or a suffix
CREATE DOMAIN D_USER_NO AS CHAR(10);          -- user, manager and role numbers
CREATE DOMAIN D_USER_NM AS CHAR(10);
CREATE DOMAIN D_CODE AS VARCHAR(20);
CREATE DOMAIN D_BILL_TYPE AS CHAR(4);
CREATE DOMAIN D_BILL_NO AS CHAR(11);
CREATE DOMAIN D_ROW_ID AS CHAR(4);
CREATE DOMAIN D_FLAG AS CHAR(1);              -- "Y" / "N" / null = not set
CREATE DOMAIN D_NAME AS VARCHAR(100);
CREATE DOMAIN D_TABLE_NAME AS VARCHAR(64);
CREATE DOMAIN D_TEXT AS BLOB SUB_TYPE TEXT;
CREATE DOMAIN D_BIN AS BLOB SUB_TYPE BINARY;
CREATE DOMAIN D_STAMP AS TIMESTAMP;
CREATE DOMAIN D_CIPHER AS VARCHAR(200);       -- upper-case hex cipher text
CREATE DOMAIN D_FILE_NAME AS VARCHAR(255);

-- ---------------------------------------------------------------------------
-- Users, systems and business databases
-- ---------------------------------------------------------------------------
CREATE TABLE P_USERS (
  SYS_ID              D_SYS_ID NOT NULL,
  USER_NO             D_USER_NO NOT NULL,
  USER_NM             D_USER_NM NOT NULL,   -- the signature picture is looked up by (user_nm, sys_id)
  PASSWORD            D_CIPHER,
  CHECK_PASSWORD      D_CIPHER,             -- second entry of the users form, enciphered like PASSWORD
  IS_ADMINISTRATOR    D_FLAG,
  CHANGEPASSWORD_DATE D_STAMP,
  IS_LOCKED           D_FLAG,
  PWD_NUM             INTEGER,              -- wrong passwords tolerated per run, 0 = no lock-out
  AVAIL_DATE          DATE,
  OUT_DATE            DATE,
  AVAIL_DAYS          INTEGER,
  PASSWORD_DAYS       INTEGER,
  IS_PURVIEW          D_FLAG,
  USR_GROUP           CHAR(10),
  COMPANY             CHAR(10),
  EMAIL_DIR           VARCHAR(255),
  EMAIL_GAP           INTEGER,
  EMAIL_SIZE          INTEGER,
  SPID                BIGINT,               -- current_connection of the last login
  USER_LOGO           D_BIN,                -- JPEG signature picture
  CONSTRAINT PK_P_USERS PRIMARY KEY (SYS_ID, USER_NO),
  CONSTRAINT UQ_P_USERS_NM UNIQUE (SYS_ID, USER_NM)
);

CREATE TABLE P_SYS_PERPTY (
  SYS_ID            D_SYS_ID NOT NULL,
  SYS_NM            D_NAME,
  ENABLE            D_FLAG,
  LAST_VERSION      VARCHAR(20),
  LOG_LEVEL         INTEGER,               -- 0 none .. 3 record changes
  EDIT_MODEL        INTEGER,               -- 1 = FLAG joins every update's key
  OPEN_EMAIL_SERVER D_FLAG,
  EMAIL_DIR         VARCHAR(255),
  EMAIL_GAP         INTEGER,
  EMAIL_SIZE        INTEGER,
  EMAIL_SERVER_IP   VARCHAR(100),
  EMAIL_SERVER_DB   VARCHAR(255),
  EMAIL_LOG_NAME    VARCHAR(63),
  EMAIL_LOG_PWD     D_CIPHER,
  CONSTRAINT PK_P_SYS_PERPTY PRIMARY KEY (SYS_ID)
);

CREATE TABLE P_DATABASE (
  SYS_ID        D_SYS_ID NOT NULL,
  DATABASE_NO   D_CODE NOT NULL,            -- also the local file name <database_no>.fdb
  DATABASE_NM   D_NAME,
  DB_TYPE       D_FLAG,
  CAN_EDIT      D_FLAG,
  DATABASE_IP   VARCHAR(100),
  DATABASE_USER VARCHAR(63),
  DATABASE_PWD  D_CIPHER,
  IS_JM         D_FLAG,
  CONSTRAINT PK_P_DATABASE PRIMARY KEY (SYS_ID, DATABASE_NO),
  -- the number becomes a file name: no separators, no "..", nothing but a plain name
  CONSTRAINT CK_P_DATABASE_NO CHECK (DATABASE_NO SIMILAR TO '[A-Za-z0-9_]+')
);

CREATE TABLE P_DATABASE_PURVIEW (
  SYS_ID      D_SYS_ID NOT NULL,
  DATABASE_NO D_CODE NOT NULL,
  USER_NO     D_USER_NO NOT NULL,
  CAN_SHOW    D_FLAG,
  CONSTRAINT PK_P_DATABASE_PURVIEW PRIMARY KEY (SYS_ID, DATABASE_NO, USER_NO)
);

-- ---------------------------------------------------------------------------
-- Rights (sys_id = the system whose rights the row gives)
-- ---------------------------------------------------------------------------
CREATE TABLE P_PURVIEW (
  SYS_ID          D_SYS_ID NOT NULL,
  USER_NO         D_USER_NO NOT NULL,
  PROGRAM_NO      D_PROGRAM_NO NOT NULL,
  CAN_SHOW        D_FLAG,
  CAN_QUERY       D_FLAG,
  CAN_INSERT      D_FLAG,
  CAN_EDIT        D_FLAG,
  CAN_DELETE      D_FLAG,
  CAN_CHECK       D_FLAG,
  CAN_UNCHECK     D_FLAG,
  CAN_PRINT       D_FLAG,
  CAN_EDIT_RPT    D_FLAG,
  CAN_CROSS_EDIT  D_FLAG,
  CAN_CROSS_QUERY D_FLAG,
  CAN_IMPORT      D_FLAG,
  CAN_CROSS_CHECK D_FLAG,
  CONSTRAINT PK_P_PURVIEW PRIMARY KEY (SYS_ID, USER_NO, PROGRAM_NO)
);

CREATE TABLE P_EXTEND_PURVIEW (
  SYS_ID     D_SYS_ID NOT NULL,
  USER_NO    D_USER_NO NOT NULL,
  PROGRAM_NO D_PROGRAM_NO NOT NULL,
  EXTEND_NO  D_CODE NOT NULL,
  CAN_SHOW   D_FLAG,
  CONSTRAINT PK_P_EXTEND_PURVIEW PRIMARY KEY (SYS_ID, USER_NO, PROGRAM_NO, EXTEND_NO)
);

CREATE TABLE P_CHECK_PURVIEW (
  SYS_ID           D_SYS_ID NOT NULL,
  USER_NO          D_USER_NO NOT NULL,
  CHECK_ID         INTEGER NOT NULL,
  CAN_CHECK        D_FLAG,
  CAN_UNCHECK      D_FLAG,
  CAN_SHOWUNCHECK  D_FLAG,
  CAN_CHECKUNCHECK D_FLAG,
  CAN_CROSS_CHECK  D_FLAG,
  CONSTRAINT PK_P_CHECK_PURVIEW PRIMARY KEY (SYS_ID, USER_NO, CHECK_ID)
);

CREATE TABLE P_BILL_PURVIEW (
  SYS_ID      D_SYS_ID NOT NULL,
  USER_NO     D_USER_NO NOT NULL,
  BILL_TYPE   D_BILL_TYPE NOT NULL,
  CAN_QUERY   D_FLAG,
  CAN_EDIT    D_FLAG,
  CAN_CHECK   D_FLAG,
  CAN_UNCHECK D_FLAG,
  CONSTRAINT PK_P_BILL_PURVIEW PRIMARY KEY (SYS_ID, USER_NO, BILL_TYPE)
);

CREATE TABLE P_FGROUP_M (
  SYS_ID      D_SYS_ID NOT NULL,
  FGROUP_NO   D_CODE NOT NULL,
  FGROUP_NM   D_NAME,
  FGROUP_TYPE D_FLAG,                        -- "N" = restricted group
  CONSTRAINT PK_P_FGROUP_M PRIMARY KEY (SYS_ID, FGROUP_NO)
);

CREATE TABLE P_FGROUP_D (
  SYS_ID     D_SYS_ID NOT NULL,
  FGROUP_NO  D_CODE NOT NULL,
  PROGRAM_NO D_PROGRAM_NO NOT NULL,
  TABLE_NO   D_TABLE_NO NOT NULL,
  FIELD_NO   D_FIELD_NO NOT NULL,
  CONSTRAINT PK_P_FGROUP_D PRIMARY KEY (SYS_ID, FGROUP_NO, PROGRAM_NO, TABLE_NO, FIELD_NO)
);

CREATE TABLE P_FGROUP_PURVIEW (
  SYS_ID    D_SYS_ID NOT NULL,
  USER_NO   D_USER_NO NOT NULL,
  FGROUP_NO D_CODE NOT NULL,
  CAN_SHOW  D_FLAG,
  CAN_EDIT  D_FLAG,
  CONSTRAINT PK_P_FGROUP_PURVIEW PRIMARY KEY (SYS_ID, USER_NO, FGROUP_NO)
);

CREATE TABLE P_RANG (
  SYS_ID     D_SYS_ID NOT NULL,
  RANG_NO    D_CODE NOT NULL,
  RANG_NM    D_NAME,
  PROGRAM_NO D_PROGRAM_NO,
  TABLE_NO   D_TABLE_NO,
  RANG_SQL   D_TEXT,
  CONSTRAINT PK_P_RANG PRIMARY KEY (SYS_ID, RANG_NO)
);

CREATE TABLE P_RANG_PURVIEW (
  SYS_ID  D_SYS_ID NOT NULL,
  USER_NO D_USER_NO NOT NULL,
  RANG_NO D_CODE NOT NULL,
  EXCLUDE D_FLAG,
  CONSTRAINT PK_P_RANG_PURVIEW PRIMARY KEY (SYS_ID, USER_NO, RANG_NO)
);

CREATE TABLE P_USER_OPR (
  SYS_ID     D_SYS_ID NOT NULL,
  MANAGER_NO D_USER_NO NOT NULL,
  USER_NO    D_USER_NO NOT NULL,
  CONSTRAINT PK_P_USER_OPR PRIMARY KEY (SYS_ID, MANAGER_NO, USER_NO)
);

CREATE TABLE P_USER_ROLES (
  SYS_ID  D_SYS_ID NOT NULL,
  USER_NO D_USER_NO NOT NULL,
  ROLE_NO D_USER_NO NOT NULL,
  CONSTRAINT PK_P_USER_ROLES PRIMARY KEY (SYS_ID, USER_NO, ROLE_NO)
);

-- Roles and their rights: shaped like the user tables, with ROLE_NO in place
-- of USER_NO. The refresh procedure of the rights form copies a user's role
-- rights into his user rows, which are what the login and the forms read.
CREATE TABLE P_ROLE (
  SYS_ID  D_SYS_ID NOT NULL,
  ROLE_NO D_USER_NO NOT NULL,
  ROLE_NM D_NAME,
  CONSTRAINT PK_P_ROLE PRIMARY KEY (SYS_ID, ROLE_NO)
);

CREATE TABLE P_ROLE_PURVIEW (
  SYS_ID          D_SYS_ID NOT NULL,
  ROLE_NO         D_USER_NO NOT NULL,
  PROGRAM_NO      D_PROGRAM_NO NOT NULL,
  CAN_SHOW        D_FLAG,
  CAN_QUERY       D_FLAG,
  CAN_INSERT      D_FLAG,
  CAN_EDIT        D_FLAG,
  CAN_DELETE      D_FLAG,
  CAN_CHECK       D_FLAG,
  CAN_UNCHECK     D_FLAG,
  CAN_PRINT       D_FLAG,
  CAN_EDIT_RPT    D_FLAG,
  CAN_CROSS_EDIT  D_FLAG,
  CAN_CROSS_QUERY D_FLAG,
  CAN_IMPORT      D_FLAG,
  CAN_CROSS_CHECK D_FLAG,
  CONSTRAINT PK_P_ROLE_PURVIEW PRIMARY KEY (SYS_ID, ROLE_NO, PROGRAM_NO)
);

CREATE TABLE P_ROLE_EXTEND_PURVIEW (
  SYS_ID     D_SYS_ID NOT NULL,
  ROLE_NO    D_USER_NO NOT NULL,
  PROGRAM_NO D_PROGRAM_NO NOT NULL,
  EXTEND_NO  D_CODE NOT NULL,
  CAN_SHOW   D_FLAG,
  CONSTRAINT PK_P_ROLE_EXTEND_PURVIEW PRIMARY KEY (SYS_ID, ROLE_NO, PROGRAM_NO, EXTEND_NO)
);

CREATE TABLE P_ROLE_CHECK_PURVIEW (
  SYS_ID           D_SYS_ID NOT NULL,
  ROLE_NO          D_USER_NO NOT NULL,
  CHECK_ID         INTEGER NOT NULL,
  CAN_CHECK        D_FLAG,
  CAN_UNCHECK      D_FLAG,
  CAN_SHOWUNCHECK  D_FLAG,
  CAN_CHECKUNCHECK D_FLAG,
  CAN_CROSS_CHECK  D_FLAG,
  CONSTRAINT PK_P_ROLE_CHECK_PURVIEW PRIMARY KEY (SYS_ID, ROLE_NO, CHECK_ID)
);

CREATE TABLE P_ROLE_BILL_PURVIEW (
  SYS_ID      D_SYS_ID NOT NULL,
  ROLE_NO     D_USER_NO NOT NULL,
  BILL_TYPE   D_BILL_TYPE NOT NULL,
  CAN_QUERY   D_FLAG,
  CAN_EDIT    D_FLAG,
  CAN_CHECK   D_FLAG,
  CAN_UNCHECK D_FLAG,
  CONSTRAINT PK_P_ROLE_BILL_PURVIEW PRIMARY KEY (SYS_ID, ROLE_NO, BILL_TYPE)
);

CREATE TABLE P_ROLE_FGROUP_PURVIEW (
  SYS_ID    D_SYS_ID NOT NULL,
  ROLE_NO   D_USER_NO NOT NULL,
  FGROUP_NO D_CODE NOT NULL,
  CAN_SHOW  D_FLAG,
  CAN_EDIT  D_FLAG,
  CONSTRAINT PK_P_ROLE_FGROUP_PURVIEW PRIMARY KEY (SYS_ID, ROLE_NO, FGROUP_NO)
);

CREATE TABLE P_ROLE_RANG_PURVIEW (
  SYS_ID  D_SYS_ID NOT NULL,
  ROLE_NO D_USER_NO NOT NULL,
  RANG_NO D_CODE NOT NULL,
  EXCLUDE D_FLAG,
  CONSTRAINT PK_P_ROLE_RANG_PURVIEW PRIMARY KEY (SYS_ID, ROLE_NO, RANG_NO)
);

-- ---------------------------------------------------------------------------
-- Program metadata (the blocks of the metadata cache file, types 1..19)
-- ---------------------------------------------------------------------------
CREATE TABLE P_PROGRAM_PERPTY (                -- block 1
  SYS_ID         D_SYS_ID NOT NULL,
  PROGRAM_NO     D_PROGRAM_NO NOT NULL,        -- the row numbered like the system holds the system settings
  PROGRAM_NM     D_NAME,
  FORM_CLASS     VARCHAR(64),
  BPL_FILENAME   D_NAME,
  PARENT_NO      D_PROGRAM_NO,
  ORD_ID         INTEGER,
  GROUP_NO       D_CODE,
  GROUP_NM       D_NAME,
  MODEL_NO       D_CODE,
  MODEL_NM       D_NAME,
  PROGRAM_TYPE   D_CODE,
  CAN_CUST_QUERY D_FLAG,
  CAN_SHOW       D_FLAG,
  CAN_QUERY      D_FLAG,
  CAN_INSERT     D_FLAG,
  CAN_EDIT       D_FLAG,
  CAN_DELETE     D_FLAG,
  CAN_CHECK      D_FLAG,
  CAN_UNCHECK    D_FLAG,
  CAN_EDIT_RPT   D_FLAG,
  CAN_PRINT      D_FLAG,
  VISIBLE        D_FLAG,
  CAN_VOID       D_FLAG,
  DATA           D_TEXT,                       -- name=value program data lines
  CONSTRAINT PK_P_PROGRAM_PERPTY PRIMARY KEY (SYS_ID, PROGRAM_NO)
);

CREATE TABLE P_TABLE_PERPTY (                  -- block 2
  SYS_ID           D_SYS_ID NOT NULL,
  PROGRAM_NO       D_PROGRAM_NO NOT NULL,
  TABLE_NO         D_TABLE_NO NOT NULL,        -- "01" master, "02".. details
  VISIBLE          D_FLAG,
  TABLE_NAME       D_TABLE_NAME,
  TABLE_DESC       D_NAME,
  QUERY_SQL        D_TEXT,
  PARAM_SQL        D_TEXT,
  ORDER_SQL        VARCHAR(1000),
  CAN_CROSS_EDIT   D_FLAG,
  CAN_CROSS_QUERY  D_FLAG,
  CAN_EDIT_PRINTED D_FLAG,
  REPORT_FILENAME  VARCHAR(255),
  REPORT_SQLTEXT   D_TEXT,
  REPORT_ORDER     VARCHAR(1000),
  REPORT_GROUP     VARCHAR(1000),
  SHOW_REPORT_SET  D_FLAG,
  AUTO_REFRESH     D_FLAG,
  PNL_WIDTH        INTEGER,
  PNL_HEIGHT       INTEGER,
  COL_NUM          INTEGER,
  CAN_GROUP        D_FLAG,
  CAN_INSERT       D_FLAG,
  CAN_EDIT         D_FLAG,
  CAN_DELETE       D_FLAG,
  CAN_IMPORT       D_FLAG,
  IS_READONLY      D_FLAG,
  DATA             D_TEXT,                     -- ","-separated name=value table options
  LOG_LEVEL        INTEGER,
  XLS_BEG_LINE     INTEGER,
  XLS_RESULT_ID    INTEGER,
  CONSTRAINT PK_P_TABLE_PERPTY PRIMARY KEY (SYS_ID, PROGRAM_NO, TABLE_NO)
);

CREATE TABLE P_FIELD_PERPTY (                  -- block 3
  SYS_ID           D_SYS_ID NOT NULL,
  PROGRAM_NO       D_PROGRAM_NO NOT NULL,
  TABLE_NO         D_TABLE_NO NOT NULL,
  FIELD_NO         D_FIELD_NO NOT NULL,
  TAB_ORDER        INTEGER,
  FIELD_NM         D_NAME,
  FIELD_NM_NEW     D_NAME,
  FIELD_ALIAS      D_FIELD_NO,
  TABLE_NAME       D_TABLE_NAME,
  DATA_TYPE        D_CODE,
  CTRL_CLASS       D_CODE,
  DATA             D_TEXT,                     -- items, then the options
  DEFAULT_VALUE    VARCHAR(1000),
  INHERIT_VALUE    D_FLAG,
  CAN_EDIT         D_FLAG,
  CAN_NULL         D_FLAG,
  CAN_UPDATE       D_FLAG,
  CAN_WHERE        D_FLAG,
  CAN_CHG          D_FLAG,
  VISIBLE          D_FLAG,
  ENABLED          D_FLAG,
  SHOW_LABEL       D_FLAG,
  CTRL_LEFT        INTEGER,
  CTRL_TOP         INTEGER,
  CTRL_WIDTH       INTEGER,
  CTRL_HEIGHT      INTEGER,
  IS_NUMERIC       D_FLAG,
  PARENT_CTRL_NAME VARCHAR(64),
  IS_FORCE_UPDATE  D_FLAG,
  SHOW_COLUMN      D_FLAG,
  COL_WIDTH        INTEGER,
  COL_ORDER        INTEGER,
  SUM_KIND         D_CODE,
  CAN_FILTER       D_FLAG,
  CAN_SORT         D_FLAG,
  HIDE_ZERO        D_FLAG,
  CAN_IMPORT_EDIT  D_FLAG,
  XLS_COLUMN_NM    D_NAME,
  XLS_COLUMN_ID    INTEGER,
  CONSTRAINT PK_P_FIELD_PERPTY PRIMARY KEY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO)
);
-- The renamed captions of a table are read on every opening of its form and
-- are few: through this index the read visits no row without one.
CREATE INDEX IX_P_FIELD_PERPTY_NM_NEW ON P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NM_NEW);

CREATE TABLE P_PROGRAM_EXTEND (                -- block 4
  SYS_ID      D_SYS_ID NOT NULL,
  PROGRAM_NO  D_PROGRAM_NO NOT NULL,
  EXTEND_NO   D_CODE NOT NULL,                 -- "00" = the program's query parameters
  EXTEND_NM   D_NAME,
  CAN_SHOW    D_FLAG,
  PRC_NM      D_TEXT,                          -- procedure, SQL text, library or form class
  EXTEND_TYPE VARCHAR(10),                     -- prc, sql, dll, obj
  SHOW_FORM   D_FLAG,
  DATA        VARCHAR(2000),
  CONSTRAINT PK_P_PROGRAM_EXTEND PRIMARY KEY (SYS_ID, PROGRAM_NO, EXTEND_NO)
);

CREATE TABLE P_PROGRAM_PARAM (                 -- block 5
  SYS_ID        D_SYS_ID NOT NULL,
  PROGRAM_NO    D_PROGRAM_NO NOT NULL,
  EXTEND_NO     D_CODE NOT NULL,
  PARAM_NO      D_FIELD_NO NOT NULL,
  PARAM_NM      D_NAME,
  CAN_SHOW      D_FLAG,
  DEFAULT_VALUE VARCHAR(255),
  DEFAULT_TYPE  D_FLAG,                        -- 1 system value, 2 field, 3 literal, 4 variable
  FIELD_NO      D_FIELD_NO,
  TABLE_NO      D_TABLE_NO,
  SEL_NO        D_FIELD_NO,
  PARAM_SIZE    INTEGER,
  PARAM_TYPE    SMALLINT,
  SORT_NO       INTEGER,
  CONSTRAINT PK_P_PROGRAM_PARAM PRIMARY KEY (SYS_ID, PROGRAM_NO, EXTEND_NO, PARAM_NO)
);

-- block 6: carried by the cache file, no reader names a column
CREATE TABLE P_PROGRAM_REPORT (
  SYS_ID     D_SYS_ID NOT NULL,
  PROGRAM_NO D_PROGRAM_NO NOT NULL
);
CREATE INDEX IX_P_PROGRAM_REPORT ON P_PROGRAM_REPORT (SYS_ID, PROGRAM_NO);

CREATE TABLE P_SELECT (                        -- block 7
  SYS_ID         D_SYS_ID NOT NULL,
  PROGRAM_NO     D_PROGRAM_NO NOT NULL,        -- 0 = global
  SEL_NO         D_FIELD_NO NOT NULL,
  SEL_SQL        D_TEXT,
  FORMAT_STR     D_NAME,
  REF_FIELD      VARCHAR(1000),
  SEL_CAPTION    VARCHAR(2000),
  UPD_LIST       VARCHAR(1000),
  SHOW_FORM      D_FLAG,
  SEL_KIND       SMALLINT,
  PARAM_CAN_NULL D_FLAG,
  CAN_MULTI      D_FLAG,
  CONSTRAINT PK_P_SELECT PRIMARY KEY (SYS_ID, PROGRAM_NO, SEL_NO)
);

CREATE TABLE P_ASSOCIATE (                     -- block 8
  SYS_ID       D_SYS_ID NOT NULL,
  PROGRAM_NO   D_PROGRAM_NO NOT NULL,
  TABLE_NO     D_TABLE_NO NOT NULL,
  MENU_NO      D_CODE NOT NULL,
  MENU_NM      D_NAME,
  LIMIT_PARAMS VARCHAR(2000),
  ASS_SQL1     D_TEXT,
  ASS_SQL2     D_TEXT,
  ASS_SQL3     D_TEXT,
  ASS_PROGRAM  D_PROGRAM_NO,
  CONSTRAINT PK_P_ASSOCIATE PRIMARY KEY (SYS_ID, PROGRAM_NO, TABLE_NO, MENU_NO)
);

CREATE TABLE P_TABLE_COLLECT (                 -- block 9
  SYS_ID     D_SYS_ID NOT NULL,
  COLLECT_NO D_FIELD_NO NOT NULL,
  PROGRAM_NO D_PROGRAM_NO,
  TABLE_NO   D_TABLE_NO,
  COLLECT_NM D_NAME,
  TABLE_NAME D_TABLE_NAME,
  CONSTRAINT PK_P_TABLE_COLLECT PRIMARY KEY (SYS_ID, COLLECT_NO)
);

CREATE TABLE P_COLLECT_M (                     -- block 10 (skipped by the loader)
  SYS_ID     D_SYS_ID NOT NULL,
  COLLECT_NO D_FIELD_NO NOT NULL,
  COLLECT_NM D_NAME,
  CONSTRAINT PK_P_COLLECT_M PRIMARY KEY (SYS_ID, COLLECT_NO)
);

CREATE TABLE P_COLLECT_D (                     -- block 11
  SYS_ID     D_SYS_ID NOT NULL,
  COLLECT_NO D_FIELD_NO NOT NULL,
  FIELD_NO   D_FIELD_NO NOT NULL,
  FIELD_NM   D_NAME,
  DATA       VARCHAR(1000),                    -- column expression
  CONSTRAINT PK_P_COLLECT_D PRIMARY KEY (SYS_ID, COLLECT_NO, FIELD_NO)
);

CREATE TABLE P_TABLE_IMPORT (                  -- block 12
  SYS_ID     D_SYS_ID NOT NULL,
  PROGRAM_NO D_PROGRAM_NO NOT NULL,
  TABLE_NO   D_TABLE_NO NOT NULL,
  FIELD_NO   D_FIELD_NO NOT NULL,
  FIELD_NM   D_NAME,
  RESULT     D_TEXT,                           -- select text, "%s" = the field number
  IS_CLEAR   D_FLAG,
  CONSTRAINT PK_P_TABLE_IMPORT PRIMARY KEY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO)
);

-- block 13: carried by the cache file, skipped by the loader, no column named
CREATE TABLE P_TABLE_FLOW (
  SYS_ID     D_SYS_ID NOT NULL,
  PROGRAM_NO D_PROGRAM_NO NOT NULL
);
CREATE INDEX IX_P_TABLE_FLOW ON P_TABLE_FLOW (SYS_ID, PROGRAM_NO);

CREATE TABLE P_CHECK_M (                       -- block 14
  SYS_ID   D_SYS_ID NOT NULL,
  CHECK_NO D_CODE NOT NULL,
  CONSTRAINT PK_P_CHECK_M PRIMARY KEY (SYS_ID, CHECK_NO)
);

CREATE TABLE P_CHECK_D (                       -- block 15, also read live
  SYS_ID           D_SYS_ID NOT NULL,
  CHECK_ID         INTEGER NOT NULL,           -- unique within the system
  PROGRAM_NO       D_PROGRAM_NO,
  TABLE_NO         D_TABLE_NO,
  CHECK_NO         D_CODE,                     -- link to P_CHECK_M
  CHECK_NM         D_NAME,
  CHECK_DATE_FIELD D_FIELD_NO,
  CHECK_USER_FIELD D_FIELD_NO,
  CHECK_FIELD      D_FIELD_NO,
  CHECK_MEMO       D_FIELD_NO,
  ORD_NO           INTEGER,
  PRC_NM           D_TEXT,
  SHOW_FORM        D_FLAG,
  EXTEND_TYPE      VARCHAR(10),
  IS_SPEC          D_FLAG,                     -- "Y" = multi-level flow kept in CMSCK
  DATA             VARCHAR(2000),
  ENABLE           D_FLAG,
  CONSTRAINT PK_P_CHECK_D PRIMARY KEY (SYS_ID, CHECK_ID)
);
CREATE INDEX IX_P_CHECK_D_PROGRAM ON P_CHECK_D (SYS_ID, PROGRAM_NO);

CREATE TABLE P_SYS_MODEL (                     -- block 16, joined on model_no alone
  MODEL_NO D_CODE NOT NULL,
  MODEL_NM D_NAME,
  CONSTRAINT PK_P_SYS_MODEL PRIMARY KEY (MODEL_NO)
);

CREATE TABLE P_SYS_GROUP (                     -- block 17
  SYS_ID     D_SYS_ID NOT NULL,
  GROUP_NO   D_CODE NOT NULL,
  GROUP_NM   D_NAME,                           -- also the navigation map file name
  GROUP_EN   D_NAME,
  BIG_IMG_ID INTEGER,
  ORD_ID     INTEGER,
  MODEL_NO   D_CODE,
  CONSTRAINT PK_P_SYS_GROUP PRIMARY KEY (SYS_ID, GROUP_NO)
);

CREATE TABLE P_UNIQUE (                        -- block 18
  SYS_ID  D_SYS_ID NOT NULL,
  UN_NO   D_CODE NOT NULL,
  UN_DATA VARCHAR(2000),
  UN_TYPE VARCHAR(10),                         -- sql, dll
  CONSTRAINT PK_P_UNIQUE PRIMARY KEY (SYS_ID, UN_NO)
);

CREATE TABLE P_VARIBLES (                      -- block 19
  SYS_ID    D_SYS_ID NOT NULL,
  VAR_NO    D_FIELD_NO NOT NULL,               -- "$" name
  VAR_NM    D_NAME,
  VAR_VALUE VARCHAR(1000),
  CONSTRAINT PK_P_VARIBLES PRIMARY KEY (SYS_ID, VAR_NO)
);

-- ---------------------------------------------------------------------------
-- Other metadata read live
-- ---------------------------------------------------------------------------
CREATE TABLE P_USER_VARIBLES (
  SYS_ID    D_SYS_ID NOT NULL,
  USER_NO   D_USER_NO NOT NULL,
  VAR_NO    D_FIELD_NO NOT NULL,
  VAR_VALUE VARCHAR(1000),
  CONSTRAINT PK_P_USER_VARIBLES PRIMARY KEY (SYS_ID, USER_NO, VAR_NO)
);

CREATE TABLE P_ROUND_D (
  RK_NO      D_CODE NOT NULL,
  RD_NO      D_CODE NOT NULL,
  BEG_RANG   DOUBLE PRECISION,                 -- null = open
  END_RANG   DOUBLE PRECISION,
  NUM_DIGITS INTEGER,
  TYPE       INTEGER,
  CONSTRAINT PK_P_ROUND_D PRIMARY KEY (RK_NO, RD_NO)
);

CREATE TABLE P_SUM (
  SYS_ID     D_SYS_ID NOT NULL,
  PROGRAM_NO D_PROGRAM_NO NOT NULL,
  SUM_NO     D_CODE NOT NULL,
  SUM_NM     D_NAME,
  CONSTRAINT PK_P_SUM PRIMARY KEY (SYS_ID, PROGRAM_NO, SUM_NO)
);

CREATE TABLE P_SUM_GROUP (
  SYS_ID     D_SYS_ID NOT NULL,
  PROGRAM_NO D_PROGRAM_NO NOT NULL,
  SUM_NO     D_CODE NOT NULL,
  FIELD_NO   D_FIELD_NO NOT NULL,
  ORD_NO     INTEGER,
  CONSTRAINT PK_P_SUM_GROUP PRIMARY KEY (SYS_ID, PROGRAM_NO, SUM_NO, FIELD_NO)
);

CREATE TABLE P_SUM_TYPE (
  SYS_ID      D_SYS_ID NOT NULL,
  PROGRAM_NO  D_PROGRAM_NO NOT NULL,
  SUM_NO      D_CODE NOT NULL,
  ORD_NO      INTEGER NOT NULL,
  FIELD_NO    VARCHAR(200),                    -- a field, or an expression for "cal"
  SUM_TYPE    VARCHAR(10),
  IS_DST      D_FLAG,
  IS_SUM      D_FLAG,
  SUM_CAPTION D_NAME,
  CONSTRAINT PK_P_SUM_TYPE PRIMARY KEY (SYS_ID, PROGRAM_NO, SUM_NO, ORD_NO)
);

CREATE TABLE P_SUM_ORDER (
  SYS_ID     D_SYS_ID NOT NULL,
  PROGRAM_NO D_PROGRAM_NO NOT NULL,
  SUM_NO     D_CODE NOT NULL,
  FIELD_NO   D_FIELD_NO NOT NULL,
  ORD_TYPE   VARCHAR(4),                       -- asc / desc
  ORD_NO     INTEGER,
  CONSTRAINT PK_P_SUM_ORDER PRIMARY KEY (SYS_ID, PROGRAM_NO, SUM_NO, FIELD_NO)
);

CREATE TABLE P_SUM_COLUMN (
  SYS_ID     D_SYS_ID NOT NULL,
  PROGRAM_NO D_PROGRAM_NO NOT NULL,
  SUM_NO     D_CODE NOT NULL,
  FIELD_NO   D_FIELD_NO NOT NULL,
  ORD_FIELD  D_FIELD_NO,
  ORD_NO     INTEGER,
  CONSTRAINT PK_P_SUM_COLUMN PRIMARY KEY (SYS_ID, PROGRAM_NO, SUM_NO, FIELD_NO)
);

CREATE TABLE P_SUM_DST (
  SYS_ID     D_SYS_ID NOT NULL,
  PROGRAM_NO D_PROGRAM_NO NOT NULL,
  SUM_NO     D_CODE NOT NULL,
  FIELD_NO   D_FIELD_NO NOT NULL,
  CONSTRAINT PK_P_SUM_DST PRIMARY KEY (SYS_ID, PROGRAM_NO, SUM_NO, FIELD_NO)
);

CREATE TABLE P_MULTI_SELECT (
  SYS_ID         D_SYS_ID NOT NULL,
  MSEL_NO        D_CODE NOT NULL,
  MSEL_NM        D_NAME,
  KEY_FIELD_NO   D_FIELD_NO,
  KEY_FIELD_NM   D_NAME,
  KEY_TABLE      D_TABLE_NAME,
  RANG_FIELDS    VARCHAR(1000),
  SHOW_FIELDS    VARCHAR(1000),
  SHOW_FIELDS_NM VARCHAR(1000),
  INHR_FIELDS    VARCHAR(1000),
  CONSTRAINT PK_P_MULTI_SELECT PRIMARY KEY (SYS_ID, MSEL_NO)
);

-- ---------------------------------------------------------------------------
-- Per-user settings
-- ---------------------------------------------------------------------------
CREATE TABLE P_PROGRAM_PARAM_EXT (
  SYS_ID        D_SYS_ID NOT NULL,
  USER_NO       D_USER_NO NOT NULL,
  PROGRAM_NO    D_PROGRAM_NO NOT NULL,
  EXTEND_NO     D_CODE NOT NULL,
  PARAM_NO      D_FIELD_REF NOT NULL,          -- field number + operator position
  PARAM_NM      D_NAME,
  PARAM_TYPE    SMALLINT,
  CAN_SHOW      D_FLAG,
  SORT_NO       INTEGER,
  FIELD_NO      D_FIELD_REF,
  TABLE_NO      D_TABLE_NO,
  OPR           VARCHAR(10),
  DEFAULT_VALUE VARCHAR(255),
  CONSTRAINT PK_P_PROGRAM_PARAM_EXT PRIMARY KEY (SYS_ID, USER_NO, PROGRAM_NO, EXTEND_NO, PARAM_NO)
);

CREATE TABLE P_PROGRAM_ORDER (
  SYS_ID     D_SYS_ID NOT NULL,
  USER_NO    D_USER_NO NOT NULL,
  PROGRAM_NO D_PROGRAM_NO NOT NULL,
  ORD_NM     VARCHAR(50) NOT NULL,
  ORD_SQL    VARCHAR(2000),
  IS_DEF     D_FLAG,
  CONSTRAINT PK_P_PROGRAM_ORDER PRIMARY KEY (SYS_ID, USER_NO, PROGRAM_NO, ORD_NM)
);

CREATE TABLE P_USER_COLLECT (
  SYS_ID     D_SYS_ID NOT NULL,
  PROGRAM_NO D_PROGRAM_NO NOT NULL,
  USER_NO    D_USER_NO NOT NULL,
  COLLECT_NO D_FIELD_NO NOT NULL,
  FIELD_NO   D_FIELD_NO NOT NULL,
  CONSTRAINT PK_P_USER_COLLECT PRIMARY KEY (SYS_ID, PROGRAM_NO, USER_NO, COLLECT_NO, FIELD_NO)
);

-- Saved custom queries. The three texts are blobs: three UTF8 VARCHAR(8000)
-- would pass the 64 KB row limit, and they never take part in a WHERE.
CREATE TABLE P_USER_SQL (
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  MODIFIER    D_USER_NM,
  CREATE_DATE D_STAMP,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  SYS_ID      D_SYS_ID NOT NULL,
  USER_NO     D_USER_NO NOT NULL,
  PROGRAM_NO  D_PROGRAM_NO NOT NULL,
  SQL_NO      CHAR(10) NOT NULL,
  SQL_M       D_TEXT,
  SQL_D       D_TEXT,
  SQL_O       D_TEXT,
  IS_SHARE    D_FLAG,
  ORD_NO      INTEGER,
  CONSTRAINT PK_P_USER_SQL PRIMARY KEY (SYS_ID, USER_NO, PROGRAM_NO, SQL_NO)
);

CREATE TABLE P_SELECT_WIDTH (
  SYS_ID     D_SYS_ID NOT NULL,
  PROGRAM_NO D_PROGRAM_NO NOT NULL,
  SEL_NO     D_FIELD_NO NOT NULL,
  FIELD_NO   D_FIELD_NO NOT NULL,
  WIDTH      INTEGER,
  CONSTRAINT PK_P_SELECT_WIDTH PRIMARY KEY (SYS_ID, PROGRAM_NO, SEL_NO, FIELD_NO)
);

-- ---------------------------------------------------------------------------
-- Print record: rows are only inserted, PRT_ID is our own key.
-- ---------------------------------------------------------------------------
CREATE TABLE P_PRINT (
  SYS_ID    D_SYS_ID,
  BILL_TYPE D_BILL_TYPE,                       -- "*" when the form has no bill type
  BILL_NO   D_BILL_NO,                         -- the program number when it has no bill number
  REC_ID    D_ROW_ID,                          -- "*" when none
  PRT_NUM   INTEGER,
  CAN_PRT   D_FLAG,
  CAN_UNCHK D_FLAG,
  USER_NM   D_USER_NM,
  PRT_DATE  D_STAMP,
  PRT_ID    BIGINT GENERATED BY DEFAULT AS IDENTITY,
  CONSTRAINT PK_P_PRINT PRIMARY KEY (PRT_ID)
);
CREATE INDEX IX_P_PRINT_BILL ON P_PRINT (SYS_ID, BILL_TYPE, BILL_NO, REC_ID);

-- ---------------------------------------------------------------------------
-- Installation files and the upgrade's backup points
-- ---------------------------------------------------------------------------
CREATE TABLE P_SYS_UPDATE (
  SYS_ID       D_SYS_ID NOT NULL,              -- 0 = shared by every system
  FILE_NAME    D_FILE_NAME NOT NULL,           -- relative to the program folder
  FILE_DATA    D_BIN,
  FILE_VER     INTEGER,                        -- install counter, see the trigger below
  FILE_VER1    INTEGER,                        -- version of the last custom upgrade
  FILE_VER2    INTEGER,                        -- version of the last general upgrade
  LIMIT_UPDATE D_FLAG,
  CONSTRAINT PK_P_SYS_UPDATE PRIMARY KEY (SYS_ID, FILE_NAME)
);

CREATE TABLE P_SYS_UPBAKM (
  SYS_ID   D_SYS_ID NOT NULL,
  BAK_VER  INTEGER NOT NULL,
  BAK_DATE D_STAMP,
  BAK_NM   VARCHAR(100),
  REMARK   VARCHAR(250),
  CONSTRAINT PK_P_SYS_UPBAKM PRIMARY KEY (SYS_ID, BAK_VER)
);

CREATE TABLE P_SYS_UPBAK (
  SYS_ID    D_SYS_ID NOT NULL,
  BAK_VER   INTEGER NOT NULL,
  FILE_NAME D_FILE_NAME NOT NULL,
  FILE_DATA D_BIN,
  FILE_VER2 INTEGER,
  CONSTRAINT PK_P_SYS_UPBAK PRIMARY KEY (SYS_ID, BAK_VER, FILE_NAME)
);

-- ---------------------------------------------------------------------------
-- Transactions left in limbo by a save cut off in its commit: the client that
-- ends one holds a row keyed by its first part's number inserted, never
-- committed, for as long as it does; another client meeting the same
-- transaction waits on that row. The table stays empty.
-- ---------------------------------------------------------------------------
CREATE TABLE RV_LIMBO_LOCK (
  TRANSACTION_ID BIGINT NOT NULL,
  CONSTRAINT PK_RV_LIMBO_LOCK PRIMARY KEY (TRANSACTION_ID)
);

-- ---------------------------------------------------------------------------
-- Script objects: the permission-management system uses this database as its
-- business connection, so its scripts are looked up here.
-- ---------------------------------------------------------------------------
CREATE TABLE P_OBJECT (
  OBJ_NAME VARCHAR(100) NOT NULL,
  DATA     D_TEXT,
  FLAG     VARCHAR(30),                        -- change stamp: a new value makes clients recompile
  CONSTRAINT PK_P_OBJECT PRIMARY KEY (OBJ_NAME)
);
-- looked up as lower(obj_name): two names differing only in case would hide the object
CREATE UNIQUE INDEX UX_P_OBJECT_LNAME ON P_OBJECT COMPUTED BY (LOWER(OBJ_NAME));

-- ---------------------------------------------------------------------------
-- FILE_VER: every new content gets a version above any given before, whoever
-- stored it (the upload form leaves FILE_VER to the database, the upgrade
-- raises it by one). Scripts ("sql\...") keep what they are given (null), as
-- do rows without content (0) and updates that leave FILE_VER alone or lower it.
-- ---------------------------------------------------------------------------
CREATE SEQUENCE G_P_SYS_UPDATE_VER;

SET TERM ^ ;

CREATE TRIGGER P_SYS_UPDATE_BIU FOR P_SYS_UPDATE
ACTIVE BEFORE INSERT OR UPDATE POSITION 0
AS
BEGIN
  IF (UPPER(LEFT(NEW.FILE_NAME, 4)) IN ('SQL\', 'SQL/')) THEN
    EXIT;
  IF (INSERTING) THEN
  BEGIN
    IF (NEW.FILE_DATA IS NOT NULL) THEN
      NEW.FILE_VER = GEN_ID(G_P_SYS_UPDATE_VER, 1);
  END
  ELSE IF (COALESCE(NEW.FILE_VER, 0) > COALESCE(OLD.FILE_VER, 0)) THEN
    -- never below old + 1, even for a row stored before the sequence existed
    NEW.FILE_VER = MAXVALUE(GEN_ID(G_P_SYS_UPDATE_VER, 1), COALESCE(OLD.FILE_VER, 0) + 1);
END^

-- ---------------------------------------------------------------------------
-- A deleted role takes its members and its rights along. A user's rights
-- refresh gives him the rights of every role his P_USER_ROLES rows name, so
-- rows left behind would go on granting a deleted role's rights, and a role
-- made again under the same number would find its old members and rights.
-- ---------------------------------------------------------------------------

CREATE TRIGGER P_ROLE_AD FOR P_ROLE
ACTIVE AFTER DELETE POSITION 0
AS
BEGIN
  DELETE FROM P_USER_ROLES WHERE SYS_ID = OLD.SYS_ID AND ROLE_NO = OLD.ROLE_NO;
  DELETE FROM P_ROLE_PURVIEW WHERE SYS_ID = OLD.SYS_ID AND ROLE_NO = OLD.ROLE_NO;
  DELETE FROM P_ROLE_EXTEND_PURVIEW WHERE SYS_ID = OLD.SYS_ID AND ROLE_NO = OLD.ROLE_NO;
  DELETE FROM P_ROLE_CHECK_PURVIEW WHERE SYS_ID = OLD.SYS_ID AND ROLE_NO = OLD.ROLE_NO;
  DELETE FROM P_ROLE_BILL_PURVIEW WHERE SYS_ID = OLD.SYS_ID AND ROLE_NO = OLD.ROLE_NO;
  DELETE FROM P_ROLE_FGROUP_PURVIEW WHERE SYS_ID = OLD.SYS_ID AND ROLE_NO = OLD.ROLE_NO;
  DELETE FROM P_ROLE_RANG_PURVIEW WHERE SYS_ID = OLD.SYS_ID AND ROLE_NO = OLD.ROLE_NO;
END^

-- ---------------------------------------------------------------------------
-- A deleted user takes his rights, his roles, the users he managed (and his
-- place among them) and his database rights along: a session he still has
-- open finds no right at the next program it opens, and a user made again
-- under the same number starts with none.
-- ---------------------------------------------------------------------------

CREATE TRIGGER P_USERS_AD FOR P_USERS
ACTIVE AFTER DELETE POSITION 0
AS
BEGIN
  DELETE FROM P_PURVIEW WHERE SYS_ID = OLD.SYS_ID AND USER_NO = OLD.USER_NO;
  DELETE FROM P_EXTEND_PURVIEW WHERE SYS_ID = OLD.SYS_ID AND USER_NO = OLD.USER_NO;
  DELETE FROM P_CHECK_PURVIEW WHERE SYS_ID = OLD.SYS_ID AND USER_NO = OLD.USER_NO;
  DELETE FROM P_BILL_PURVIEW WHERE SYS_ID = OLD.SYS_ID AND USER_NO = OLD.USER_NO;
  DELETE FROM P_FGROUP_PURVIEW WHERE SYS_ID = OLD.SYS_ID AND USER_NO = OLD.USER_NO;
  DELETE FROM P_RANG_PURVIEW WHERE SYS_ID = OLD.SYS_ID AND USER_NO = OLD.USER_NO;
  DELETE FROM P_USER_ROLES WHERE SYS_ID = OLD.SYS_ID AND USER_NO = OLD.USER_NO;
  DELETE FROM P_USER_OPR WHERE SYS_ID = OLD.SYS_ID AND (USER_NO = OLD.USER_NO OR MANAGER_NO = OLD.USER_NO);
  -- An installation may go without the database rights table: no
  -- dependency on it, so it can still be dropped.
  IF (EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'P_DATABASE_PURVIEW')) THEN
    EXECUTE STATEMENT ('DELETE FROM P_DATABASE_PURVIEW WHERE SYS_ID = ? AND USER_NO = ?') (OLD.SYS_ID, OLD.USER_NO);
END^

SET TERM ; ^
