-- Business database: the tables and views the client itself relies on
-- (audit records, released bill numbers, barcode rows, sizes, coding rules,
-- favourites, bill types, company and factory parameters, script objects).
-- The ERP's document and master tables are added by the modules that use them.
--
-- File convention (see README.md): each statement ends with a semicolon at a
-- line end, and "--" comments run to the end of the line and never hold a
-- terminator.
-- Identifiers are unquoted: the client tests for optional objects with
-- RDB$RELATION_NAME = 'CMSNU', 'CMSMQ', 'V_CMSMB' ... (upper case).

CREATE DOMAIN D_SYS_ID AS INTEGER;
CREATE DOMAIN D_PROGRAM_NO AS INTEGER;
CREATE DOMAIN D_TABLE_NO AS CHAR(2);
CREATE DOMAIN D_USER_NO AS CHAR(10);
CREATE DOMAIN D_USER_NM AS CHAR(10);
CREATE DOMAIN D_CODE AS VARCHAR(20);
CREATE DOMAIN D_BILL_TYPE AS CHAR(4);
CREATE DOMAIN D_BILL_NO AS CHAR(11);
CREATE DOMAIN D_ROW_ID AS CHAR(4);
CREATE DOMAIN D_FLAG AS CHAR(1);
CREATE DOMAIN D_NAME AS VARCHAR(100);
CREATE DOMAIN D_TEXT AS BLOB SUB_TYPE TEXT;
CREATE DOMAIN D_STAMP AS TIMESTAMP;

-- ---------------------------------------------------------------------------
-- Multi-level audit records: one row per checked document and flow.
-- ---------------------------------------------------------------------------
CREATE TABLE CMSCK (
  CK001       INTEGER NOT NULL,           -- flow (P_check_D.check_id)
  CK002       D_BILL_TYPE NOT NULL,       -- "*" when the form has none
  CK003       D_BILL_NO NOT NULL,
  CK004       D_ROW_ID NOT NULL,
  CK005       D_USER_NM,                  -- check user (name)
  CK006       D_STAMP,
  CK007       VARCHAR(100),
  CK008       D_FLAG NOT NULL,            -- "Y" while the row exists
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_CMSCK PRIMARY KEY (CK001, CK002, CK003, CK004)
);

-- ---------------------------------------------------------------------------
-- Released numbers of gap-free bill types.
-- ---------------------------------------------------------------------------
CREATE TABLE CMSNX (
  NX001 D_BILL_TYPE NOT NULL,
  NX002 D_BILL_NO NOT NULL,
  CONSTRAINT PK_CMSNX PRIMARY KEY (NX001, NX002)
);

-- ---------------------------------------------------------------------------
-- Bill numbers: one counter row per bill type and period (yymm).
-- GET_INVOICE_NO gives the next number of a bill type in the caller's
-- transaction: a released number of the period (CMSNX) first, else the
-- counter's next one, as bill type + yymm + three digits. The counter row is
-- taken first in either case, so two transactions drawing for the same bill
-- type and period queue on it: the second waits for the first to end and
-- then draws afresh or fails with an update conflict; a transaction that
-- rolls back gives its number back.
-- ---------------------------------------------------------------------------
CREATE EXCEPTION E_INVOICE_NO_FULL '单据号已用完,请检查单别的编号设置!';

CREATE TABLE INVOICE_COUNTER (
  BILL_TYPE D_BILL_TYPE NOT NULL,
  PERIOD    CHAR(4) NOT NULL,
  LAST_NO   INTEGER NOT NULL,
  CONSTRAINT PK_INVOICE_COUNTER PRIMARY KEY (BILL_TYPE, PERIOD)
);

SET TERM ^ ;

CREATE PROCEDURE GET_INVOICE_NO (BILL_TYPE VARCHAR(20) DEFAULT NULL, BILL_DATE DATE DEFAULT NULL)
RETURNS (INVOICE_NO VARCHAR(11))
AS
DECLARE VARIABLE BT CHAR(4);
DECLARE VARIABLE PERIOD CHAR(4);
DECLARE VARIABLE PREFIX VARCHAR(8);
DECLARE VARIABLE N INTEGER;
DECLARE VARIABLE D DATE;
BEGIN
  BT = COALESCE(TRIM(BILL_TYPE), '');
  D = COALESCE(BILL_DATE, CURRENT_DATE);
  PERIOD = SUBSTRING(CAST(EXTRACT(YEAR FROM D) AS VARCHAR(4)) FROM 3 FOR 2)
           || LPAD(CAST(EXTRACT(MONTH FROM D) AS VARCHAR(2)), 2, '0');
  PREFIX = TRIM(BT) || PERIOD;
  UPDATE INVOICE_COUNTER SET LAST_NO = LAST_NO WHERE BILL_TYPE = :BT AND PERIOD = :PERIOD;
  IF (ROW_COUNT = 0) THEN
    INSERT INTO INVOICE_COUNTER (BILL_TYPE, PERIOD, LAST_NO) VALUES (:BT, :PERIOD, 0);
  INVOICE_NO = NULL;
  SELECT FIRST 1 TRIM(NX002) FROM CMSNX
    WHERE NX001 = :BT AND NX002 STARTING WITH :PREFIX AND CHAR_LENGTH(TRIM(NX002)) = CHAR_LENGTH(:PREFIX) + 3
    ORDER BY NX002 INTO :INVOICE_NO;
  IF (INVOICE_NO IS NOT NULL) THEN
    DELETE FROM CMSNX WHERE NX001 = :BT AND NX002 = :INVOICE_NO;
  ELSE
  BEGIN
    UPDATE INVOICE_COUNTER SET LAST_NO = LAST_NO + 1 WHERE BILL_TYPE = :BT AND PERIOD = :PERIOD
      RETURNING LAST_NO INTO :N;
    IF (N > 999) THEN
      EXCEPTION E_INVOICE_NO_FULL;
    INVOICE_NO = PREFIX || LPAD(CAST(N AS VARCHAR(3)), 3, '0');
  END
  SUSPEND;
END^

SET TERM ; ^

-- ---------------------------------------------------------------------------
-- Barcodes: rows applied by the data form save, and the uniqueness store of
-- the barcode window (a second registration of a code is refused by the key).
-- ---------------------------------------------------------------------------
CREATE TABLE CMSNP (
  NP001       CHAR(2) NOT NULL,           -- barcode rule
  NP002       VARCHAR(255) NOT NULL,      -- scanned code
  CREATOR     D_USER_NM,
  CREATE_DATE D_STAMP,
  CONSTRAINT PK_CMSNP PRIMARY KEY (NP001, NP002)
);

CREATE TABLE CMSNV (
  CREATOR     D_USER_NO,                  -- the user NUMBER here, unlike other CREATOR columns
  CREATE_DATE D_STAMP,
  NV001       CHAR(2) NOT NULL,           -- barcode rule
  NV002       VARCHAR(255) NOT NULL,      -- the registered code
  NV003       D_PROGRAM_NO,
  NV004       D_FLAG,
  CONSTRAINT PK_CMSNV PRIMARY KEY (NV001, NV002)
);

-- Barcode rules: how a scanned code is cut into parts and where each part
-- goes (parts 1 to 15), the value table that translates parts, and the
-- control codes of the barcode window. The client reads them through the
-- views v_cmsnt, v_cmsno and v_cmsns.
CREATE TABLE CMSNT (
  BAR_NO      CHAR(2) NOT NULL,
  BAR_NM      VARCHAR(40),
  BATCH_NUM   NUMERIC(18,4),              -- batch quantity
  SAVE_TYPE   D_FLAG,                     -- "1" saves after every scan
  IS_REP      D_FLAG,                     -- "1" repeats pass, "3" unique codes, else asked
  IS_SUM      D_FLAG,                     -- "N" new rows, "Y" sum by key, else the current row
  "CHECK"     VARCHAR(200),               -- alias=table pairs to confirm
  BAR_SPLIT   VARCHAR(5),
  LEN1 INTEGER, VALUE1 VARCHAR(20), FIELD1 VARCHAR(50), TABLE1 CHAR(2), IS_KEY1 D_FLAG,
  IS_CHG1 D_FLAG, IS_REF1 D_FLAG, BATCH1 D_FLAG, DESC1 VARCHAR(40),
  LEN2 INTEGER, VALUE2 VARCHAR(20), FIELD2 VARCHAR(50), TABLE2 CHAR(2), IS_KEY2 D_FLAG,
  IS_CHG2 D_FLAG, IS_REF2 D_FLAG, BATCH2 D_FLAG, DESC2 VARCHAR(40),
  LEN3 INTEGER, VALUE3 VARCHAR(20), FIELD3 VARCHAR(50), TABLE3 CHAR(2), IS_KEY3 D_FLAG,
  IS_CHG3 D_FLAG, IS_REF3 D_FLAG, BATCH3 D_FLAG, DESC3 VARCHAR(40),
  LEN4 INTEGER, VALUE4 VARCHAR(20), FIELD4 VARCHAR(50), TABLE4 CHAR(2), IS_KEY4 D_FLAG,
  IS_CHG4 D_FLAG, IS_REF4 D_FLAG, BATCH4 D_FLAG, DESC4 VARCHAR(40),
  LEN5 INTEGER, VALUE5 VARCHAR(20), FIELD5 VARCHAR(50), TABLE5 CHAR(2), IS_KEY5 D_FLAG,
  IS_CHG5 D_FLAG, IS_REF5 D_FLAG, BATCH5 D_FLAG, DESC5 VARCHAR(40),
  LEN6 INTEGER, VALUE6 VARCHAR(20), FIELD6 VARCHAR(50), TABLE6 CHAR(2), IS_KEY6 D_FLAG,
  IS_CHG6 D_FLAG, IS_REF6 D_FLAG, BATCH6 D_FLAG, DESC6 VARCHAR(40),
  LEN7 INTEGER, VALUE7 VARCHAR(20), FIELD7 VARCHAR(50), TABLE7 CHAR(2), IS_KEY7 D_FLAG,
  IS_CHG7 D_FLAG, IS_REF7 D_FLAG, BATCH7 D_FLAG, DESC7 VARCHAR(40),
  LEN8 INTEGER, VALUE8 VARCHAR(20), FIELD8 VARCHAR(50), TABLE8 CHAR(2), IS_KEY8 D_FLAG,
  IS_CHG8 D_FLAG, IS_REF8 D_FLAG, BATCH8 D_FLAG, DESC8 VARCHAR(40),
  LEN9 INTEGER, VALUE9 VARCHAR(20), FIELD9 VARCHAR(50), TABLE9 CHAR(2), IS_KEY9 D_FLAG,
  IS_CHG9 D_FLAG, IS_REF9 D_FLAG, BATCH9 D_FLAG, DESC9 VARCHAR(40),
  LEN10 INTEGER, VALUE10 VARCHAR(20), FIELD10 VARCHAR(50), TABLE10 CHAR(2), IS_KEY10 D_FLAG,
  IS_CHG10 D_FLAG, IS_REF10 D_FLAG, BATCH10 D_FLAG, DESC10 VARCHAR(40),
  LEN11 INTEGER, VALUE11 VARCHAR(20), FIELD11 VARCHAR(50), TABLE11 CHAR(2), IS_KEY11 D_FLAG,
  IS_CHG11 D_FLAG, IS_REF11 D_FLAG, BATCH11 D_FLAG, DESC11 VARCHAR(40),
  LEN12 INTEGER, VALUE12 VARCHAR(20), FIELD12 VARCHAR(50), TABLE12 CHAR(2), IS_KEY12 D_FLAG,
  IS_CHG12 D_FLAG, IS_REF12 D_FLAG, BATCH12 D_FLAG, DESC12 VARCHAR(40),
  LEN13 INTEGER, VALUE13 VARCHAR(20), FIELD13 VARCHAR(50), TABLE13 CHAR(2), IS_KEY13 D_FLAG,
  IS_CHG13 D_FLAG, IS_REF13 D_FLAG, BATCH13 D_FLAG, DESC13 VARCHAR(40),
  LEN14 INTEGER, VALUE14 VARCHAR(20), FIELD14 VARCHAR(50), TABLE14 CHAR(2), IS_KEY14 D_FLAG,
  IS_CHG14 D_FLAG, IS_REF14 D_FLAG, BATCH14 D_FLAG, DESC14 VARCHAR(40),
  LEN15 INTEGER, VALUE15 VARCHAR(20), FIELD15 VARCHAR(50), TABLE15 CHAR(2), IS_KEY15 D_FLAG,
  IS_CHG15 D_FLAG, IS_REF15 D_FLAG, BATCH15 D_FLAG, DESC15 VARCHAR(40),
  CONSTRAINT PK_CMSNT PRIMARY KEY (BAR_NO)
);

CREATE TABLE CMSNO (
  VALUE_TYPE  VARCHAR(20) NOT NULL,
  VALUE2      VARCHAR(100) NOT NULL,      -- the code as scanned
  VALUE1      VARCHAR(100),               -- the value stored
  CONSTRAINT PK_CMSNO PRIMARY KEY (VALUE_TYPE, VALUE2)
);

CREATE TABLE CMSNS (
  NS_ID       INTEGER NOT NULL,
  SAVE_ID     VARCHAR(50),
  CANCEL_ID   VARCHAR(50),
  BATCH_ID    VARCHAR(50),
  CONSTRAINT PK_CMSNS PRIMARY KEY (NS_ID)
);

CREATE VIEW V_CMSNT AS SELECT * FROM CMSNT;
CREATE VIEW V_CMSNO (VALUE_TYPE, VALUE1, VALUE2) AS SELECT VALUE_TYPE, VALUE1, VALUE2 FROM CMSNO;
CREATE VIEW V_CMSNS (SAVE_ID, CANCEL_ID, BATCH_ID) AS
  SELECT FIRST 1 SAVE_ID, CANCEL_ID, BATCH_ID FROM CMSNS ORDER BY NS_ID;

-- ---------------------------------------------------------------------------
-- Size conversion: per series and size code, its text in five size systems.
-- ---------------------------------------------------------------------------
CREATE TABLE CMSNU (
  NU001 VARCHAR(10) NOT NULL,             -- size series
  NU002 INTEGER NOT NULL,                 -- order within the series
  NU003 VARCHAR(10),
  NU004 VARCHAR(10),                      -- size code looked up, and size system "2"
  NU005 VARCHAR(10),
  NU006 VARCHAR(10),
  NU007 VARCHAR(10),
  CONSTRAINT PK_CMSNU PRIMARY KEY (NU001, NU002),
  CONSTRAINT UQ_CMSNU_CODE UNIQUE (NU001, NU004)
);

-- ---------------------------------------------------------------------------
-- Coding rules: the segments that build master-data codes.
-- ---------------------------------------------------------------------------
CREATE TABLE CMSMM (
  MM001 VARCHAR(10) NOT NULL,             -- rule
  MM002 INTEGER NOT NULL,                 -- segment order
  MM003 D_FLAG,                           -- 1 constant, 2 field, 3 date part / "no" / parameter
  MM004 VARCHAR(50),
  MM005 INTEGER,                          -- start (<= 0: take the last characters)
  MM006 INTEGER,                          -- length (<= 0: whole text, negative cuts the end)
  CONSTRAINT PK_CMSMM PRIMARY KEY (MM001, MM002)
);

-- ---------------------------------------------------------------------------
-- Favourites: insert only, CMSAD_ID is our own key.
-- ---------------------------------------------------------------------------
CREATE TABLE CMSAD (
  COLLECT_DATE CHAR(10),                  -- "yyyy-mm-dd"
  SYS_ID       D_SYS_ID,
  PROGRAM_NO   D_PROGRAM_NO,
  TABLE_NO     D_TABLE_NO,
  USER_NO      D_USER_NO,
  PARAMS       VARCHAR(2000),             -- the record's key condition
  BILL_TYPE    D_BILL_TYPE,
  BILL_NO      D_BILL_NO,
  REC_ID       D_ROW_ID,
  REMARK       VARCHAR(2000),
  CMSAD_ID     BIGINT GENERATED BY DEFAULT AS IDENTITY,
  CONSTRAINT PK_CMSAD PRIMARY KEY (CMSAD_ID)
);
CREATE INDEX IX_CMSAD_USER ON CMSAD (SYS_ID, USER_NO, PROGRAM_NO);

-- ---------------------------------------------------------------------------
-- Bill types. The table switches them on, the view is what the client reads.
-- ---------------------------------------------------------------------------
CREATE TABLE CMSMQ (
  BILL_CLASS        D_CODE,
  BILL_TYPE         D_BILL_TYPE NOT NULL,
  BILL_NM           D_NAME,
  CODE_TYPE         VARCHAR(10),          -- "4": numbers typed by hand
  CAN_EDIT_PRICE    D_FLAG,               -- "Y", "P" or other
  IS_SIZE           D_FLAG,
  CAN_PRINT_UNCHECK D_FLAG,
  CAN_UNCHECK_PRINT D_FLAG,
  CAN_PRINT_DOUBLE  D_FLAG,
  USER_LIMIT        D_FLAG,               -- "y" (any case): rights per user in p_bill_purview
  HAS_LIMIT         D_FLAG,
  BAR_NO            CHAR(2),              -- barcode rule of the type
  IS_SERIAL         D_FLAG,               -- gap-free numbering
  COMPANY           CHAR(10),
  CREATOR           D_USER_NM,
  USR_GROUP         CHAR(10),
  CREATE_DATE       D_STAMP,
  MODIFIER          D_USER_NM,
  MODI_DATE         D_STAMP,
  FLAG              INTEGER,
  CONSTRAINT PK_CMSMQ PRIMARY KEY (BILL_TYPE)
);

CREATE VIEW V_CMSMQ AS
  SELECT BILL_CLASS, BILL_TYPE, BILL_NM, CODE_TYPE, CAN_EDIT_PRICE, IS_SIZE,
         CAN_PRINT_UNCHECK, CAN_UNCHECK_PRINT, CAN_PRINT_DOUBLE, USER_LIMIT,
         HAS_LIMIT, BAR_NO, IS_SERIAL
  FROM CMSMQ;

-- ---------------------------------------------------------------------------
-- Company master data (one row). Every column of the view becomes a global
-- parameter "@" + name, so the view carries only parameters. The one row
-- has a fixed key, so that a form can update it by key.
-- ---------------------------------------------------------------------------
CREATE TABLE CMSMA (
  CMS_ID         SMALLINT DEFAULT 1 NOT NULL,
  ACC_CUR_YEAR   CHAR(4),                 -- current accounting year, joins V_ACTMG.YYYY
  CUR_NO         VARCHAR(10),             -- local currency
  COP_CODE_TYPE  D_FLAG,                  -- code kinds: "2" = generated, not editable
  PUR_CODE_TYPE  D_FLAG,
  PER_CODE_TYPE  D_FLAG,
  ENG_CODE_TYPE  D_FLAG,
  MAT_CODE_TYPE  D_FLAG,
  AST_CODE_TYPE  D_FLAG,
  INV_CODE_TYPE  D_FLAG,
  INV_GG_TYPE    D_FLAG,
  INV_COLOR_TYPE D_FLAG,
  COMPANY        CHAR(10),
  CREATOR        D_USER_NM,
  USR_GROUP      CHAR(10),
  CREATE_DATE    D_STAMP,
  MODIFIER       D_USER_NM,
  MODI_DATE      D_STAMP,
  FLAG           INTEGER,
  CONSTRAINT PK_CMSMA PRIMARY KEY (CMS_ID),
  CONSTRAINT CK_CMSMA_ONE_ROW CHECK (CMS_ID = 1)
);

CREATE VIEW V_CMSMA AS
  SELECT ACC_CUR_YEAR, CUR_NO, COP_CODE_TYPE, PUR_CODE_TYPE, PER_CODE_TYPE,
         ENG_CODE_TYPE, MAT_CODE_TYPE, AST_CODE_TYPE, INV_CODE_TYPE,
         INV_GG_TYPE, INV_COLOR_TYPE
  FROM CMSMA;

-- Accounting rule per year (read right after V_CMSMA, so both exist together).
CREATE TABLE ACTMG (
  YYYY        CHAR(4) NOT NULL,
  RULE_NO     D_CODE,                     -- "01" when none
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_ACTMG PRIMARY KEY (YYYY)
);

CREATE VIEW V_ACTMG AS
  SELECT YYYY, RULE_NO FROM ACTMG;

-- Currency decimals.
CREATE TABLE CMSMF (
  CUR_NO      VARCHAR(10) NOT NULL,
  PRICE_DIGIT INTEGER,                    -- 4 when not set
  MONEY_DIGIT INTEGER,                    -- 2 when not set
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_CMSMF PRIMARY KEY (CUR_NO)
);

CREATE VIEW V_CMSMF AS
  SELECT CUR_NO, PRICE_DIGIT, MONEY_DIGIT FROM CMSMF;

-- Factories: the login's factory list. The chosen row's columns become "@" parameters.
CREATE TABLE CMSMB (
  FACT_NO     D_CODE NOT NULL,
  FACT_NM     D_NAME,
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_CMSMB PRIMARY KEY (FACT_NO)
);

CREATE VIEW V_CMSMB AS
  SELECT FACT_NO, FACT_NM FROM CMSMB;

-- Program parameters: owner "0" is the whole system, which the view shows as
-- "00", any other owner is a program group.
CREATE TABLE CMSAC (
  AC001       D_CODE NOT NULL,            -- owner
  AC002       VARCHAR(50) NOT NULL,       -- parameter name
  AC003       D_CODE,                     -- parameter type
  AC004       VARCHAR(1000),              -- value
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_CMSAC PRIMARY KEY (AC001, AC002)
);

CREATE VIEW V_CMSAC (PROGRAM_NO, VAR_NO, VAR_VALUE, VAR_TYPE) AS
  SELECT CASE WHEN TRIM(AC001) = '0' THEN '00' ELSE AC001 END, AC002, AC004, AC003
  FROM CMSAC;

-- ---------------------------------------------------------------------------
-- Script objects (table mode): procedures, functions and scripts by name.
-- ---------------------------------------------------------------------------
CREATE TABLE P_OBJECT (
  OBJ_NAME VARCHAR(100) NOT NULL,
  DATA     D_TEXT,
  FLAG     VARCHAR(30),                   -- change stamp: a new value makes clients recompile
  CONSTRAINT PK_P_OBJECT PRIMARY KEY (OBJ_NAME)
);
-- looked up as lower(obj_name): two names differing only in case would hide the object
CREATE UNIQUE INDEX UX_P_OBJECT_LNAME ON P_OBJECT COMPUTED BY (LOWER(OBJ_NAME));

-- ---------------------------------------------------------------------------
-- Time cards: one layout per kind of time clock, and the punch records
-- imported from the clocks' files (every value arrives as text).
-- ---------------------------------------------------------------------------
CREATE TABLE C_CARDDATA_FORMAT (
  MACHINE_NM     VARCHAR(50) NOT NULL,    -- clock kind
  DATA_TYPE      SMALLINT,                -- 1 text with fixed columns, 2 spreadsheet
  BEG_LINE       INTEGER,                 -- first data line or row, from 1
  BEG_ID_NO      INTEGER,                 -- start (text) or column (spreadsheet)
  ID_NO_LEN      INTEGER,
  BEG_YYYY       INTEGER,
  YYYY_LEN       INTEGER,
  BEG_MM         INTEGER,
  MM_LEN         INTEGER,
  BEG_DD         INTEGER,
  DD_LEN         INTEGER,
  BEG_HR         INTEGER,
  HR_LEN         INTEGER,
  BEG_MS         INTEGER,
  MS_LEN         INTEGER,
  BEG_MACHINE_NO INTEGER,
  MACHINE_NO_LEN INTEGER,
  CONSTRAINT PK_C_CARDDATA_FORMAT PRIMARY KEY (MACHINE_NM)
);

CREATE SEQUENCE CARDTIME_REC_ID;

CREATE TABLE C_TEMPCARDDATA (
  REC_ID     INTEGER NOT NULL,
  YYMMDD     CHAR(10),                    -- "yyyy-mm-dd"
  ID_NO      VARCHAR(100),
  CARDTIME   VARCHAR(20),                 -- "yyyy-mm-dd hh:mm"
  MACHINE_NO VARCHAR(100),
  CONSTRAINT PK_C_TEMPCARDDATA PRIMARY KEY (REC_ID)
);

-- Rows of the multi-value selection: private to the connection that wrote
-- them and kept as long as it stays open. A query that selects the ticked
-- keys reads them with a sub-select on this table.
CREATE GLOBAL TEMPORARY TABLE RV_MSEL_TEMP (
  KEY_TABLE VARCHAR(63) NOT NULL,
  KEY_VAL   VARCHAR(100),
  SEL       CHAR(1)
) ON COMMIT PRESERVE ROWS;
CREATE INDEX IX_RV_MSEL_TEMP ON RV_MSEL_TEMP (KEY_TABLE, KEY_VAL);
