-- Demo data of the business database: the tables of the demo programs (a
-- customer file, a product file and a sales order with its lines), the
-- company, currency, accounting-rule and factory rows the session reads at
-- start-up, the bill types, coding rules and program parameters, and a few
-- sample records.
--
-- Applied after business.sql. File convention as in README.md: each
-- statement ends with a semicolon at a line end, "--" comments never hold one.
-- Every table carries the audit columns the data form fills on save.

CREATE TABLE DEMO_CUSTOMER (
  CUST_NO      VARCHAR(20) NOT NULL,
  CUST_NM      VARCHAR(100) NOT NULL,
  CUST_TYPE    CHAR(1),
  PHONE        VARCHAR(40),
  ADDRESS      VARCHAR(200),
  CREDIT_LIMIT NUMERIC(18,2),
  IS_ACTIVE    D_FLAG,
  COMPANY      CHAR(10),
  CREATOR      D_USER_NM,
  USR_GROUP    CHAR(10),
  CREATE_DATE  D_STAMP,
  MODIFIER     D_USER_NM,
  MODI_DATE    D_STAMP,
  FLAG         INTEGER,
  CONSTRAINT PK_DEMO_CUSTOMER PRIMARY KEY (CUST_NO)
);

CREATE TABLE DEMO_ITEM (
  ITEM_NO     VARCHAR(20) NOT NULL,
  ITEM_NM     VARCHAR(100) NOT NULL,
  UNIT        VARCHAR(10),
  PRICE       NUMERIC(18,4),
  ITEM_KIND   VARCHAR(2),
  IS_ACTIVE   CHAR(1),
  SECRET_NO   VARCHAR(20),
  DOC_NAME    VARCHAR(100),
  REMARK      D_TEXT,
  PICTURE     BLOB SUB_TYPE BINARY,
  PIC_FILE    VARCHAR(200),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_DEMO_ITEM PRIMARY KEY (ITEM_NO)
);

CREATE TABLE DEMO_ITEM_CAT (
  CAT_NO      VARCHAR(20) NOT NULL,
  CAT_NM      VARCHAR(100) NOT NULL,
  PARENT_NO   VARCHAR(20),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_DEMO_ITEM_CAT PRIMARY KEY (CAT_NO)
);

CREATE TABLE DEMO_ORDER_M (
  BILL_TYPE   CHAR(4),
  DOC_NO      D_BILL_NO NOT NULL,
  DOC_DATE    DATE,
  CUST_NO     VARCHAR(20),
  CUR_NO      VARCHAR(4),
  EX_RATE     NUMERIC(18,6),
  PAY_KIND    CHAR(1),
  REMARK      VARCHAR(200),
  MEMO_TIP    VARCHAR(40),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_DEMO_ORDER_M PRIMARY KEY (DOC_NO)
);

CREATE TABLE DEMO_ORDER_D (
  DOC_NO      D_BILL_NO NOT NULL,
  REC_ID      D_ROW_ID NOT NULL,
  ITEM_NO     VARCHAR(20),
  QTY         NUMERIC(18,2),
  PRICE       NUMERIC(18,4),
  AMOUNT      NUMERIC(18,2),
  TAX_RATE    NUMERIC(18,2),
  TAX         NUMERIC(18,2),
  UNTAXED     NUMERIC(18,2),
  PHOTO       BLOB SUB_TYPE BINARY,
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_DEMO_ORDER_D PRIMARY KEY (DOC_NO, REC_ID),
  CONSTRAINT FK_DEMO_ORDER_D_M FOREIGN KEY (DOC_NO) REFERENCES DEMO_ORDER_M (DOC_NO) ON DELETE CASCADE
);

-- ---------------------------------------------------------------------------
-- Company, currency, accounting rule (of the current year), factory
-- ---------------------------------------------------------------------------
INSERT INTO CMSMA (ACC_CUR_YEAR, CUR_NO, COP_CODE_TYPE, PUR_CODE_TYPE, PER_CODE_TYPE, ENG_CODE_TYPE,
                   MAT_CODE_TYPE, AST_CODE_TYPE, INV_CODE_TYPE, INV_GG_TYPE, INV_COLOR_TYPE, COMPANY, FLAG)
VALUES (CAST(EXTRACT(YEAR FROM CURRENT_DATE) AS CHAR(4)), 'RMB', '1', '1', '1', '1', '1', '1', '1', '1', '1', 'DEMO', 0);

-- The local currency keeps prices to 3 decimals (not the 4 assumed when no
-- currency is known), the yen has no decimals for amounts.
INSERT INTO CMSMF (CUR_NO, PRICE_DIGIT, MONEY_DIGIT, COMPANY, FLAG) VALUES ('RMB', 3, 2, 'DEMO', 0);
INSERT INTO CMSMF (CUR_NO, PRICE_DIGIT, MONEY_DIGIT, COMPANY, FLAG) VALUES ('USD', 4, 2, 'DEMO', 0);
INSERT INTO CMSMF (CUR_NO, PRICE_DIGIT, MONEY_DIGIT, COMPANY, FLAG) VALUES ('JPY', 2, 0, 'DEMO', 0);

INSERT INTO ACTMG (YYYY, RULE_NO, COMPANY, FLAG)
VALUES (CAST(EXTRACT(YEAR FROM CURRENT_DATE) AS CHAR(4)), '01', 'DEMO', 0);

INSERT INTO CMSMB (FACT_NO, FACT_NM, COMPANY, FLAG) VALUES ('01', '总厂', 'DEMO', 0);

-- ---------------------------------------------------------------------------
-- Further company parameters. The client reads the view V_CMSML when it is
-- there: every column of its one row becomes a global parameter "@" + name,
-- and with it the chosen factory's row of V_CMSMB (factory name). The view
-- carries only parameters, and no name of V_CMSMA or V_CMSMB, so nothing is
-- reported twice.
-- ---------------------------------------------------------------------------
CREATE TABLE CMSML (
  COMPANY_NM   D_NAME,
  COMPANY_TEL  VARCHAR(40),
  COMPANY_ADDR VARCHAR(200),
  COMPANY      CHAR(10),
  CREATOR      D_USER_NM,
  USR_GROUP    CHAR(10),
  CREATE_DATE  D_STAMP,
  MODIFIER     D_USER_NM,
  MODI_DATE    D_STAMP,
  FLAG         INTEGER
);

CREATE VIEW V_CMSML AS
  SELECT COMPANY_NM, COMPANY_TEL, COMPANY_ADDR FROM CMSML;

INSERT INTO CMSML (COMPANY_NM, COMPANY_TEL, COMPANY_ADDR, COMPANY, FLAG)
VALUES ('演示贸易有限公司', '020-88886666', '广州市天河区演示路1号', 'DEMO', 0);

-- ---------------------------------------------------------------------------
-- Bill types. SO01 and SO02 are limited per user (rights in P_BILL_PURVIEW of
-- the system database), PO01 is open to every user. Sales orders are
-- numbered without gaps (IS_SERIAL), so released numbers go to CMSNX.
-- ---------------------------------------------------------------------------
INSERT INTO CMSMQ (BILL_CLASS, BILL_TYPE, BILL_NM, CODE_TYPE, CAN_EDIT_PRICE, IS_SIZE, CAN_PRINT_UNCHECK,
                   CAN_UNCHECK_PRINT, CAN_PRINT_DOUBLE, USER_LIMIT, HAS_LIMIT, BAR_NO, IS_SERIAL, COMPANY, FLAG)
VALUES ('SO', 'SO01', '销售订单', '1', 'Y', 'N', 'N', 'N', 'N', 'Y', 'N', NULL, 'Y', 'DEMO', 0);
INSERT INTO CMSMQ (BILL_CLASS, BILL_TYPE, BILL_NM, CODE_TYPE, CAN_EDIT_PRICE, IS_SIZE, CAN_PRINT_UNCHECK,
                   CAN_UNCHECK_PRINT, CAN_PRINT_DOUBLE, USER_LIMIT, HAS_LIMIT, BAR_NO, IS_SERIAL, COMPANY, FLAG)
VALUES ('SO', 'SO02', '销售退货', '1', 'P', 'N', 'N', 'N', 'N', 'Y', 'N', NULL, 'N', 'DEMO', 0);
INSERT INTO CMSMQ (BILL_CLASS, BILL_TYPE, BILL_NM, CODE_TYPE, CAN_EDIT_PRICE, IS_SIZE, CAN_PRINT_UNCHECK,
                   CAN_UNCHECK_PRINT, CAN_PRINT_DOUBLE, USER_LIMIT, HAS_LIMIT, BAR_NO, IS_SERIAL, COMPANY, FLAG)
VALUES ('PO', 'PO01', '采购订单', '1', 'N', 'N', 'Y', 'N', 'Y', 'N', 'N', NULL, 'N', 'DEMO', 0);

-- ---------------------------------------------------------------------------
-- Coding rules of the master files: a constant letter and a 3-digit
-- sequence, so that after C002 the next customer code is C003.
-- ---------------------------------------------------------------------------
INSERT INTO CMSMM (MM001, MM002, MM003, MM004, MM005, MM006) VALUES ('CUST', 1, '1', 'C', 0, 0);
INSERT INTO CMSMM (MM001, MM002, MM003, MM004, MM005, MM006) VALUES ('CUST', 2, '3', 'no', 0, 3);
INSERT INTO CMSMM (MM001, MM002, MM003, MM004, MM005, MM006) VALUES ('ITEM', 1, '1', 'P', 0, 0);
INSERT INTO CMSMM (MM001, MM002, MM003, MM004, MM005, MM006) VALUES ('ITEM', 2, '3', 'no', 0, 3);

-- ---------------------------------------------------------------------------
-- Program parameters: owner 0 gives the whole system the global parameter
-- "@tax_rate", owner 09 (the demo group) a local variable of its programs.
-- ---------------------------------------------------------------------------
INSERT INTO CMSAC (AC001, AC002, AC003, AC004, COMPANY, FLAG) VALUES ('0', 'tax_rate', '1', '0.13', 'DEMO', 0);
INSERT INTO CMSAC (AC001, AC002, AC003, AC004, COMPANY, FLAG) VALUES ('09', 'page_note', '1', '演示程序组的参数', 'DEMO', 0);

-- ---------------------------------------------------------------------------
-- Sample records
-- ---------------------------------------------------------------------------
INSERT INTO DEMO_CUSTOMER (CUST_NO, CUST_NM, CUST_TYPE, PHONE, ADDRESS, CREDIT_LIMIT, IS_ACTIVE,
                           COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('C001', '华南贸易有限公司', 'A', '020-12345678', '广州市天河区', 50000.00, 'Y',
        'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO DEMO_CUSTOMER (CUST_NO, CUST_NM, CUST_TYPE, PHONE, ADDRESS, CREDIT_LIMIT, IS_ACTIVE,
                           COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('C002', '东方百货商店', 'B', '021-87654321', '上海市浦东新区', 20000.00, 'Y',
        'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);

INSERT INTO DEMO_ITEM (ITEM_NO, ITEM_NM, UNIT, PRICE, ITEM_KIND, IS_ACTIVE, SECRET_NO, REMARK, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('P001', '办公椅', '把', 320.0000, 'C', 'Y', 'K-7731', '人体工学靠背', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO DEMO_ITEM (ITEM_NO, ITEM_NM, UNIT, PRICE, ITEM_KIND, IS_ACTIVE, SECRET_NO, REMARK, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('P002', '办公桌', '张', 860.0000, 'C', 'N', 'K-7732', '', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);

INSERT INTO DEMO_ITEM_CAT (CAT_NO, CAT_NM, PARENT_NO, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('01', '家具', '-1', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO DEMO_ITEM_CAT (CAT_NO, CAT_NM, PARENT_NO, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('0101', '办公椅', '01', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO DEMO_ITEM_CAT (CAT_NO, CAT_NM, PARENT_NO, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('0102', '办公桌', '01', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO DEMO_ITEM_CAT (CAT_NO, CAT_NM, PARENT_NO, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('02', '文具', '-1', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO DEMO_ITEM_CAT (CAT_NO, CAT_NM, PARENT_NO, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('0201', '纸品', '02', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO DEMO_ITEM_CAT (CAT_NO, CAT_NM, PARENT_NO, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('020101', '复印纸', '0201', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);

-- SO260001 belongs to the ordinary user, SO260002 to the administrator (the
-- ordinary user may not see other users' orders).
INSERT INTO DEMO_ORDER_M (BILL_TYPE, DOC_NO, DOC_DATE, CUST_NO, CUR_NO, EX_RATE, PAY_KIND, REMARK, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('SO01', 'SO260001', CURRENT_DATE, 'C001', 'RMB', 1.000000, '2', '演示订单', 'DEMO', '演示用户', CURRENT_TIMESTAMP, 0);
INSERT INTO DEMO_ORDER_D (DOC_NO, REC_ID, ITEM_NO, QTY, PRICE, AMOUNT, TAX_RATE, TAX, UNTAXED, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('SO260001', '0001', 'P001', 10.00, 320.0000, 3200.00, 13.00, 368.14, 2831.86, 'DEMO', '演示用户', CURRENT_TIMESTAMP, 0);
INSERT INTO DEMO_ORDER_D (DOC_NO, REC_ID, ITEM_NO, QTY, PRICE, AMOUNT, TAX_RATE, TAX, UNTAXED, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('SO260001', '0002', 'P002', 2.00, 860.0000, 1720.00, 13.00, 197.88, 1522.12, 'DEMO', '演示用户', CURRENT_TIMESTAMP, 0);
INSERT INTO DEMO_ORDER_M (BILL_TYPE, DOC_NO, DOC_DATE, CUST_NO, CUR_NO, EX_RATE, PAY_KIND, REMARK, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('SO01', 'SO260002', CURRENT_DATE, 'C002', 'JPY', 0.048500, '3', '日元订单', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO DEMO_ORDER_D (DOC_NO, REC_ID, ITEM_NO, QTY, PRICE, AMOUNT, TAX_RATE, TAX, UNTAXED, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('SO260002', '0001', 'P002', 1.00, 18000.0000, 18000.00, 0.00, 0.00, 18000.00, 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);

-- ---------------------------------------------------------------------------
-- Script objects of the demo programs (table P_OBJECT; FLAG is the change
-- stamp: a new value makes the clients compile the object again).
--   p_demo_order_total  the sales order's line count and total, for the
--                       order program's total operation
--   f_demo_cust_name    a customer's name, for the order's customer field
--   p_demo_check_order  the order's audit check: an order without lines is
--                       refused
-- ---------------------------------------------------------------------------
INSERT INTO P_OBJECT (OBJ_NAME, DATA, FLAG) VALUES ('p_demo_order_total',
'create procedure p_demo_order_total (@doc_no varchar(20), @total numeric(18,2) output, @rows int output) as
declare @qty numeric(18,2), @price numeric(18,4), @amt numeric(18,2), @msg varchar(40)
set @total = 0
set @rows = 0
declare c_lines cursor for select qty, price from demo_order_d where doc_no = @doc_no order by rec_id
open c_lines
fetch next from c_lines into @qty, @price
while @@fetch_status = 0
begin
  set @amt = round(@qty * @price, 2)
  set @total = @total + @amt
  set @rows = @rows + 1
  fetch next from c_lines into @qty, @price
end
close c_lines
deallocate c_lines
set @msg = ''合计:'' + cast(@total as varchar(20))
print @msg', '1');

INSERT INTO P_OBJECT (OBJ_NAME, DATA, FLAG) VALUES ('f_demo_cust_name',
'create function f_demo_cust_name (@cust_no varchar(20)) returns varchar(100) as
begin
  declare @nm varchar(100)
  select @nm = cust_nm from demo_customer where cust_no = @cust_no
  return isnull(@nm, '''')
end', '1');

INSERT INTO P_OBJECT (OBJ_NAME, DATA, FLAG) VALUES ('p_demo_check_order',
'create procedure p_demo_check_order (@doc_no varchar(20), @cust_nm varchar(100) output) as
declare @n int, @cust varchar(20)
select @n = count(*) from demo_order_d where doc_no = @doc_no
if @n = 0
  raiserror(''单据没有明细,不能审核!'', 16, 1)
select @cust = cust_no from demo_order_m where doc_no = @doc_no
set @cust_nm = f_demo_cust_name(@cust)', '1');

-- ---------------------------------------------------------------------------
-- Time cards: the layouts of the demo's two kinds of clock, matching the
-- sample files the demo builder writes to sample/. The text clock writes
-- "10001 26/03/02 07:51 01" (two-digit years); the spreadsheet clock has one
-- date-time column, named as year, month, day and hour column.
-- ---------------------------------------------------------------------------
INSERT INTO C_CARDDATA_FORMAT (MACHINE_NM, DATA_TYPE, BEG_LINE, BEG_ID_NO, ID_NO_LEN, BEG_YYYY, YYYY_LEN,
                               BEG_MM, MM_LEN, BEG_DD, DD_LEN, BEG_HR, HR_LEN, BEG_MS, MS_LEN,
                               BEG_MACHINE_NO, MACHINE_NO_LEN)
VALUES ('文本卡钟', 1, 2, 1, 5, 7, 2, 10, 2, 13, 2, 16, 2, 19, 2, 22, 2);
INSERT INTO C_CARDDATA_FORMAT (MACHINE_NM, DATA_TYPE, BEG_LINE, BEG_ID_NO, ID_NO_LEN, BEG_YYYY, YYYY_LEN,
                               BEG_MM, MM_LEN, BEG_DD, DD_LEN, BEG_HR, HR_LEN, BEG_MS, MS_LEN,
                               BEG_MACHINE_NO, MACHINE_NO_LEN)
VALUES ('表格卡钟', 2, 2, 1, 1, 2, 1, 2, 1, 2, 1, 2, 1, 0, 1, 3, 1);

-- ---------------------------------------------------------------------------
-- Printing: the sales order counts its prints; sales returns may be printed
-- unchecked and again, sales orders neither.
-- ---------------------------------------------------------------------------
ALTER TABLE DEMO_ORDER_M ADD PRT_NUM INTEGER DEFAULT 0;
UPDATE DEMO_ORDER_M SET PRT_NUM = 0;
UPDATE CMSMQ SET CAN_PRINT_UNCHECK = 'Y', CAN_PRINT_DOUBLE = 'Y' WHERE BILL_TYPE = 'SO02';

-- ---------------------------------------------------------------------------
-- Lookups on the sales order: the order keeps the customer's name and the
-- item's name and unit beside their codes; a pen priced 19.99 shows the
-- exact amount of three of them.
-- ---------------------------------------------------------------------------
ALTER TABLE DEMO_ORDER_M ADD CUST_NM VARCHAR(100);
ALTER TABLE DEMO_ORDER_D ADD ITEM_NM VARCHAR(100);
ALTER TABLE DEMO_ORDER_D ADD UNIT VARCHAR(10);
INSERT INTO DEMO_ITEM (ITEM_NO, ITEM_NM, UNIT, PRICE, ITEM_KIND, IS_ACTIVE, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('P003', '签字笔', '支', 19.9900, 'C', 'Y', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
UPDATE DEMO_ORDER_M M SET CUST_NM = (SELECT C.CUST_NM FROM DEMO_CUSTOMER C WHERE C.CUST_NO = M.CUST_NO);
UPDATE DEMO_ORDER_D D SET ITEM_NM = (SELECT I.ITEM_NM FROM DEMO_ITEM I WHERE I.ITEM_NO = D.ITEM_NO),
                          UNIT = (SELECT I.UNIT FROM DEMO_ITEM I WHERE I.ITEM_NO = D.ITEM_NO);

-- The sales order's plain audit flow keeps its state in the header; the
-- administrator's order is checked.
-- ---------------------------------------------------------------------------
ALTER TABLE DEMO_ORDER_M ADD CHECKED CHAR(1), ADD CHECK_USER D_USER_NM, ADD CHECK_DATE TIMESTAMP,
  ADD CHECK_MEMO VARCHAR(100);
UPDATE DEMO_ORDER_M SET CHECKED='Y', CHECK_USER='系统管理员', CHECK_DATE=CURRENT_TIMESTAMP WHERE DOC_NO='SO260002';

-- The order summary report program (205): DEMO_SALES_SUM is filled by its
-- "init" extension, p_demo_rpt_init, from the orders of the customers
-- between the two bounds (the query parameter "cust" with the range
-- suffixes 1 and 2).
-- ---------------------------------------------------------------------------
CREATE TABLE DEMO_SALES_SUM (
  CUST_NO  VARCHAR(20) NOT NULL,
  CUST_NM  VARCHAR(100),
  ORDERS   INTEGER,
  AMOUNT   NUMERIC(18,2),
  CONSTRAINT PK_DEMO_SALES_SUM PRIMARY KEY (CUST_NO)
);
INSERT INTO P_OBJECT (OBJ_NAME, DATA, FLAG) VALUES ('p_demo_rpt_init',
'create procedure p_demo_rpt_init (@cust1 char(20), @cust2 char(20)) as
delete from demo_sales_sum
insert into demo_sales_sum (cust_no, cust_nm, orders, amount)
select m.cust_no, max(c.cust_nm), count(distinct m.doc_no), sum(d.amount)
from demo_order_m m
join demo_order_d d on d.doc_no = m.doc_no
left join demo_customer c on c.cust_no = m.cust_no
where m.cust_no >= @cust1 and m.cust_no <= @cust2
group by m.cust_no', '1');

-- ---------------------------------------------------------------------------
-- Personnel and the shift calendar: shifts, day kinds ("B", "C" and "D" are
-- drawn in colours of their own), public holidays, the blacklist of
-- identity-card numbers, the staff and one row per person and month. The
-- demo's calendar rows and holiday are in the month the demo was made.
-- ---------------------------------------------------------------------------
CREATE TABLE C_CLASS_CARD (
  CLASSCARD_NO      VARCHAR(10) NOT NULL,
  CLASSCARD_NM      VARCHAR(50),
  ONE_CLASS_HOUR    NUMERIC(9,2),
  TWO_CLASS_HOUR    NUMERIC(9,2),
  THREE_CLASS_HOUR  NUMERIC(9,2),
  TIME1_1 VARCHAR(5), TIME1_2 VARCHAR(5), TIME1_3 VARCHAR(5), TIME1_4 VARCHAR(5), TIME1_5 VARCHAR(5), TIME1_6 VARCHAR(5),
  TIME2_1 VARCHAR(5), TIME2_2 VARCHAR(5), TIME2_3 VARCHAR(5), TIME2_4 VARCHAR(5), TIME2_5 VARCHAR(5), TIME2_6 VARCHAR(5),
  TIME3_1 VARCHAR(5), TIME3_2 VARCHAR(5), TIME3_3 VARCHAR(5), TIME3_4 VARCHAR(5), TIME3_5 VARCHAR(5), TIME3_6 VARCHAR(5),
  MIN_TIME          VARCHAR(5),
  MAX_TIME          VARCHAR(5),
  THREE_CLASS_IS_JD CHAR(1),
  FREE_CARD         CHAR(1),
  HAS_OVER_HOUR     CHAR(1),
  OVER_FREE_CARD    CHAR(1),
  FLOAT1            INTEGER,
  FLOAT2            INTEGER,
  STD_HOUR          NUMERIC(9,2),
  OVER_TYPE         VARCHAR(2),
  ONE_FREE_CARD     CHAR(1),
  TWO_FREE_CARD     CHAR(1),
  CONSTRAINT PK_C_CLASS_CARD PRIMARY KEY (CLASSCARD_NO)
);

CREATE TABLE C_KQ_KIND (
  KQKIND_NO VARCHAR(2) NOT NULL,
  KQKIND_NM VARCHAR(50),
  CONSTRAINT PK_C_KQ_KIND PRIMARY KEY (KQKIND_NO)
);

CREATE TABLE C_DATE_HOLIDAY (
  HOLIDAY_DATE CHAR(10) NOT NULL,         -- "yyyy-mm-dd", compared as text
  CONSTRAINT PK_C_DATE_HOLIDAY PRIMARY KEY (HOLIDAY_DATE)
);

CREATE TABLE R_REJECT (
  IDCARD_NO VARCHAR(20) NOT NULL,
  CONSTRAINT PK_R_REJECT PRIMARY KEY (IDCARD_NO)
);

CREATE TABLE C_PERSON (
  PER_NO    VARCHAR(20) NOT NULL,
  PER_NM    VARCHAR(50),
  IDCARD_NO VARCHAR(20),
  CARD_NO   VARCHAR(20),                  -- number on the time card
  DEPT_NM   VARCHAR(50),
  CONSTRAINT PK_C_PERSON PRIMARY KEY (PER_NO)
);

-- DAYnn holds the shift of day nn, KINDnn its day kind.
CREATE TABLE C_MONTH_CLASS_CARD (
  PER_NO  VARCHAR(20) NOT NULL,
  YYYYMM  CHAR(7) NOT NULL,               -- "yyyy-mm"
  DAY01 VARCHAR(10), KIND01 VARCHAR(2),
  DAY02 VARCHAR(10), KIND02 VARCHAR(2),
  DAY03 VARCHAR(10), KIND03 VARCHAR(2),
  DAY04 VARCHAR(10), KIND04 VARCHAR(2),
  DAY05 VARCHAR(10), KIND05 VARCHAR(2),
  DAY06 VARCHAR(10), KIND06 VARCHAR(2),
  DAY07 VARCHAR(10), KIND07 VARCHAR(2),
  DAY08 VARCHAR(10), KIND08 VARCHAR(2),
  DAY09 VARCHAR(10), KIND09 VARCHAR(2),
  DAY10 VARCHAR(10), KIND10 VARCHAR(2),
  DAY11 VARCHAR(10), KIND11 VARCHAR(2),
  DAY12 VARCHAR(10), KIND12 VARCHAR(2),
  DAY13 VARCHAR(10), KIND13 VARCHAR(2),
  DAY14 VARCHAR(10), KIND14 VARCHAR(2),
  DAY15 VARCHAR(10), KIND15 VARCHAR(2),
  DAY16 VARCHAR(10), KIND16 VARCHAR(2),
  DAY17 VARCHAR(10), KIND17 VARCHAR(2),
  DAY18 VARCHAR(10), KIND18 VARCHAR(2),
  DAY19 VARCHAR(10), KIND19 VARCHAR(2),
  DAY20 VARCHAR(10), KIND20 VARCHAR(2),
  DAY21 VARCHAR(10), KIND21 VARCHAR(2),
  DAY22 VARCHAR(10), KIND22 VARCHAR(2),
  DAY23 VARCHAR(10), KIND23 VARCHAR(2),
  DAY24 VARCHAR(10), KIND24 VARCHAR(2),
  DAY25 VARCHAR(10), KIND25 VARCHAR(2),
  DAY26 VARCHAR(10), KIND26 VARCHAR(2),
  DAY27 VARCHAR(10), KIND27 VARCHAR(2),
  DAY28 VARCHAR(10), KIND28 VARCHAR(2),
  DAY29 VARCHAR(10), KIND29 VARCHAR(2),
  DAY30 VARCHAR(10), KIND30 VARCHAR(2),
  DAY31 VARCHAR(10), KIND31 VARCHAR(2),
  CONSTRAINT PK_C_MONTH_CLASS_CARD PRIMARY KEY (PER_NO, YYYYMM)
);

INSERT INTO C_CLASS_CARD (CLASSCARD_NO, CLASSCARD_NM, ONE_CLASS_HOUR, TWO_CLASS_HOUR, THREE_CLASS_HOUR, TIME1_1, TIME1_2, TIME1_3, TIME1_4, TIME1_5, TIME1_6, TIME2_1, TIME2_2, TIME2_3, TIME2_4, TIME2_5, TIME2_6, MIN_TIME, MAX_TIME, THREE_CLASS_IS_JD, FREE_CARD, HAS_OVER_HOUR, OVER_FREE_CARD, FLOAT1, FLOAT2, STD_HOUR, OVER_TYPE, ONE_FREE_CARD, TWO_FREE_CARD)
VALUES ('A', '白班', 4, 4, 0, '07:30', '08:00', '08:30', '11:30', '12:00', '12:30', '12:30', '13:00', '13:30', '16:30', '17:00', '18:00', '07:00', '18:00', 'N', 'N', 'Y', 'N', 30, 30, 8, 'D', '0', '0');
INSERT INTO C_CLASS_CARD (CLASSCARD_NO, CLASSCARD_NM, ONE_CLASS_HOUR, TWO_CLASS_HOUR, THREE_CLASS_HOUR, TIME1_1, TIME1_2, TIME1_3, TIME1_4, TIME1_5, TIME1_6, TIME2_1, TIME2_2, TIME2_3, TIME2_4, TIME2_5, TIME2_6, MIN_TIME, MAX_TIME, THREE_CLASS_IS_JD, FREE_CARD, HAS_OVER_HOUR, OVER_FREE_CARD, FLOAT1, FLOAT2, STD_HOUR, OVER_TYPE, ONE_FREE_CARD, TWO_FREE_CARD)
VALUES ('N', '夜班', 4, 4, 0, '19:30', '20:00', '20:30', '23:30', '00:00', '00:30', '00:30', '01:00', '01:30', '04:30', '05:00', '06:00', '19:00', '06:00', 'N', 'N', 'Y', 'N', 30, 30, 8, 'D', '0', '0');
INSERT INTO C_CLASS_CARD (CLASSCARD_NO, CLASSCARD_NM, STD_HOUR) VALUES ('R', '休息', 0);
INSERT INTO C_KQ_KIND (KQKIND_NO, KQKIND_NM) VALUES ('A', '正常上班');
INSERT INTO C_KQ_KIND (KQKIND_NO, KQKIND_NM) VALUES ('B', '休息日');
INSERT INTO C_KQ_KIND (KQKIND_NO, KQKIND_NM) VALUES ('C', '国定假日');
INSERT INTO C_KQ_KIND (KQKIND_NO, KQKIND_NM) VALUES ('D', '请假');
INSERT INTO C_DATE_HOLIDAY (HOLIDAY_DATE) SELECT SUBSTRING(CAST(CURRENT_DATE AS VARCHAR(10)) FROM 1 FOR 7) || '-10' FROM RDB$DATABASE;
INSERT INTO R_REJECT (IDCARD_NO) VALUES ('110101198505051111');
INSERT INTO C_PERSON (PER_NO, PER_NM, IDCARD_NO, CARD_NO, DEPT_NM) VALUES ('P001', '张三', '110101199001011234', '10001', '生产部');
INSERT INTO C_PERSON (PER_NO, PER_NM, IDCARD_NO, CARD_NO, DEPT_NM) VALUES ('P002', '李四', '110101199202022345', '10002', '生产部');
INSERT INTO C_PERSON (PER_NO, PER_NM, IDCARD_NO, CARD_NO, DEPT_NM) VALUES ('P003', '王五', '110101199303033456', '10003', '品管部');
INSERT INTO C_MONTH_CLASS_CARD (PER_NO, YYYYMM, DAY01, KIND01, DAY02, KIND02, DAY03, KIND03, DAY04, KIND04, DAY05, KIND05, DAY06, KIND06, DAY07, KIND07, DAY08, KIND08, DAY09, KIND09, DAY10, KIND10, DAY11, KIND11, DAY12, KIND12, DAY13, KIND13, DAY14, KIND14, DAY15, KIND15, DAY16, KIND16, DAY17, KIND17, DAY18, KIND18, DAY19, KIND19, DAY20, KIND20, DAY21, KIND21, DAY22, KIND22, DAY23, KIND23, DAY24, KIND24, DAY25, KIND25, DAY26, KIND26, DAY27, KIND27, DAY28, KIND28, DAY29, KIND29, DAY30, KIND30, DAY31, KIND31)
SELECT 'P001', SUBSTRING(CAST(CURRENT_DATE AS VARCHAR(10)) FROM 1 FOR 7), 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A' FROM RDB$DATABASE;
INSERT INTO C_MONTH_CLASS_CARD (PER_NO, YYYYMM, DAY01, KIND01, DAY02, KIND02, DAY03, KIND03, DAY04, KIND04, DAY05, KIND05, DAY06, KIND06, DAY07, KIND07, DAY08, KIND08, DAY09, KIND09, DAY10, KIND10, DAY11, KIND11, DAY12, KIND12, DAY13, KIND13, DAY14, KIND14, DAY15, KIND15, DAY16, KIND16, DAY17, KIND17, DAY18, KIND18, DAY19, KIND19, DAY20, KIND20, DAY21, KIND21, DAY22, KIND22, DAY23, KIND23, DAY24, KIND24, DAY25, KIND25, DAY26, KIND26, DAY27, KIND27, DAY28, KIND28, DAY29, KIND29, DAY30, KIND30, DAY31, KIND31)
SELECT 'P002', SUBSTRING(CAST(CURRENT_DATE AS VARCHAR(10)) FROM 1 FOR 7), 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A' FROM RDB$DATABASE;
INSERT INTO C_MONTH_CLASS_CARD (PER_NO, YYYYMM, DAY01, KIND01, DAY02, KIND02, DAY03, KIND03, DAY04, KIND04, DAY05, KIND05, DAY06, KIND06, DAY07, KIND07, DAY08, KIND08, DAY09, KIND09, DAY10, KIND10, DAY11, KIND11, DAY12, KIND12, DAY13, KIND13, DAY14, KIND14, DAY15, KIND15, DAY16, KIND16, DAY17, KIND17, DAY18, KIND18, DAY19, KIND19, DAY20, KIND20, DAY21, KIND21, DAY22, KIND22, DAY23, KIND23, DAY24, KIND24, DAY25, KIND25, DAY26, KIND26, DAY27, KIND27, DAY28, KIND28, DAY29, KIND29, DAY30, KIND30, DAY31, KIND31)
SELECT 'P003', SUBSTRING(CAST(CURRENT_DATE AS VARCHAR(10)) FROM 1 FOR 7), 'N', 'A', 'N', 'A', 'N', 'A', 'N', 'A', 'N', 'A', 'N', 'A', 'N', 'A', 'N', 'A', 'N', 'A', 'N', 'A', 'N', 'A', 'N', 'A', 'N', 'A', 'N', 'A', 'N', 'A', 'N', 'A', 'N', 'A', 'N', 'A', 'N', 'A', 'N', 'A', 'N', 'A', 'N', 'A', 'N', 'A', 'N', 'A', 'N', 'A', 'N', 'A', 'N', 'A', 'N', 'A', 'N', 'A', 'N', 'A', 'N', 'A' FROM RDB$DATABASE;
UPDATE C_MONTH_CLASS_CARD SET KIND10 = 'C';
UPDATE C_MONTH_CLASS_CARD SET KIND15 = 'D' WHERE PER_NO = 'P002';
UPDATE C_MONTH_CLASS_CARD SET KIND05 = 'B', DAY06 = NULL, KIND06 = NULL WHERE PER_NO = 'P003';

-- Barcode scanning on the sales order (rule 01, named by the program's
-- bar_no): a code "item-quantity" adds a line per item, a repeated item adds
-- its quantity to its line, the item's lookup fills the rest. Scanned item
-- codes may be the shelf code 6901... that the value table turns into the
-- item number. Control codes: SAVE saves, CANCEL cancels, BATCH<n> sets the
-- batch quantity.
-- ---------------------------------------------------------------------------
INSERT INTO CMSNT (BAR_NO, BAR_NM, BATCH_NUM, SAVE_TYPE, IS_REP, IS_SUM, BAR_SPLIT,
                   VALUE1, FIELD1, TABLE1, IS_KEY1, IS_REF1, DESC1,
                   FIELD2, TABLE2, BATCH2, DESC2)
VALUES ('01', '产品-数量', 1, '2', '1', 'Y', '-',
        'ITEM', 'ITEM_NO', '02', 'Y', 'Y', '产品',
        'QTY', '02', 'Y', '数量');
INSERT INTO CMSNO (VALUE_TYPE, VALUE2, VALUE1) VALUES ('ITEM', '6901001', 'P001');
INSERT INTO CMSNO (VALUE_TYPE, VALUE2, VALUE1) VALUES ('ITEM', '6901002', 'P002');
INSERT INTO CMSNS (NS_ID, SAVE_ID, CANCEL_ID, BATCH_ID) VALUES (1, 'SAVE', 'CANCEL', 'BATCH');

-- ---------------------------------------------------------------------------
-- Picture and document kept in the item's row: the picture (a JPEG) and a
-- document with its extension.
-- ---------------------------------------------------------------------------
ALTER TABLE DEMO_ITEM ADD PHOTO BLOB SUB_TYPE BINARY;
ALTER TABLE DEMO_ITEM ADD DOC_BLOB BLOB SUB_TYPE BINARY;
ALTER TABLE DEMO_ITEM ADD DOC_EXT VARCHAR(10);

-- ---------------------------------------------------------------------------
-- Order changes (program 209, a change form): a change of an order keeps
-- its lines with the number of the change that last touched them and the
-- kind of change (CHG_OPR); DEMO_ORDCHG_LOG holds each line as it was under
-- the change before, so the form can show both.
-- ---------------------------------------------------------------------------
CREATE TABLE DEMO_ORDCHG_MST (
  DOC_NO      D_BILL_NO NOT NULL,
  CHG_NUM     INTEGER NOT NULL,
  CHG_DATE    DATE,
  REASON      VARCHAR(100),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_DEMO_ORDCHG_MST PRIMARY KEY (DOC_NO)
);

CREATE TABLE DEMO_ORDCHG_DTL (
  DOC_NO      D_BILL_NO NOT NULL,
  REC_ID      D_ROW_ID NOT NULL,
  CHG_NUM     INTEGER NOT NULL,
  CHG_OPR     CHAR(1),
  ITEM_NO     VARCHAR(20),
  QTY         NUMERIC(18,2),
  PRICE       NUMERIC(18,4),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_DEMO_ORDCHG_DTL PRIMARY KEY (DOC_NO, REC_ID),
  CONSTRAINT FK_DEMO_ORDCHG_DTL FOREIGN KEY (DOC_NO) REFERENCES DEMO_ORDCHG_MST (DOC_NO) ON DELETE CASCADE
);

CREATE TABLE DEMO_ORDCHG_LOG (
  DOC_NO      D_BILL_NO NOT NULL,
  REC_ID      D_ROW_ID NOT NULL,
  CHG_NUM     INTEGER NOT NULL,
  CHG_OPR     CHAR(1),
  ITEM_NO     VARCHAR(20),
  QTY         NUMERIC(18,2),
  PRICE       NUMERIC(18,4),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_DEMO_ORDCHG_LOG PRIMARY KEY (DOC_NO, REC_ID, CHG_NUM)
);

-- SO260001's first change: more chairs at a lower price, pens added, the
-- desks untouched since the order.
INSERT INTO DEMO_ORDCHG_MST (DOC_NO, CHG_NUM, CHG_DATE, REASON, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('SO260001', 1, CURRENT_DATE, '客户追加数量', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO DEMO_ORDCHG_DTL (DOC_NO, REC_ID, CHG_NUM, CHG_OPR, ITEM_NO, QTY, PRICE, COMPANY, FLAG)
VALUES ('SO260001', '0001', 1, '1', 'P001', 12, 300, 'DEMO', 0);
INSERT INTO DEMO_ORDCHG_DTL (DOC_NO, REC_ID, CHG_NUM, CHG_OPR, ITEM_NO, QTY, PRICE, COMPANY, FLAG)
VALUES ('SO260001', '0002', 0, NULL, 'P002', 2, 860, 'DEMO', 0);
INSERT INTO DEMO_ORDCHG_DTL (DOC_NO, REC_ID, CHG_NUM, CHG_OPR, ITEM_NO, QTY, PRICE, COMPANY, FLAG)
VALUES ('SO260001', '0003', 1, '2', 'P003', 5, 19.99, 'DEMO', 0);
INSERT INTO DEMO_ORDCHG_LOG (DOC_NO, REC_ID, CHG_NUM, CHG_OPR, ITEM_NO, QTY, PRICE, COMPANY, FLAG)
VALUES ('SO260001', '0001', 0, NULL, 'P001', 10, 320, 'DEMO', 0);

-- ---------------------------------------------------------------------------
-- The sales order as a price form: the header's tax type ("1" tax included)
-- and sums, the lines' local amounts; a mark column and an order column on
-- the lines (rows are dragged into a new order, which ORD_NO keeps).
-- ---------------------------------------------------------------------------
ALTER TABLE DEMO_ORDER_M ADD TAX_TYPE CHAR(1) DEFAULT '1', ADD SUM_QTY NUMERIC(18,2), ADD SUM_OMONEY NUMERIC(18,2),
  ADD SUM_OTAX NUMERIC(18,2), ADD SUM_CMONEY NUMERIC(18,2), ADD SUM_CTAX NUMERIC(18,2), ADD SUM_MONEY NUMERIC(18,2);
ALTER TABLE DEMO_ORDER_D ADD CMONEY NUMERIC(18,2), ADD CTAX NUMERIC(18,2), ADD SEL CHAR(1) DEFAULT 'N',
  ADD ORD_NO NUMERIC(18,6);
UPDATE DEMO_ORDER_M SET TAX_TYPE = '1', PRT_NUM = 0 WHERE TAX_TYPE IS NULL OR PRT_NUM IS NULL;
UPDATE DEMO_ORDER_D D SET SEL = 'N', ORD_NO = CAST(D.REC_ID AS INTEGER) * 10,
  CMONEY = (SELECT CAST(D.UNTAXED * M.EX_RATE AS NUMERIC(18,2)) FROM DEMO_ORDER_M M WHERE M.DOC_NO = D.DOC_NO),
  CTAX = (SELECT CAST(D.TAX * M.EX_RATE AS NUMERIC(18,2)) FROM DEMO_ORDER_M M WHERE M.DOC_NO = D.DOC_NO);
UPDATE DEMO_ORDER_M M SET
  SUM_QTY = (SELECT SUM(D.QTY) FROM DEMO_ORDER_D D WHERE D.DOC_NO = M.DOC_NO),
  SUM_OMONEY = (SELECT SUM(D.UNTAXED) FROM DEMO_ORDER_D D WHERE D.DOC_NO = M.DOC_NO),
  SUM_OTAX = (SELECT SUM(D.TAX) FROM DEMO_ORDER_D D WHERE D.DOC_NO = M.DOC_NO),
  SUM_CMONEY = (SELECT SUM(D.CMONEY) FROM DEMO_ORDER_D D WHERE D.DOC_NO = M.DOC_NO),
  SUM_CTAX = (SELECT SUM(D.CTAX) FROM DEMO_ORDER_D D WHERE D.DOC_NO = M.DOC_NO),
  SUM_MONEY = (SELECT SUM(D.AMOUNT) FROM DEMO_ORDER_D D WHERE D.DOC_NO = M.DOC_NO);

-- ---------------------------------------------------------------------------
-- Two audit levels on the sales order. Level 1 (plain, in the header's
-- CHECKED columns) runs p_demo_check_level1, which refuses an order without
-- lines; level 2 (multi-level, one CMSCK row per order) runs
-- p_demo_check_level2, which notes every run in DEMO_CHECK_NOTE and refuses
-- an order without lines too, so a refused run leaves no note behind. Both
-- say "succ" when they pass: a check step that does not fails. The
-- default procedure of flows without their own does nothing but succeed.
-- ---------------------------------------------------------------------------
CREATE TABLE DEMO_CHECK_NOTE (
  DOC_NO  VARCHAR(20),
  NOTE    VARCHAR(10)
);
INSERT INTO P_OBJECT (OBJ_NAME, DATA, FLAG) VALUES ('prc_program_checked',
'create procedure prc_program_checked (@bill_type varchar(10), @bill_no varchar(20), @checked char(1),
  @return_succ varchar(10) output) as
set @return_succ = ''succ''', '1');
INSERT INTO P_OBJECT (OBJ_NAME, DATA, FLAG) VALUES ('p_demo_check_level1',
'create procedure p_demo_check_level1 (@doc_no varchar(20), @checked char(1), @return_succ varchar(10) output,
  @return_data varchar(100) output) as
declare @n int
select @n = count(*) from demo_order_d where doc_no = @doc_no
if @checked = ''Y'' and @n = 0
begin
  set @return_data = ''单据没有明细,不能审核!''
  return
end
set @return_succ = ''succ''', '1');
INSERT INTO P_OBJECT (OBJ_NAME, DATA, FLAG) VALUES ('p_demo_check_level2',
'create procedure p_demo_check_level2 (@doc_no varchar(20), @checked char(1), @return_succ varchar(10) output) as
declare @n int
insert into demo_check_note (doc_no, note) values (@doc_no, @checked)
select @n = count(*) from demo_order_d where doc_no = @doc_no
if @n = 0
  raiserror(''单据没有明细,不能复核!'', 16, 1)
set @return_succ = ''succ''', '1');

-- ---------------------------------------------------------------------------
-- The order batch (program 206): an order on hold refuses the batch run;
-- every phase of a run leaves its row in DEMO_BATCH_LOG ("init", one "row"
-- per order done, "free").
-- ---------------------------------------------------------------------------
CREATE TABLE DEMO_ORDER_HOLD (
  DOC_NO  D_BILL_NO NOT NULL,
  REASON  VARCHAR(100),
  CONSTRAINT PK_DEMO_ORDER_HOLD PRIMARY KEY (DOC_NO)
);
CREATE TABLE DEMO_BATCH_LOG (
  KIND     VARCHAR(10),
  DOC_NO   VARCHAR(20),
  ROW_NO   INTEGER,
  LOG_TIME TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);
INSERT INTO DEMO_ORDER_HOLD (DOC_NO, REASON) VALUES ('SO260002', '客户信用冻结');
-- The orders as the batch lists them: a tick column and a result column.
CREATE VIEW V_DEMO_ORDER_BATCH (SEL, DOC_NO, DOC_DATE, CUST_NO, CUST_NM, REMARK, RETURN_DATA) AS
SELECT CAST('N' AS CHAR(1)), DOC_NO, DOC_DATE, CUST_NO, CUST_NM, REMARK, CAST('' AS VARCHAR(200))
FROM DEMO_ORDER_M;
INSERT INTO P_OBJECT (OBJ_NAME, DATA, FLAG) VALUES ('p_demo_order_batch',
'create procedure p_demo_order_batch (@doc_no varchar(20), @recno int, @return_data varchar(200) output) as
declare @n int
select @n = count(*) from demo_order_hold where doc_no = @doc_no
if @n > 0
  raiserror(''订单已冻结,不能批处理!'', 16, 1)
insert into demo_batch_log (kind, doc_no, row_no) values (''row'', @doc_no, @recno)
set @return_data = ''已处理''', '1');

-- The sales order's totalling extension: writes the order's total into its
-- memo tip; an order without lines is reported as a failure and left alone.
-- ---------------------------------------------------------------------------
INSERT INTO P_OBJECT (OBJ_NAME, DATA, FLAG) VALUES ('p_demo_sum_order',
'create procedure p_demo_sum_order (@doc_no varchar(20), @return_data varchar(200) output, @return_succ varchar(10) output) as
declare @n int, @total numeric(18,2)
select @n = count(*) from demo_order_d where doc_no = @doc_no
if @n = 0
begin
  set @return_succ = ''fail''
  set @return_data = ''订单'' + @doc_no + ''没有明细''
end
else
begin
  select @total = sum(amount) from demo_order_d where doc_no = @doc_no
  update demo_order_m set memo_tip = ''合计'' + cast(@total as varchar(20)) where doc_no = @doc_no
  set @return_succ = ''succ''
  set @return_data = ''订单'' + @doc_no + ''合计'' + cast(@total as varchar(20))
end', '1');

-- ---------------------------------------------------------------------------
-- Sizes. Two size series in five size systems (CMSNU): A shoes (system 2 is
-- the code itself, system 5 has no text for 35, 36.5 and 39), B garments.
-- An order line of series A is broken down by size in DEMO_ORDER_SZ (one row
-- per size, the line's quantity their total); the order keeps its size
-- system (2 unless given) and the total of its lines' quantities (filled
-- through the order's floating grid editor). Sales orders are entered by
-- size; p_demo_size_data proposes a pack for the line's series.
-- ---------------------------------------------------------------------------
INSERT INTO CMSNU (NU001, NU002, NU003, NU004, NU005, NU006, NU007) VALUES ('A', 1, '225', '35', '3', '2.5', NULL);
INSERT INTO CMSNU (NU001, NU002, NU003, NU004, NU005, NU006, NU007) VALUES ('A', 2, '230', '36', '4', '3', '23');
INSERT INTO CMSNU (NU001, NU002, NU003, NU004, NU005, NU006, NU007) VALUES ('A', 3, '235', '36.5', '4.5', '3.5', NULL);
INSERT INTO CMSNU (NU001, NU002, NU003, NU004, NU005, NU006, NU007) VALUES ('A', 4, '240', '37', '5', '4', '24');
INSERT INTO CMSNU (NU001, NU002, NU003, NU004, NU005, NU006, NU007) VALUES ('A', 5, '245', '38', '6', '5', '24.5');
INSERT INTO CMSNU (NU001, NU002, NU003, NU004, NU005, NU006, NU007) VALUES ('A', 6, '250', '39', '7', '6', NULL);
INSERT INTO CMSNU (NU001, NU002, NU003, NU004, NU005, NU006, NU007) VALUES ('A', 7, '255', '40', '8', '7', '25');
INSERT INTO CMSNU (NU001, NU002, NU003, NU004, NU005, NU006, NU007) VALUES ('A', 8, '260', '41', '9', '8', '26');
INSERT INTO CMSNU (NU001, NU002, NU003, NU004, NU005, NU006, NU007) VALUES ('B', 1, '155/76A', '44', 'XS', '6', '5');
INSERT INTO CMSNU (NU001, NU002, NU003, NU004, NU005, NU006, NU007) VALUES ('B', 2, '160/80A', '46', 'S', '8', '7');
INSERT INTO CMSNU (NU001, NU002, NU003, NU004, NU005, NU006, NU007) VALUES ('B', 3, '165/84A', '48', 'M', '10', '9');
INSERT INTO CMSNU (NU001, NU002, NU003, NU004, NU005, NU006, NU007) VALUES ('B', 4, '170/88A', '50', 'L', '12', '11');
INSERT INTO CMSNU (NU001, NU002, NU003, NU004, NU005, NU006, NU007) VALUES ('B', 5, '175/92A', '52', 'XL', '14', '13');
INSERT INTO CMSNU (NU001, NU002, NU003, NU004, NU005, NU006, NU007) VALUES ('B', 6, '180/96A', '54', 'XXL', '16', '15');

UPDATE CMSMQ SET IS_SIZE = 'Y' WHERE BILL_TYPE = 'SO01';

ALTER TABLE DEMO_ORDER_M ADD SIZE_TYPE CHAR(1) DEFAULT '2';
ALTER TABLE DEMO_ORDER_M ADD TOTAL_QTY NUMERIC(18,2);
ALTER TABLE DEMO_ORDER_D ADD SERIES_NO VARCHAR(10) DEFAULT 'A';

CREATE TABLE DEMO_ORDER_SZ (
  DOC_NO      D_BILL_NO NOT NULL,
  REC_ID      D_ROW_ID NOT NULL,
  SIZE_NO     VARCHAR(10) NOT NULL,
  BILL_TYPE   CHAR(4),
  QTY         NUMERIC(18,2),
  CREATOR     D_USER_NM,
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  CONSTRAINT PK_DEMO_ORDER_SZ PRIMARY KEY (DOC_NO, REC_ID, SIZE_NO),
  CONSTRAINT FK_DEMO_ORDER_SZ_D FOREIGN KEY (DOC_NO, REC_ID) REFERENCES DEMO_ORDER_D (DOC_NO, REC_ID) ON DELETE CASCADE
);

-- A size row carries its order's bill type.
SET TERM ^ ;
CREATE TRIGGER DEMO_ORDER_SZ_BI FOR DEMO_ORDER_SZ BEFORE INSERT AS
BEGIN
  IF (NEW.BILL_TYPE IS NULL) THEN
    SELECT BILL_TYPE FROM DEMO_ORDER_M WHERE DOC_NO = NEW.DOC_NO INTO NEW.BILL_TYPE;
END^
SET TERM ; ^

-- A clerk whose field group hides the currency and rate does not write them;
-- his new orders are in the company's currency at rate 1.
SET TERM ^ ;
CREATE TRIGGER DEMO_ORDER_M_BI FOR DEMO_ORDER_M BEFORE INSERT AS
BEGIN
  IF (NEW.CUR_NO IS NULL) THEN
  BEGIN
    SELECT FIRST 1 CUR_NO FROM CMSMA INTO NEW.CUR_NO;
    IF (NEW.EX_RATE IS NULL) THEN
      NEW.EX_RATE = 1;
  END
END^
SET TERM ; ^

UPDATE DEMO_ORDER_M SET SIZE_TYPE = '2';
UPDATE DEMO_ORDER_D SET SERIES_NO = 'A';
INSERT INTO DEMO_ORDER_SZ (DOC_NO, REC_ID, SIZE_NO, QTY) VALUES ('SO260001', '0001', '36', 2.00);
INSERT INTO DEMO_ORDER_SZ (DOC_NO, REC_ID, SIZE_NO, QTY) VALUES ('SO260001', '0001', '36.5', 3.00);
INSERT INTO DEMO_ORDER_SZ (DOC_NO, REC_ID, SIZE_NO, QTY) VALUES ('SO260001', '0001', '37', 3.00);
INSERT INTO DEMO_ORDER_SZ (DOC_NO, REC_ID, SIZE_NO, QTY) VALUES ('SO260001', '0001', '38', 2.00);

INSERT INTO P_OBJECT (OBJ_NAME, DATA, FLAG) VALUES ('p_demo_size_data',
'create procedure p_demo_size_data (@series_no varchar(10)) as
select nu004 as size_no, case when nu002 in (1, 8) then 1 else 2 end as qty
from cmsnu where nu001 = @series_no order by nu002', '1');

-- ---------------------------------------------------------------------------
-- The sales lines with their order's customer, date and payment kind: the
-- rows the sales statistics (program 207) summarise.
-- ---------------------------------------------------------------------------
CREATE VIEW V_DEMO_SALES_LINES (DOC_NO, REC_ID, DOC_DATE, CUST_NO, CUST_NM, ITEM_NO, ITEM_NM, PAY_KIND, QTY, AMOUNT)
AS SELECT D.DOC_NO, D.REC_ID, M.DOC_DATE, M.CUST_NO, M.CUST_NM, D.ITEM_NO, D.ITEM_NM, M.PAY_KIND, D.QTY, D.AMOUNT
FROM DEMO_ORDER_D D JOIN DEMO_ORDER_M M ON M.DOC_NO = D.DOC_NO;

-- ---------------------------------------------------------------------------
-- Parameter tables of the ERP forms: payment terms, and the quality
-- parameters with the view the inspection forms and program variables read.
-- A one-row table carries a fixed key so that its row can be updated by key.
-- ---------------------------------------------------------------------------
CREATE TABLE CMSNA (
  NA001       CHAR(1) NOT NULL,           -- 1 purchase / subcontract, 2 sales
  NA002       VARCHAR(10) NOT NULL,       -- code
  NA003       VARCHAR(60),                -- name
  NA004       CHAR(1),                    -- receipt date: 1 add days, 2 add months
  NA005       INTEGER,
  NA006       INTEGER,
  NA007       INTEGER,
  NA008       CHAR(1),                    -- cash date: 1 add days, 2 add months
  NA009       INTEGER,
  NA010       INTEGER,
  NA011       INTEGER,
  NA012       CHAR(1),                    -- discount taken
  NA013       CHAR(1),                    -- 1 early payment, 2 shorter bill term
  NA014       INTEGER,
  NA015       INTEGER,
  NA016       NUMERIC(9,4),               -- discount rate
  NA017       VARCHAR(255),
  NA018       CHAR(1),                    -- receipt date counted from: 1 closing, 2 next month
  NA019       CHAR(1),                    -- cash date counted from: 1 payment, 2 next month
  NA020       CHAR(1),                    -- by instalments
  NA021       CHAR(1),                    -- entered by hand
  COMPANY     CHAR(10),
  CREATOR     CHAR(10),
  USR_GROUP   CHAR(10),
  CREATE_DATE TIMESTAMP,
  MODIFIER    CHAR(10),
  MODI_DATE   TIMESTAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_CMSNA PRIMARY KEY (NA001, NA002)
);

INSERT INTO CMSNA (NA001, NA002, NA003, NA004, NA005, NA006, NA007, NA008, NA009, NA010, NA011,
                   NA012, NA013, NA014, NA015, NA016, NA017, NA018, NA019, NA020, NA021)
VALUES ('2', 'S30', '月结30天', '1', 30, 0, 0, '1', 30, 0, 0, 'N', '1', 0, 0, 0, '', '1', '1', 'N', 'N');
INSERT INTO CMSNA (NA001, NA002, NA003, NA004, NA005, NA006, NA007, NA008, NA009, NA010, NA011,
                   NA012, NA013, NA014, NA015, NA016, NA017, NA018, NA019, NA020, NA021)
VALUES ('2', 'S60', '次月结60天', '2', 0, 2, 10, '2', 0, 2, 25, 'Y', '1', 10, 0, 0.02, '提前付款折扣2%', '2', '2', 'N', 'N');
INSERT INTO CMSNA (NA001, NA002, NA003, NA004, NA005, NA006, NA007, NA008, NA009, NA010, NA011,
                   NA012, NA013, NA014, NA015, NA016, NA017, NA018, NA019, NA020, NA021)
VALUES ('1', 'P30', '采购月结30天', '1', 30, 0, 0, '1', 45, 0, 0, 'N', '1', 0, 0, 0, '', '1', '1', 'N', 'N');

CREATE TABLE QMSMA (
  QMS_ID      SMALLINT DEFAULT 1 NOT NULL,
  MA001       INTEGER,                    -- switching rules: batches / rejected batches
  MA002       INTEGER,
  MA003       INTEGER,
  MA004       INTEGER,
  MA005       INTEGER,
  MA006       INTEGER,
  MA007       INTEGER,
  MA008       INTEGER,
  MA009       INTEGER,
  MA010       INTEGER,
  MA011       CHAR(1),                    -- switching rules in use
  MA012       CHAR(1),                    -- judging: 1 from the items, 2 by hand
  MA013       CHAR(1),                    -- receipt inspection
  MA014       CHAR(1),                    -- transfer inspection
  MA015       CHAR(1),                    -- delivery inspection
  MA016       CHAR(1),                    -- subcontract receipt inspection
  MA017       CHAR(1),
  MA018       CHAR(1),                    -- inspection kinds
  MA019       CHAR(1),
  MA020       CHAR(1),
  MA021       CHAR(1),
  MA022       INTEGER,                    -- reject rate over the last n batches
  COMPANY     CHAR(10),
  CREATOR     CHAR(10),
  USR_GROUP   CHAR(10),
  CREATE_DATE TIMESTAMP,
  MODIFIER    CHAR(10),
  MODI_DATE   TIMESTAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_QMSMA PRIMARY KEY (QMS_ID),
  CONSTRAINT CK_QMSMA_ONE_ROW CHECK (QMS_ID = 1)
);

INSERT INTO QMSMA (QMS_ID, MA001, MA002, MA003, MA004, MA005, MA006, MA007, MA008, MA009, MA010,
                   MA011, MA012, MA013, MA014, MA015, MA016, MA017, MA018, MA019, MA020, MA021, MA022)
VALUES (1, 10, 0, 5, 2, 5, 1, 5, 0, 10, 5, 'Y', '1', 'Y', 'Y', 'N', 'N', 'N', '1', '1', '2', '1', 5);

-- The inspection forms read the *_QMS_ENABLE switches; every column becomes
-- a program variable "#" + its name.
CREATE VIEW V_QMSMA (MA001, MA002, MA003, MA004, MA005, MA006, MA007, MA008, MA009, MA010,
                     MA011, MA012, MA013, MA014, MA015, MA016, MA017, MA018, MA019, MA020, MA021, MA022,
                     PUR_QMS_ENABLE, SFC_QMS_ENABLE, COP_QMS_ENABLE, MOC_QMS_ENABLE,
                     JUD_TYPE, PUR_TST_TYPE, MOC_TST_TYPE, SFC_TST_TYPE, COP_TST_TYPE)
AS SELECT MA001, MA002, MA003, MA004, MA005, MA006, MA007, MA008, MA009, MA010,
          MA011, MA012, MA013, MA014, MA015, MA016, MA017, MA018, MA019, MA020, MA021, MA022,
          MA013, MA014, MA015, MA016,
          MA012, MA018, MA019, MA020, MA021
FROM QMSMA;

-- ---------------------------------------------------------------------------
-- Credit and scheduling parameters: one row each under a fixed key, so that
-- the row can be updated by key.
-- ---------------------------------------------------------------------------
CREATE TABLE COPMH (
  MH_ID       SMALLINT DEFAULT 1 NOT NULL,
  MH001       CHAR(1),                    -- credit check on order confirm: 1 none, 2 warn, 3 refuse
  MH002       CHAR(1),                    -- the same on delivery confirm
  MH004       NUMERIC(9,4),               -- rates of the credit check
  MH005       NUMERIC(9,4),
  MH006       NUMERIC(9,4),
  MH007       NUMERIC(9,4),
  COMPANY     CHAR(10),
  CREATOR     CHAR(10),
  USR_GROUP   CHAR(10),
  CREATE_DATE TIMESTAMP,
  MODIFIER    CHAR(10),
  MODI_DATE   TIMESTAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_COPMH PRIMARY KEY (MH_ID),
  CONSTRAINT CK_COPMH_ONE_ROW CHECK (MH_ID = 1)
);

INSERT INTO COPMH (MH_ID, MH001, MH002, MH004, MH005, MH006, MH007, COMPANY, FLAG)
VALUES (1, '2', '3', 1, 1, 1, 0.5, 'DEMO', 0);

CREATE TABLE MPSMA (
  MPS_ID      SMALLINT DEFAULT 1 NOT NULL,
  MA002       CHAR(1),                    -- demand: 1 net, 2 gross
  MA003       CHAR(1),                    -- count the available stock
  MA004       CHAR(1),                    -- priority: 1 due date, 2 production days, 3 latest start
  MA005       INTEGER,                    -- days of delay that make an order urgent
  MA006       CHAR(1),                    -- periods: 1 one month ... 6 all
  MA007       CHAR(1),
  MA008       CHAR(1),                    -- release: 1 one week ... 6 all
  COMPANY     CHAR(10),
  CREATOR     CHAR(10),
  USR_GROUP   CHAR(10),
  CREATE_DATE TIMESTAMP,
  MODIFIER    CHAR(10),
  MODI_DATE   TIMESTAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_MPSMA PRIMARY KEY (MPS_ID),
  CONSTRAINT CK_MPSMA_ONE_ROW CHECK (MPS_ID = 1)
);

INSERT INTO MPSMA (MPS_ID, MA002, MA003, MA004, MA005, MA006, MA007, MA008, COMPANY, FLAG)
VALUES (1, '1', 'Y', '1', 3, '3', '2', '2', 'DEMO', 0);

-- Program parameters of the ERP group's programs, and the system's note that
-- new payment terms take as their remark.
INSERT INTO CMSAC (AC001, AC002, AC003, AC004, COMPANY, FLAG) VALUES ('0', 'cmsna_note', '1', '按合同约定付款', 'DEMO', 0);
INSERT INTO CMSAC (AC001, AC002, AC003, AC004, COMPANY, FLAG) VALUES ('03', 'credit_days', '1', '30', 'DEMO', 0);

-- ---------------------------------------------------------------------------
-- ERP 330 to 334: sales delivery, purchase receipt, material issue, transfer
-- and purchase inspection, each a header and its lines. The inspection
-- steps are audit flows of their own, switched by V_QMSMA; the transfer's
-- prices show by the group's variable money_from, the issue's pre-issue
-- flows by moc_pre_out.
-- ---------------------------------------------------------------------------
CREATE TABLE COPTG (
  TG001       CHAR(4) NOT NULL,
  TG002       CHAR(11) NOT NULL,
  TG003       DATE,
  TG004       CHAR(10),
  TG020       VARCHAR(255),
  CHECKED     CHAR(1),
  CHECK_USER  VARCHAR(20),
  CHECK_DATE  TIMESTAMP,
  CHECK_MEMO  VARCHAR(100),
  COMPANY     CHAR(10),
  CREATOR     CHAR(10),
  USR_GROUP   CHAR(10),
  CREATE_DATE TIMESTAMP,
  MODIFIER    CHAR(10),
  MODI_DATE   TIMESTAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_COPTG PRIMARY KEY (TG001, TG002)
);
CREATE TABLE COPTH (
  TH001       CHAR(4) NOT NULL,
  TH002       CHAR(11) NOT NULL,
  TH003       CHAR(4) NOT NULL,
  TH004       CHAR(20),
  TH005       VARCHAR(60),
  TH008       NUMERIC(15,3),
  TH012       NUMERIC(15,4),
  TH013       NUMERIC(15,2),
  COMPANY     CHAR(10),
  CREATOR     CHAR(10),
  USR_GROUP   CHAR(10),
  CREATE_DATE TIMESTAMP,
  MODIFIER    CHAR(10),
  MODI_DATE   TIMESTAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_COPTH PRIMARY KEY (TH001, TH002, TH003)
);
CREATE TABLE PURTG (
  TG001       CHAR(4) NOT NULL,
  TG002       CHAR(11) NOT NULL,
  TG003       DATE,
  TG005       CHAR(10),
  TG020       VARCHAR(255),
  CHECKED     CHAR(1),
  CHECK_USER  VARCHAR(20),
  CHECK_DATE  TIMESTAMP,
  CHECK_MEMO  VARCHAR(100),
  COMPANY     CHAR(10),
  CREATOR     CHAR(10),
  USR_GROUP   CHAR(10),
  CREATE_DATE TIMESTAMP,
  MODIFIER    CHAR(10),
  MODI_DATE   TIMESTAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_PURTG PRIMARY KEY (TG001, TG002)
);
CREATE TABLE PURTH (
  TH001       CHAR(4) NOT NULL,
  TH002       CHAR(11) NOT NULL,
  TH003       CHAR(4) NOT NULL,
  TH004       CHAR(20),
  TH005       VARCHAR(60),
  TH007       NUMERIC(15,3),
  TH018       NUMERIC(15,4),
  TH019       NUMERIC(15,2),
  COMPANY     CHAR(10),
  CREATOR     CHAR(10),
  USR_GROUP   CHAR(10),
  CREATE_DATE TIMESTAMP,
  MODIFIER    CHAR(10),
  MODI_DATE   TIMESTAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_PURTH PRIMARY KEY (TH001, TH002, TH003)
);
CREATE TABLE MOCTC (
  TC001       CHAR(4) NOT NULL,
  TC002       CHAR(11) NOT NULL,
  TC003       DATE,
  TC005       CHAR(10),
  TC020       VARCHAR(255),
  CHECKED     CHAR(1),
  CHECK_USER  VARCHAR(20),
  CHECK_DATE  TIMESTAMP,
  CHECK_MEMO  VARCHAR(100),
  C3503       CHAR(1),
  C3504       CHAR(1),
  C3511       CHAR(1),
  C3515       CHAR(1),
  C3518       CHAR(1),
  C3523       CHAR(1),
  COMPANY     CHAR(10),
  CREATOR     CHAR(10),
  USR_GROUP   CHAR(10),
  CREATE_DATE TIMESTAMP,
  MODIFIER    CHAR(10),
  MODI_DATE   TIMESTAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_MOCTC PRIMARY KEY (TC001, TC002)
);
CREATE TABLE MOCTE (
  TE001       CHAR(4) NOT NULL,
  TE002       CHAR(11) NOT NULL,
  TE003       CHAR(4) NOT NULL,
  TE004       CHAR(20),
  TE005       NUMERIC(15,3),
  TE006       CHAR(4),
  COMPANY     CHAR(10),
  CREATOR     CHAR(10),
  USR_GROUP   CHAR(10),
  CREATE_DATE TIMESTAMP,
  MODIFIER    CHAR(10),
  MODI_DATE   TIMESTAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_MOCTE PRIMARY KEY (TE001, TE002, TE003)
);
CREATE TABLE SFCTB (
  TB001       CHAR(4) NOT NULL,
  TB002       CHAR(11) NOT NULL,
  TB003       DATE,
  TB005       CHAR(10),
  TB007       CHAR(10),
  TB020       VARCHAR(255),
  CHECKED     CHAR(1),
  CHECK_USER  VARCHAR(20),
  CHECK_DATE  TIMESTAMP,
  CHECK_MEMO  VARCHAR(100),
  C3817       CHAR(1),
  C3818       CHAR(1),
  C3819       CHAR(1),
  COMPANY     CHAR(10),
  CREATOR     CHAR(10),
  USR_GROUP   CHAR(10),
  CREATE_DATE TIMESTAMP,
  MODIFIER    CHAR(10),
  MODI_DATE   TIMESTAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_SFCTB PRIMARY KEY (TB001, TB002)
);
CREATE TABLE SFCTC (
  TC001       CHAR(4) NOT NULL,
  TC002       CHAR(11) NOT NULL,
  TC003       CHAR(4) NOT NULL,
  TC004       CHAR(20),
  TC039       CHAR(1),
  TC014       NUMERIC(15,3),
  TC015       NUMERIC(15,3),
  TC025       NUMERIC(15,3),
  TC037       NUMERIC(15,3),
  TC040       CHAR(1),
  TC041       CHAR(10),
  TC042       VARCHAR(30),
  TC043       NUMERIC(15,4),
  TC044       NUMERIC(15,2),
  TC045       NUMERIC(9,2),
  TC046       CHAR(1),
  COMPANY     CHAR(10),
  CREATOR     CHAR(10),
  USR_GROUP   CHAR(10),
  CREATE_DATE TIMESTAMP,
  MODIFIER    CHAR(10),
  MODI_DATE   TIMESTAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_SFCTC PRIMARY KEY (TC001, TC002, TC003)
);
CREATE TABLE QMSTA (
  TA001       CHAR(4) NOT NULL,
  TA002       CHAR(11) NOT NULL,
  TA003       DATE,
  TA004       CHAR(20),
  TA030       NUMERIC(15,3),
  TA038       NUMERIC(15,3),
  TA008       NUMERIC(15,3),
  TA007       NUMERIC(15,3),
  TA032       NUMERIC(15,3),
  TA043       NUMERIC(9,2),
  TA011       CHAR(1),
  TA024       CHAR(10),
  TA025       CHAR(4),
  TA026       NUMERIC(9,2),
  TA028       CHAR(10),
  TA029       VARCHAR(60),
  CHECKED     CHAR(1),
  CHECK_USER  VARCHAR(20),
  CHECK_DATE  TIMESTAMP,
  CHECK_MEMO  VARCHAR(100),
  COMPANY     CHAR(10),
  CREATOR     CHAR(10),
  USR_GROUP   CHAR(10),
  CREATE_DATE TIMESTAMP,
  MODIFIER    CHAR(10),
  MODI_DATE   TIMESTAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_QMSTA PRIMARY KEY (TA001, TA002)
);
CREATE TABLE QMSTB (
  TB001       CHAR(4) NOT NULL,
  TB002       CHAR(11) NOT NULL,
  TB003       CHAR(4) NOT NULL,
  TB004       VARCHAR(40),
  TB007       NUMERIC(15,3),
  TB008       NUMERIC(15,3),
  TB009       NUMERIC(15,3),
  TB010       CHAR(1),
  COMPANY     CHAR(10),
  CREATOR     CHAR(10),
  USR_GROUP   CHAR(10),
  CREATE_DATE TIMESTAMP,
  MODIFIER    CHAR(10),
  MODI_DATE   TIMESTAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_QMSTB PRIMARY KEY (TB001, TB002, TB003)
);
INSERT INTO COPTG (TG001, TG002, TG003, TG004, TG020, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('2301','23010001','2026-03-02','C001','首批出货', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO COPTG (TG001, TG002, TG003, TG004, TG020, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('2301','23010002','2026-03-05','C002','', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO COPTH (TH001, TH002, TH003, TH004, TH005, TH008, TH012, TH013, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('2301','23010001','0001','P001','钢笔',10,32,320, 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO COPTH (TH001, TH002, TH003, TH004, TH005, TH008, TH012, TH013, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('2301','23010001','0002','P002','笔记本',20,8.5,170, 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO COPTH (TH001, TH002, TH003, TH004, TH005, TH008, TH012, TH013, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('2301','23010002','0001','P001','钢笔',5,32,160, 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO PURTG (TG001, TG002, TG003, TG005, TG020, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('3401','34010001','2026-03-01','S001','', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO PURTG (TG001, TG002, TG003, TG005, TG020, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('3401','34010002','2026-03-04','S002','补货', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO PURTH (TH001, TH002, TH003, TH004, TH005, TH007, TH018, TH019, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('3401','34010001','0001','P001','钢笔',100,18,1800, 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO PURTH (TH001, TH002, TH003, TH004, TH005, TH007, TH018, TH019, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('3401','34010002','0001','P002','笔记本',200,4.2,840, 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO MOCTC (TC001, TC002, TC003, TC005, TC020, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('5401','54010001','2026-03-03','W01','', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO MOCTC (TC001, TC002, TC003, TC005, TC020, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('5401','54010002','2026-03-06','W02','急件', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO MOCTE (TE001, TE002, TE003, TE004, TE005, TE006, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('5401','54010001','0001','M001',50,'PCS', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO MOCTE (TE001, TE002, TE003, TE004, TE005, TE006, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('5401','54010001','0002','M002',12.5,'KG', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO MOCTE (TE001, TE002, TE003, TE004, TE005, TE006, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('5401','54010002','0001','M001',30,'PCS', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO SFCTB (TB001, TB002, TB003, TB005, TB007, TB020, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('D101','D1010001','2026-03-03','W01','W02','', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO SFCTB (TB001, TB002, TB003, TB005, TB007, TB020, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('D101','D1010002','2026-03-07','W02','W03','', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO SFCTC (TC001, TC002, TC003, TC004, TC039, TC014, TC015, TC025, TC037, TC040, TC041, TC042, TC043, TC044, TC045, TC046, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('D101','D1010001','0001','P001','1',100,2,98,98,'Y','E01','张三',0.5,49,100,'N', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO SFCTC (TC001, TC002, TC003, TC004, TC039, TC014, TC015, TC025, TC037, TC040, TC041, TC042, TC043, TC044, TC045, TC046, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('D101','D1010001','0002','P002','3',40,0,0,40,'N','','',0,0,100,'N', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO SFCTC (TC001, TC002, TC003, TC004, TC039, TC014, TC015, TC025, TC037, TC040, TC041, TC042, TC043, TC044, TC045, TC046, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('D101','D1010002','0001','P001','1',60,0,60,60,'N','','',0,0,100,'N', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO QMSTA (TA001, TA002, TA003, TA004, TA030, TA038, TA008, TA007, TA032, TA043, TA011, TA024, TA025, TA026, TA028, TA029, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('Q101','Q1010001','2026-03-02','P001',100,7,3,3,94,42.86,'3','S-1','II',0.65,'','', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO QMSTA (TA001, TA002, TA003, TA004, TA030, TA038, TA008, TA007, TA032, TA043, TA011, TA024, TA025, TA026, TA028, TA029, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('Q101','Q1010002','2026-03-05','P002',200,20,0,0,200,0,'2','S-1','II',1.0,'','', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO QMSTB (TB001, TB002, TB003, TB004, TB007, TB008, TB009, TB010, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('Q101','Q1010001','0001','外观',7,1,3,'N', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO QMSTB (TB001, TB002, TB003, TB004, TB007, TB008, TB009, TB010, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('Q101','Q1010001','0002','尺寸',7,1,0,'Y', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO QMSTB (TB001, TB002, TB003, TB004, TB007, TB008, TB009, TB010, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('Q101','Q1010002','0001','外观',20,1,0,'Y', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
-- The group's own variables: the transfer prices come from the work
-- rates ("2"), the issue's pre-issue flows are in use.
INSERT INTO CMSAC (AC001, AC002, AC003, AC004, COMPANY, FLAG) VALUES ('03', 'money_from', '1', '2', 'DEMO', 0);
INSERT INTO CMSAC (AC001, AC002, AC003, AC004, COMPANY, FLAG) VALUES ('03', 'moc_pre_out', '1', 'Y', 'DEMO', 0);

-- ---------------------------------------------------------------------------
-- The size rows of the sales orders with their line's item and series, their
-- order's customer and size system, and the size's place in its series: the
-- rows the size statistics (program 210) summarise. The administrator's
-- order SO260002 has its one pair in size 38.
-- ---------------------------------------------------------------------------
INSERT INTO DEMO_ORDER_SZ (DOC_NO, REC_ID, SIZE_NO, QTY) VALUES ('SO260002', '0001', '38', 1.00);

CREATE VIEW V_DEMO_ORDER_SIZES (DOC_NO, REC_ID, SIZE_NO, SIZE_ORD, DOC_DATE, CUST_NO, CUST_NM, ITEM_NO, ITEM_NM,
                                SERIES_NO, SIZE_TYPE, QTY)
AS SELECT S.DOC_NO, S.REC_ID, S.SIZE_NO, N.NU002, M.DOC_DATE, M.CUST_NO, M.CUST_NM, D.ITEM_NO, D.ITEM_NM,
          D.SERIES_NO, M.SIZE_TYPE, S.QTY
FROM DEMO_ORDER_SZ S
JOIN DEMO_ORDER_D D ON D.DOC_NO = S.DOC_NO AND D.REC_ID = S.REC_ID
JOIN DEMO_ORDER_M M ON M.DOC_NO = S.DOC_NO
LEFT JOIN CMSNU N ON N.NU001 = D.SERIES_NO AND N.NU004 = S.SIZE_NO;

-- ---------------------------------------------------------------------------
-- Tables of the ERP programs 340-352. Purchase orders, manufacturing orders
-- and work orders keep their size runs (one row per size, code of series A
-- shown in the order's size system) in PURTT, MOCTS and MOCTF. A work order
-- names its BOM and version; V_BOMMQ gives the BOM's quantity per size (a
-- work order without a version is MR260002). The schedule's lines total
-- their quantity columns in TF031. The BOM keeps per-size quantities
-- (BOMME) and substitutes (BOMMF) under each line.
-- ---------------------------------------------------------------------------

CREATE TABLE PURTC (
  TC001       CHAR(4) NOT NULL,
  TC002       VARCHAR(20) NOT NULL,
  TC003       DATE,
  TC004       VARCHAR(20),
  SERIES_NO   CHAR(1),
  SIZE_TYPE   CHAR(1),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_PURTC PRIMARY KEY (TC001, TC002)
);

CREATE TABLE PURTD (
  TD001       CHAR(4) NOT NULL,
  TD002       VARCHAR(20) NOT NULL,
  TD003       CHAR(4) NOT NULL,
  TD004       VARCHAR(20),
  TD008       NUMERIC(18,4),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_PURTD PRIMARY KEY (TD001, TD002, TD003)
);

CREATE TABLE PURTT (
  TT001       CHAR(4) NOT NULL,
  TT002       VARCHAR(20) NOT NULL,
  TT003       CHAR(4) NOT NULL,
  TT004       VARCHAR(10),
  TT005       NUMERIC(18,4),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_PURTT PRIMARY KEY (TT001, TT002, TT003)
);

INSERT INTO PURTC (TC001, TC002, TC003, TC004, SERIES_NO, SIZE_TYPE) VALUES ('PO01', 'PO260001', '2026-03-02', 'S001', 'A', '3');
INSERT INTO PURTC (TC001, TC002, TC003, TC004, SERIES_NO, SIZE_TYPE) VALUES ('PO01', 'PO260002', '2026-03-05', 'S002', 'A', '3');

INSERT INTO PURTD (TD001, TD002, TD003, TD004, TD008) VALUES ('PO01', 'PO260001', '0001', 'P001', 500);
INSERT INTO PURTD (TD001, TD002, TD003, TD004, TD008) VALUES ('PO01', 'PO260001', '0002', 'P002', 250);
INSERT INTO PURTD (TD001, TD002, TD003, TD004, TD008) VALUES ('PO01', 'PO260002', '0001', 'P001', 120);

INSERT INTO PURTT (TT001, TT002, TT003, TT004, TT005) VALUES ('PO01', 'PO260001', '0001', '35', 40);
INSERT INTO PURTT (TT001, TT002, TT003, TT004, TT005) VALUES ('PO01', 'PO260001', '0002', '36', 460);
INSERT INTO PURTT (TT001, TT002, TT003, TT004, TT005) VALUES ('PO01', 'PO260001', '0003', '37', 250);
INSERT INTO PURTT (TT001, TT002, TT003, TT004, TT005) VALUES ('PO01', 'PO260002', '0001', '38', 120);

CREATE TABLE MOCTA (
  TA001       CHAR(4) NOT NULL,
  TA002       VARCHAR(20) NOT NULL,
  TA003       DATE,
  TA006       VARCHAR(20),
  TA015       NUMERIC(18,4),
  SERIES_NO   CHAR(1),
  SIZE_TYPE   CHAR(1),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_MOCTA PRIMARY KEY (TA001, TA002)
);

CREATE TABLE MOCTM (
  TE001       CHAR(4) NOT NULL,
  TE002       VARCHAR(20) NOT NULL,
  TE003       CHAR(4) NOT NULL,
  TE004       VARCHAR(20),
  TE005       NUMERIC(18,4),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_MOCTM PRIMARY KEY (TE001, TE002, TE003)
);

CREATE TABLE MOCTS (
  TS001       CHAR(4) NOT NULL,
  TS002       VARCHAR(20) NOT NULL,
  TS003       VARCHAR(10) NOT NULL,
  TS004       VARCHAR(20),
  TS005       NUMERIC(18,4),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_MOCTS PRIMARY KEY (TS001, TS002, TS003)
);

INSERT INTO MOCTA (TA001, TA002, TA003, TA006, TA015, SERIES_NO, SIZE_TYPE) VALUES ('MA01', 'MA260001', '2026-03-03', 'P001', 300, 'A', '3');

INSERT INTO MOCTM (TE001, TE002, TE003, TE004, TE005) VALUES ('MA01', 'MA260001', '0001', 'M001', 450);
INSERT INTO MOCTM (TE001, TE002, TE003, TE004, TE005) VALUES ('MA01', 'MA260001', '0002', 'M002', 600);

INSERT INTO MOCTS (TS001, TS002, TS003, TS004, TS005) VALUES ('MA01', 'MA260001', '35', 'BOX-01', 100);
INSERT INTO MOCTS (TS001, TS002, TS003, TS004, TS005) VALUES ('MA01', 'MA260001', '36', 'BOX-02', 150);
INSERT INTO MOCTS (TS001, TS002, TS003, TS004, TS005) VALUES ('MA01', 'MA260001', '37', NULL, 50);

CREATE TABLE MOCTR (
  TR001       CHAR(4) NOT NULL,
  TR002       VARCHAR(20) NOT NULL,
  TR003       DATE,
  TR004       VARCHAR(20),
  BOM_NO      VARCHAR(20),
  BOM_VER     INTEGER,
  SERIES_NO   CHAR(1),
  SIZE_TYPE   CHAR(1),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_MOCTR PRIMARY KEY (TR001, TR002)
);

CREATE TABLE MOCTB (
  TB001       CHAR(4) NOT NULL,
  TB002       VARCHAR(20) NOT NULL,
  TB003       CHAR(4) NOT NULL,
  TB004       VARCHAR(20),
  TB025       VARCHAR(10),
  TB005       NUMERIC(18,4),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_MOCTB PRIMARY KEY (TB001, TB002, TB003)
);

CREATE TABLE MOCTF (
  TF001       CHAR(4) NOT NULL,
  TF002       VARCHAR(20) NOT NULL,
  TF003       VARCHAR(10) NOT NULL,
  TF004       NUMERIC(18,4),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_MOCTF PRIMARY KEY (TF001, TF002, TF003)
);

INSERT INTO MOCTR (TR001, TR002, TR003, TR004, BOM_NO, BOM_VER, SERIES_NO, SIZE_TYPE) VALUES ('MR01', 'MR260001', '2026-03-04', 'P001', 'P001', 1, 'A', '3');
INSERT INTO MOCTR (TR001, TR002, TR003, TR004, BOM_NO, BOM_VER, SERIES_NO, SIZE_TYPE) VALUES ('MR01', 'MR260002', '2026-03-06', 'P002', 'P002', NULL, 'A', '3');

INSERT INTO MOCTB (TB001, TB002, TB003, TB004, TB025, TB005) VALUES ('MR01', 'MR260001', '0001', 'M001', '0001', 390);
INSERT INTO MOCTB (TB001, TB002, TB003, TB004, TB025, TB005) VALUES ('MR01', 'MR260001', '0002', 'M002', '0002', 700);
INSERT INTO MOCTB (TB001, TB002, TB003, TB004, TB025, TB005) VALUES ('MR01', 'MR260002', '0001', 'M001', '0001', 20);

INSERT INTO MOCTF (TF001, TF002, TF003, TF004) VALUES ('MR01', 'MR260001', '35', 100);
INSERT INTO MOCTF (TF001, TF002, TF003, TF004) VALUES ('MR01', 'MR260001', '36', 200);
INSERT INTO MOCTF (TF001, TF002, TF003, TF004) VALUES ('MR01', 'MR260001', '37', 50);
INSERT INTO MOCTF (TF001, TF002, TF003, TF004) VALUES ('MR01', 'MR260002', '35', 10);

CREATE TABLE MPSTE (
  TE001       VARCHAR(20) NOT NULL,
  TE002       DATE,
  TE003       VARCHAR(60),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_MPSTE PRIMARY KEY (TE001)
);

-- A schedule line: daily quantities TF004-TF030 and TF040-TF067, their total TF031.
CREATE TABLE MPSTF (
  TF001       VARCHAR(20) NOT NULL,
  TF002       CHAR(4) NOT NULL,
  TF003       VARCHAR(20),
  TF004       NUMERIC(18,4),
  TF005       NUMERIC(18,4),
  TF006       NUMERIC(18,4),
  TF007       NUMERIC(18,4),
  TF008       NUMERIC(18,4),
  TF009       NUMERIC(18,4),
  TF010       NUMERIC(18,4),
  TF011       NUMERIC(18,4),
  TF012       NUMERIC(18,4),
  TF013       NUMERIC(18,4),
  TF014       NUMERIC(18,4),
  TF015       NUMERIC(18,4),
  TF016       NUMERIC(18,4),
  TF017       NUMERIC(18,4),
  TF018       NUMERIC(18,4),
  TF019       NUMERIC(18,4),
  TF020       NUMERIC(18,4),
  TF021       NUMERIC(18,4),
  TF022       NUMERIC(18,4),
  TF023       NUMERIC(18,4),
  TF024       NUMERIC(18,4),
  TF025       NUMERIC(18,4),
  TF026       NUMERIC(18,4),
  TF027       NUMERIC(18,4),
  TF028       NUMERIC(18,4),
  TF029       NUMERIC(18,4),
  TF030       NUMERIC(18,4),
  TF031       NUMERIC(18,4),
  TF040       NUMERIC(18,4),
  TF041       NUMERIC(18,4),
  TF042       NUMERIC(18,4),
  TF043       NUMERIC(18,4),
  TF044       NUMERIC(18,4),
  TF045       NUMERIC(18,4),
  TF046       NUMERIC(18,4),
  TF047       NUMERIC(18,4),
  TF048       NUMERIC(18,4),
  TF049       NUMERIC(18,4),
  TF050       NUMERIC(18,4),
  TF051       NUMERIC(18,4),
  TF052       NUMERIC(18,4),
  TF053       NUMERIC(18,4),
  TF054       NUMERIC(18,4),
  TF055       NUMERIC(18,4),
  TF056       NUMERIC(18,4),
  TF057       NUMERIC(18,4),
  TF058       NUMERIC(18,4),
  TF059       NUMERIC(18,4),
  TF060       NUMERIC(18,4),
  TF061       NUMERIC(18,4),
  TF062       NUMERIC(18,4),
  TF063       NUMERIC(18,4),
  TF064       NUMERIC(18,4),
  TF065       NUMERIC(18,4),
  TF066       NUMERIC(18,4),
  TF067       NUMERIC(18,4),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_MPSTF PRIMARY KEY (TF001, TF002)
);

INSERT INTO MPSTE (TE001, TE002, TE003) VALUES ('PS260001', '2026-03-09', '三月第二周');

INSERT INTO MPSTF (TF001, TF002, TF003, TF004, TF005, TF006, TF031) VALUES ('PS260001', '0001', 'P001', 100, 120, 80, 300);
INSERT INTO MPSTF (TF001, TF002, TF003, TF004, TF005, TF006, TF031) VALUES ('PS260001', '0002', 'P002', 50, 0.5, NULL, 50.5);

CREATE TABLE BOMMC (
  MC001       VARCHAR(20) NOT NULL,
  MC009       INTEGER NOT NULL,
  MC002       VARCHAR(60),
  MC004       DATE,
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_BOMMC PRIMARY KEY (MC001, MC009)
);

CREATE TABLE BOMMD (
  MD001       VARCHAR(20) NOT NULL,
  MD009       INTEGER NOT NULL,
  MD002       VARCHAR(10) NOT NULL,
  MD003       VARCHAR(20),
  MD006       NUMERIC(18,4),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_BOMMD PRIMARY KEY (MD001, MD009, MD002)
);

CREATE TABLE BOMME (
  ME001       VARCHAR(20) NOT NULL,
  ME009       INTEGER NOT NULL,
  ME002       VARCHAR(10) NOT NULL,
  ME003       VARCHAR(10) NOT NULL,
  ME004       NUMERIC(18,4),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_BOMME PRIMARY KEY (ME001, ME009, ME002, ME003)
);

CREATE TABLE BOMMF (
  MF001       VARCHAR(20) NOT NULL,
  MF009       INTEGER NOT NULL,
  MF002       VARCHAR(10) NOT NULL,
  MF003       VARCHAR(20) NOT NULL,
  MF004       VARCHAR(60),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_BOMMF PRIMARY KEY (MF001, MF009, MF002, MF003)
);

INSERT INTO BOMMC (MC001, MC009, MC002, MC004) VALUES ('P001', 1, '男鞋', '2026-01-01');
INSERT INTO BOMMC (MC001, MC009, MC002, MC004) VALUES ('P002', 1, '女鞋', '2026-01-01');

INSERT INTO BOMMD (MD001, MD009, MD002, MD003, MD006) VALUES ('P001', 1, '0001', 'M001', 1.3);
INSERT INTO BOMMD (MD001, MD009, MD002, MD003, MD006) VALUES ('P001', 1, '0002', 'M002', 2);
INSERT INTO BOMMD (MD001, MD009, MD002, MD003, MD006) VALUES ('P002', 1, '0001', 'M001', 1);

INSERT INTO BOMME (ME001, ME009, ME002, ME003, ME004) VALUES ('P001', 1, '0001', '35', 1.2);
INSERT INTO BOMME (ME001, ME009, ME002, ME003, ME004) VALUES ('P001', 1, '0001', '36', 1.25);
INSERT INTO BOMME (ME001, ME009, ME002, ME003, ME004) VALUES ('P001', 1, '0001', '37', 1.3333);
INSERT INTO BOMME (ME001, ME009, ME002, ME003, ME004) VALUES ('P001', 1, '0002', '35', 2);
INSERT INTO BOMME (ME001, ME009, ME002, ME003, ME004) VALUES ('P001', 1, '0002', '36', 2);
INSERT INTO BOMME (ME001, ME009, ME002, ME003, ME004) VALUES ('P001', 1, '0002', '37', 2.1);

INSERT INTO BOMMF (MF001, MF009, MF002, MF003, MF004) VALUES ('P001', 1, '0001', 'M009', '缺料时替代');

CREATE VIEW V_BOMMQ (AMOUNT, BOM_NO, REC_ID, SIZE, VER_NUM)
AS SELECT ME004, ME001, ME002, ME003, ME009 FROM BOMME;

CREATE TABLE COPTC (
  TC001       CHAR(4) NOT NULL,
  TC002       VARCHAR(20) NOT NULL,
  TC003       DATE,
  TC004       VARCHAR(20),
  TC012       VARCHAR(100),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_COPTC PRIMARY KEY (TC001, TC002)
);

CREATE TABLE COPTD (
  TD001       CHAR(4) NOT NULL,
  TD002       VARCHAR(20) NOT NULL,
  TD003       CHAR(4) NOT NULL,
  TD004       VARCHAR(20),
  TD008       NUMERIC(18,4),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_COPTD PRIMARY KEY (TD001, TD002, TD003)
);

INSERT INTO COPTC (TC001, TC002, TC003, TC004, TC012) VALUES ('SC01', 'SC260001', '2026-03-02', 'C001', '加急');

INSERT INTO COPTD (TD001, TD002, TD003, TD004, TD008) VALUES ('SC01', 'SC260001', '0001', 'P001', 60);

CREATE TABLE COPTA (
  TA001       CHAR(4) NOT NULL,
  TA002       VARCHAR(20) NOT NULL,
  TA003       DATE,
  TA004       VARCHAR(20),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_COPTA PRIMARY KEY (TA001, TA002)
);

CREATE TABLE COPTB (
  TB001       CHAR(4) NOT NULL,
  TB002       VARCHAR(20) NOT NULL,
  TB003       CHAR(4) NOT NULL,
  TB004       VARCHAR(20),
  TB007       NUMERIC(18,4),
  TB008       NUMERIC(18,4),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_COPTB PRIMARY KEY (TB001, TB002, TB003)
);

INSERT INTO COPTA (TA001, TA002, TA003, TA004) VALUES ('QT01', 'QT260001', '2026-02-20', 'C002');

INSERT INTO COPTB (TB001, TB002, TB003, TB004, TB007, TB008) VALUES ('QT01', 'QT260001', '0001', 'P002', 100, 35.5);

CREATE TABLE COPTI (
  TI001       CHAR(4) NOT NULL,
  TI002       VARCHAR(20) NOT NULL,
  TI003       DATE,
  TI004       VARCHAR(20),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_COPTI PRIMARY KEY (TI001, TI002)
);

CREATE TABLE COPTJ (
  TJ001       CHAR(4) NOT NULL,
  TJ002       VARCHAR(20) NOT NULL,
  TJ003       CHAR(4) NOT NULL,
  TJ004       VARCHAR(20),
  TJ007       NUMERIC(18,4),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_COPTJ PRIMARY KEY (TJ001, TJ002, TJ003)
);

INSERT INTO COPTI (TI001, TI002, TI003, TI004) VALUES ('SR01', 'SR260001', '2026-03-07', 'C001');

INSERT INTO COPTJ (TJ001, TJ002, TJ003, TJ004, TJ007) VALUES ('SR01', 'SR260001', '0001', 'P001', 2);

CREATE TABLE PURTI (
  TI001       CHAR(4) NOT NULL,
  TI002       VARCHAR(20) NOT NULL,
  TI003       DATE,
  TI004       VARCHAR(20),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_PURTI PRIMARY KEY (TI001, TI002)
);

CREATE TABLE PURTJ (
  TJ001       CHAR(4) NOT NULL,
  TJ002       VARCHAR(20) NOT NULL,
  TJ003       CHAR(4) NOT NULL,
  TJ004       VARCHAR(20),
  TJ009       NUMERIC(18,4),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_PURTJ PRIMARY KEY (TJ001, TJ002, TJ003)
);

INSERT INTO PURTI (TI001, TI002, TI003, TI004) VALUES ('PR01', 'PR260001', '2026-03-08', 'S001');

INSERT INTO PURTJ (TJ001, TJ002, TJ003, TJ004, TJ009) VALUES ('PR01', 'PR260001', '0001', 'P001', 5);

CREATE TABLE MPSTA (
  TA001       VARCHAR(20) NOT NULL,
  TA002       DATE,
  TA003       VARCHAR(10),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_MPSTA PRIMARY KEY (TA001)
);

CREATE TABLE MPSTG (
  TG001       VARCHAR(20) NOT NULL,
  TG002       CHAR(4) NOT NULL,
  TG003       VARCHAR(20),
  TG004       NUMERIC(18,4),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_MPSTG PRIMARY KEY (TG001, TG002)
);

INSERT INTO MPSTA (TA001, TA002, TA003) VALUES ('PL260001', '2026-03-09', 'L1');

INSERT INTO MPSTG (TG001, TG002, TG003, TG004) VALUES ('PL260001', '0001', 'P001', 300);

CREATE TABLE MPSTB (
  MB001       VARCHAR(10) NOT NULL,
  MB002       VARCHAR(60),
  MB003       INTEGER,
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_MPSTB PRIMARY KEY (MB001)
);

INSERT INTO MPSTB (MB001, MB002, MB003) VALUES ('L1', '成型一线', 800);
INSERT INTO MPSTB (MB001, MB002, MB003) VALUES ('L2', '成型二线', 600);

CREATE TABLE PURTA (
  TA001       CHAR(4) NOT NULL,
  TA002       VARCHAR(20) NOT NULL,
  TA003       DATE,
  TA004       VARCHAR(20),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_PURTA PRIMARY KEY (TA001, TA002)
);

CREATE TABLE PURTB (
  TB001       CHAR(4) NOT NULL,
  TB002       VARCHAR(20) NOT NULL,
  TB003       CHAR(4) NOT NULL,
  TB004       VARCHAR(20),
  TB009       NUMERIC(18,4),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_PURTB PRIMARY KEY (TB001, TB002, TB003)
);

INSERT INTO PURTA (TA001, TA002, TA003, TA004) VALUES ('RQ01', 'RQ260001', '2026-03-01', 'D01');

INSERT INTO PURTB (TB001, TB002, TB003, TB004, TB009) VALUES ('RQ01', 'RQ260001', '0001', 'M001', 400);

-- ---------------------------------------------------------------------------
-- Master files with generated codes and change orders numbered at save
-- (programs 301 to 311). The company generates the codes of every kind
-- (code kind "2"); the coding rules are a constant and a 4-digit running
-- number: customers KH, suppliers GY, staff E, BOM items BM, assets ZC,
-- items M, material codes MR. Rule "7" counts its number over the requests'
-- own numbers (MR001) while the code goes to MR003.
-- ---------------------------------------------------------------------------
UPDATE CMSMA SET COP_CODE_TYPE = '2', PUR_CODE_TYPE = '2', PER_CODE_TYPE = '2', ENG_CODE_TYPE = '2',
  MAT_CODE_TYPE = '2', AST_CODE_TYPE = '2', INV_CODE_TYPE = '2';

INSERT INTO CMSMM (MM001, MM002, MM003, MM004, MM005, MM006) VALUES ('1', 1, '1', 'M', 0, 0);
INSERT INTO CMSMM (MM001, MM002, MM003, MM004, MM005, MM006) VALUES ('1', 2, '3', 'no', 0, 4);
INSERT INTO CMSMM (MM001, MM002, MM003, MM004, MM005, MM006) VALUES ('2', 1, '1', 'ZC', 0, 0);
INSERT INTO CMSMM (MM001, MM002, MM003, MM004, MM005, MM006) VALUES ('2', 2, '3', 'no', 0, 4);
INSERT INTO CMSMM (MM001, MM002, MM003, MM004, MM005, MM006) VALUES ('3', 1, '1', 'KH', 0, 0);
INSERT INTO CMSMM (MM001, MM002, MM003, MM004, MM005, MM006) VALUES ('3', 2, '3', 'no', 0, 4);
INSERT INTO CMSMM (MM001, MM002, MM003, MM004, MM005, MM006) VALUES ('4', 1, '1', 'GY', 0, 0);
INSERT INTO CMSMM (MM001, MM002, MM003, MM004, MM005, MM006) VALUES ('4', 2, '3', 'no', 0, 4);
INSERT INTO CMSMM (MM001, MM002, MM003, MM004, MM005, MM006) VALUES ('5', 1, '1', 'E', 0, 0);
INSERT INTO CMSMM (MM001, MM002, MM003, MM004, MM005, MM006) VALUES ('5', 2, '3', 'no', 0, 4);
INSERT INTO CMSMM (MM001, MM002, MM003, MM004, MM005, MM006) VALUES ('6', 1, '1', 'BM', 0, 0);
INSERT INTO CMSMM (MM001, MM002, MM003, MM004, MM005, MM006) VALUES ('6', 2, '3', 'no', 0, 4);
INSERT INTO CMSMM (MM001, MM002, MM003, MM004, MM005, MM006) VALUES ('7', 1, '1', 'MR', 0, 0);
INSERT INTO CMSMM (MM001, MM002, MM003, MM004, MM005, MM006) VALUES ('7', 2, '3', 'no', 0, 4);

CREATE TABLE COPMA (
  MA001       VARCHAR(10) NOT NULL,       -- customer code
  MA002       VARCHAR(40),                -- short name
  MA003       VARCHAR(100),               -- full name
  MA004       VARCHAR(40),                -- contact
  MA005       VARCHAR(30),                -- phone
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_COPMA PRIMARY KEY (MA001)
);
INSERT INTO COPMA (MA001, MA002, MA003, MA004, MA005, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('KH0001', '华南贸易', '华南贸易有限公司', '李明', '020-12345678', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO COPMA (MA001, MA002, MA003, MA004, MA005, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('KH0002', '东方百货', '东方百货商店', '王芳', '021-87654321', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);

CREATE TABLE PURMA (
  MA001       VARCHAR(10) NOT NULL,       -- supplier code
  MA002       VARCHAR(40),
  MA003       VARCHAR(100),
  MA004       VARCHAR(40),
  MA005       VARCHAR(30),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_PURMA PRIMARY KEY (MA001)
);
INSERT INTO PURMA (MA001, MA002, MA003, MA004, MA005, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('GY0001', '精工五金', '精工五金制品厂', '陈刚', '0769-22334455', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO PURMA (MA001, MA002, MA003, MA004, MA005, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('GY0002', '宏达木业', '宏达木业有限公司', '赵强', '0757-66778899', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);

CREATE TABLE CMSMV (
  MV001       VARCHAR(10) NOT NULL,       -- staff number
  MV002       VARCHAR(40),                -- name
  MV004       VARCHAR(40),                -- department
  MV005       VARCHAR(40),                -- post
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_CMSMV PRIMARY KEY (MV001)
);
INSERT INTO CMSMV (MV001, MV002, MV004, MV005, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('E0001', '张伟', '业务部', '业务员', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO CMSMV (MV001, MV002, MV004, MV005, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('E0002', '刘洋', '采购部', '采购员', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);

CREATE TABLE BOMMI (
  MI001       VARCHAR(20) NOT NULL,       -- engineering item
  MI002       VARCHAR(60),                -- name
  MI003       VARCHAR(60),                -- model (规格)
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_BOMMI PRIMARY KEY (MI001)
);
INSERT INTO BOMMI (MI001, MI002, MI003, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('BM0001', '办公椅样品', '人体工学款', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);

CREATE TABLE ASTMB (
  MB001       VARCHAR(20) NOT NULL,       -- asset code
  MB002       VARCHAR(60),                -- name
  MB003       VARCHAR(60),                -- model (规格)
  MB004       NUMERIC(18,2),              -- quantity
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_ASTMB PRIMARY KEY (MB001)
);
INSERT INTO ASTMB (MB001, MB002, MB003, MB004, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('ZC0001', '数控机床', 'CK6140', 1, 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);

-- Items and their materials: extension "02" of program 306 joins the
-- materials' names into the two description columns (60 bytes each).
CREATE TABLE INVMB (
  MB001       VARCHAR(20) NOT NULL,       -- item code
  MB002       VARCHAR(60),                -- description
  MB003       VARCHAR(120),               -- description, continued
  MB004       VARCHAR(60),                -- model (规格)
  MB005       VARCHAR(10),                -- unit
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_INVMB PRIMARY KEY (MB001)
);
CREATE TABLE INVMD (
  MB001       VARCHAR(20) NOT NULL,
  MD002       VARCHAR(4) NOT NULL,        -- line
  MAT_NM      VARCHAR(60),                -- material
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_INVMD PRIMARY KEY (MB001, MD002),
  CONSTRAINT FK_INVMD_INVMB FOREIGN KEY (MB001) REFERENCES INVMB (MB001) ON DELETE CASCADE
);
INSERT INTO INVMB (MB001, MB002, MB003, MB004, MB005, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('M0001', '', '', '600*600*750', '张', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO INVMB (MB001, MB002, MB003, MB004, MB005, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('M0002', '', '', '', '把', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO INVMD (MB001, MD002, MAT_NM, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('M0001', '0001', '橡木实木面板', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO INVMD (MB001, MD002, MAT_NM, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('M0001', '0002', '冷轧钢管桌腿', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO INVMD (MB001, MD002, MAT_NM, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('M0002', '0001', '网布', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);

-- Material code requests (numbered SQ....): the check gives a request its
-- material code (MR...., coding rule 7).
CREATE TABLE BOMMR (
  MR001       VARCHAR(20) NOT NULL,       -- request number
  MR002       VARCHAR(60),                -- material name
  MR003       VARCHAR(20),                -- material code, given at the check
  MR004       VARCHAR(60),                -- model (规格)
  CHECKED     CHAR(1),
  CHECK_USER  D_USER_NM,
  CHECK_DATE  TIMESTAMP,
  CHECK_MEMO  VARCHAR(100),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_BOMMR PRIMARY KEY (MR001)
);
INSERT INTO BOMMR (MR001, MR002, MR003, MR004, CHECKED, CHECK_USER, CHECK_DATE, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('SQ0001', '不锈钢螺丝', 'MR0001', 'M6*20', 'Y', '系统管理员', CURRENT_TIMESTAMP, 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO BOMMR (MR001, MR002, MR003, MR004, CHECKED, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('SQ0002', '尼龙脚垫', NULL, 'Φ30', 'N', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);

-- Change orders: the change number is part of the key, drawn at save as
-- the document's largest change number plus one.
CREATE TABLE BOMMC_CHG (
  MC001       VARCHAR(20) NOT NULL,       -- parent item
  MC009       VARCHAR(4) NOT NULL,        -- version
  CHG_NUM     INTEGER NOT NULL,
  MC010       VARCHAR(100),               -- reason
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_BOMMC_CHG PRIMARY KEY (MC001, MC009, CHG_NUM)
);
CREATE TABLE BOMMD_CHG (
  MC001       VARCHAR(20) NOT NULL,
  MC009       VARCHAR(4) NOT NULL,
  CHG_NUM     INTEGER NOT NULL,
  MD002       VARCHAR(4) NOT NULL,        -- line
  MD003       VARCHAR(20),                -- component
  MD006       NUMERIC(18,4),              -- quantity per
  CONSTRAINT PK_BOMMD_CHG PRIMARY KEY (MC001, MC009, CHG_NUM, MD002),
  CONSTRAINT FK_BOMMD_CHG FOREIGN KEY (MC001, MC009, CHG_NUM) REFERENCES BOMMC_CHG (MC001, MC009, CHG_NUM)
    ON DELETE CASCADE
);
INSERT INTO BOMMC_CHG (MC001, MC009, CHG_NUM, MC010, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('M0001', '0001', 1, '桌腿改用钢管', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO BOMMD_CHG (MC001, MC009, CHG_NUM, MD002, MD003, MD006) VALUES ('M0001', '0001', 1, '0001', 'M0002', 4);

CREATE TABLE COPTC_CHG (
  TC001       VARCHAR(4) NOT NULL,        -- order type
  TC002       VARCHAR(20) NOT NULL,       -- order number
  CHG_NUM     INTEGER NOT NULL,
  TC003       DATE,                       -- change date
  TC004       VARCHAR(10),                -- customer
  TC005       VARCHAR(100),               -- reason
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_COPTC_CHG PRIMARY KEY (TC001, TC002, CHG_NUM)
);
CREATE TABLE COPTD_CHG (
  TC001       VARCHAR(4) NOT NULL,
  TC002       VARCHAR(20) NOT NULL,
  CHG_NUM     INTEGER NOT NULL,
  TD003       VARCHAR(4) NOT NULL,        -- line
  TD004       VARCHAR(20),                -- item
  TD008       NUMERIC(18,2),              -- quantity
  TD011       NUMERIC(18,4),              -- price
  CONSTRAINT PK_COPTD_CHG PRIMARY KEY (TC001, TC002, CHG_NUM, TD003),
  CONSTRAINT FK_COPTD_CHG FOREIGN KEY (TC001, TC002, CHG_NUM) REFERENCES COPTC_CHG (TC001, TC002, CHG_NUM)
    ON DELETE CASCADE
);
INSERT INTO COPTC_CHG (TC001, TC002, CHG_NUM, TC003, TC004, TC005, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('SO01', 'SO260001', 1, CURRENT_DATE, 'KH0001', '客户追加数量', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO COPTD_CHG (TC001, TC002, CHG_NUM, TD003, TD004, TD008, TD011)
VALUES ('SO01', 'SO260001', 1, '0001', 'M0002', 12, 320);

CREATE TABLE PURTC_CHG (
  TC001       VARCHAR(4) NOT NULL,
  TC002       VARCHAR(20) NOT NULL,
  CHG_NUM     INTEGER NOT NULL,
  TC003       DATE,
  TC004       VARCHAR(10),                -- supplier
  TC005       VARCHAR(100),
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_PURTC_CHG PRIMARY KEY (TC001, TC002, CHG_NUM)
);
CREATE TABLE PURTD_CHG (
  TC001       VARCHAR(4) NOT NULL,
  TC002       VARCHAR(20) NOT NULL,
  CHG_NUM     INTEGER NOT NULL,
  TD003       VARCHAR(4) NOT NULL,
  TD004       VARCHAR(20),
  TD008       NUMERIC(18,2),
  TD011       NUMERIC(18,4),
  CONSTRAINT PK_PURTD_CHG PRIMARY KEY (TC001, TC002, CHG_NUM, TD003),
  CONSTRAINT FK_PURTD_CHG FOREIGN KEY (TC001, TC002, CHG_NUM) REFERENCES PURTC_CHG (TC001, TC002, CHG_NUM)
    ON DELETE CASCADE
);
INSERT INTO PURTC_CHG (TC001, TC002, CHG_NUM, TC003, TC004, TC005, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('PO01', 'PO260001', 1, CURRENT_DATE, 'GY0001', '交期提前', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);
INSERT INTO PURTD_CHG (TC001, TC002, CHG_NUM, TD003, TD004, TD008, TD011)
VALUES ('PO01', 'PO260001', 1, '0001', 'M0001', 50, 210);

CREATE TABLE LRPTA_CHG (
  TA001       VARCHAR(20) NOT NULL,       -- plan batch
  TA002       VARCHAR(20) NOT NULL,       -- item
  CHG_NUM     INTEGER NOT NULL,
  TA003       NUMERIC(18,2),              -- planned quantity
  TA005       VARCHAR(100),               -- reason
  COMPANY     CHAR(10),
  CREATOR     D_USER_NM,
  USR_GROUP   CHAR(10),
  CREATE_DATE D_STAMP,
  MODIFIER    D_USER_NM,
  MODI_DATE   D_STAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_LRPTA_CHG PRIMARY KEY (TA001, TA002, CHG_NUM)
);
INSERT INTO LRPTA_CHG (TA001, TA002, CHG_NUM, TA003, TA005, COMPANY, CREATOR, CREATE_DATE, FLAG)
VALUES ('P2601', 'M0001', 1, 200, '订单增加', 'DEMO', '系统管理员', CURRENT_TIMESTAMP, 0);

-- ---------------------------------------------------------------------------
-- Receivables, payables and vouchers (programs 320 to 324): the receivable
-- bill and the payable voucher take their dates from the payment terms
-- (CMSNA) through prc_get_pay_con_date; the payment bill, the receipt and
-- the accounting voucher convert their amounts by a rate and keep their
-- totals in the header. Bill numbers are typed by hand (code type "4").
-- Voucher types: 92/94 receipts (first header amount by hand), 93/95
-- payments (second header amount by hand), 91 transfers.
-- ---------------------------------------------------------------------------
INSERT INTO CMSMQ (BILL_CLASS, BILL_TYPE, BILL_NM, CODE_TYPE, CAN_EDIT_PRICE, IS_SIZE, CAN_PRINT_UNCHECK,
                   CAN_UNCHECK_PRINT, CAN_PRINT_DOUBLE, USER_LIMIT, HAS_LIMIT, BAR_NO, IS_SERIAL, COMPANY, FLAG)
SELECT B.BILL_CLASS, B.BILL_TYPE, B.BILL_NM, '4', 'N', 'N', 'N', 'N', 'N', 'N', 'N', NULL, 'N', 'DEMO', 0
FROM (SELECT 'AR' BILL_CLASS, 'AR01' BILL_TYPE, '结帐单' BILL_NM FROM RDB$DATABASE
      UNION ALL SELECT 'AR', 'AR61', '收款单' FROM RDB$DATABASE
      UNION ALL SELECT 'AP', 'AP01', '应付凭证' FROM RDB$DATABASE
      UNION ALL SELECT 'AP', 'AP61', '付款单' FROM RDB$DATABASE
      UNION ALL SELECT 'AC', '9101', '转账凭证' FROM RDB$DATABASE
      UNION ALL SELECT 'AC', '9201', '现金收款凭证' FROM RDB$DATABASE
      UNION ALL SELECT 'AC', '9301', '现金付款凭证' FROM RDB$DATABASE
      UNION ALL SELECT 'AC', '9401', '银行收款凭证' FROM RDB$DATABASE
      UNION ALL SELECT 'AC', '9501', '银行付款凭证' FROM RDB$DATABASE) B;

-- The accounting parameters: one row with a fixed key; the forms read
-- is_io_acc ("Y": foreign-currency amounts are kept beside the local ones).
CREATE TABLE ACTMC (
  ACT_ID      SMALLINT DEFAULT 1 NOT NULL,
  MC001       CHAR(1),                    -- foreign-currency accounting
  MC002       VARCHAR(4),                 -- local currency
  COMPANY     CHAR(10),
  CREATOR     CHAR(10),
  USR_GROUP   CHAR(10),
  CREATE_DATE TIMESTAMP,
  MODIFIER    CHAR(10),
  MODI_DATE   TIMESTAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_ACTMC PRIMARY KEY (ACT_ID),
  CONSTRAINT CK_ACTMC_ONE_ROW CHECK (ACT_ID = 1)
);
INSERT INTO ACTMC (ACT_ID, MC001, MC002, COMPANY, FLAG) VALUES (1, 'Y', 'RMB', 'DEMO', 0);
CREATE VIEW V_ACTMC (IS_IO_ACC, LOCAL_CUR_NO) AS SELECT MC001, MC002 FROM ACTMC;

-- Receivable bill: customer, bill date, payment condition and what the
-- condition gives.
CREATE TABLE ACRTA (
  TA001       CHAR(4) NOT NULL,           -- bill type
  TA002       VARCHAR(20) NOT NULL,       -- bill number
  TA003       DATE,                       -- bill date
  TA004       VARCHAR(10),                -- customer
  TA043       VARCHAR(10),                -- payment condition (CMSNA, kind 2)
  TA020       DATE,                       -- predicted receipt date
  TA021       DATE,                       -- predicted cash date
  TA044       DATE,                       -- rebate receipt date
  TA045       DATE,                       -- rebate cash date
  TA046       NUMERIC(9,4),               -- rebate
  COMPANY     CHAR(10),
  CREATOR     CHAR(10),
  USR_GROUP   CHAR(10),
  CREATE_DATE TIMESTAMP,
  MODIFIER    CHAR(10),
  MODI_DATE   TIMESTAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_ACRTA PRIMARY KEY (TA002)
);
INSERT INTO ACRTA (TA001, TA002, TA003, TA004, TA043, TA020, TA021, TA044, TA045, TA046, COMPANY, FLAG)
VALUES ('AR01', 'AR2601001', DATE '2026-01-15', 'C001', 'S60', DATE '2026-04-10', DATE '2026-04-25',
        DATE '2026-01-25', DATE '2026-01-25', 0.0200, 'DEMO', 0);
INSERT INTO ACRTA (TA001, TA002, TA003, TA004, TA043, TA020, TA021, TA044, TA045, TA046, COMPANY, FLAG)
VALUES ('AR01', 'AR2601002', DATE '2026-01-20', 'C002', NULL, NULL, NULL, NULL, NULL, 0, 'DEMO', 0);

-- Payable voucher: supplier, date, payment condition (kind 1).
CREATE TABLE ACPTA (
  TA001       CHAR(4) NOT NULL,
  TA002       VARCHAR(20) NOT NULL,
  TA003       DATE,
  TA004       VARCHAR(10),                -- supplier
  TA039       VARCHAR(10),                -- payment condition (CMSNA, kind 1)
  TA019       DATE,                       -- predicted payment date
  TA020       DATE,                       -- predicted cash date
  TA040       DATE,                       -- rebate payment date
  TA041       DATE,                       -- rebate cash date
  TA042       NUMERIC(9,4),               -- rebate
  COMPANY     CHAR(10),
  CREATOR     CHAR(10),
  USR_GROUP   CHAR(10),
  CREATE_DATE TIMESTAMP,
  MODIFIER    CHAR(10),
  MODI_DATE   TIMESTAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_ACPTA PRIMARY KEY (TA002)
);
INSERT INTO ACPTA (TA001, TA002, TA003, TA004, TA039, TA019, TA020, TA040, TA041, TA042, COMPANY, FLAG)
VALUES ('AP01', 'AP2601001', DATE '2026-01-15', 'S001', 'P30', DATE '2026-02-14', DATE '2026-03-01',
        NULL, NULL, 0, 'DEMO', 0);

-- Payment bill (ACPTC/ACPTD) and receipt (ACRTC/ACRTD): currency and rate
-- in the header, amounts in the bill's currency (td012, td013) and
-- converted (td014, td015) per row, their totals in the header. A bill with
-- tc023 (the bank account) enters one pair of totals in its header.
CREATE TABLE ACPTC (
  TC001       CHAR(4) NOT NULL,
  TC002       VARCHAR(20) NOT NULL,
  TC003       DATE,
  TC004       VARCHAR(10),                -- supplier
  TC005       VARCHAR(4),                 -- currency
  TC009       NUMERIC(18,6),              -- rate
  TC011       NUMERIC(18,2),              -- total of td012
  TC012       NUMERIC(18,2),              -- total of td013
  TC013       NUMERIC(18,2),              -- total of td014
  TC014       NUMERIC(18,2),              -- total of td015
  TC023       VARCHAR(20),                -- bank account
  COMPANY     CHAR(10),
  CREATOR     CHAR(10),
  USR_GROUP   CHAR(10),
  CREATE_DATE TIMESTAMP,
  MODIFIER    CHAR(10),
  MODI_DATE   TIMESTAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_ACPTC PRIMARY KEY (TC002)
);
CREATE TABLE ACPTD (
  TD002       VARCHAR(20) NOT NULL,
  TD003       VARCHAR(4) NOT NULL,        -- line
  TD005       CHAR(1),                    -- kind: 1 by bill (amounts through the floating editor)
  TD011       NUMERIC(18,6),              -- rate
  TD012       NUMERIC(18,2),
  TD013       NUMERIC(18,2),
  TD014       NUMERIC(18,2),              -- td012 converted
  TD015       NUMERIC(18,2),              -- td013 converted
  COMPANY     CHAR(10),
  CREATOR     CHAR(10),
  USR_GROUP   CHAR(10),
  CREATE_DATE TIMESTAMP,
  MODIFIER    CHAR(10),
  MODI_DATE   TIMESTAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_ACPTD PRIMARY KEY (TD002, TD003)
);
CREATE TABLE ACRTC (
  TC001       CHAR(4) NOT NULL,
  TC002       VARCHAR(20) NOT NULL,
  TC003       DATE,
  TC004       VARCHAR(10),                -- customer
  TC005       VARCHAR(4),
  TC009       NUMERIC(18,6),
  TC011       NUMERIC(18,2),
  TC012       NUMERIC(18,2),
  TC013       NUMERIC(18,2),
  TC014       NUMERIC(18,2),
  TC023       VARCHAR(20),
  COMPANY     CHAR(10),
  CREATOR     CHAR(10),
  USR_GROUP   CHAR(10),
  CREATE_DATE TIMESTAMP,
  MODIFIER    CHAR(10),
  MODI_DATE   TIMESTAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_ACRTC PRIMARY KEY (TC002)
);
CREATE TABLE ACRTD (
  TD002       VARCHAR(20) NOT NULL,
  TD003       VARCHAR(4) NOT NULL,
  TD005       CHAR(1),
  TD011       NUMERIC(18,6),
  TD012       NUMERIC(18,2),
  TD013       NUMERIC(18,2),
  TD014       NUMERIC(18,2),
  TD015       NUMERIC(18,2),
  COMPANY     CHAR(10),
  CREATOR     CHAR(10),
  USR_GROUP   CHAR(10),
  CREATE_DATE TIMESTAMP,
  MODIFIER    CHAR(10),
  MODI_DATE   TIMESTAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_ACRTD PRIMARY KEY (TD002, TD003)
);
INSERT INTO ACPTC (TC001, TC002, TC003, TC004, TC005, TC009, TC011, TC012, TC013, TC014, TC023, COMPANY, FLAG)
VALUES ('AP61', 'AP2601001', DATE '2026-01-18', 'S001', 'USD', 7.100000, 100.10, 50.05, 710.71, 355.36, NULL, 'DEMO', 0);
INSERT INTO ACPTD (TD002, TD003, TD005, TD011, TD012, TD013, TD014, TD015, COMPANY, FLAG)
VALUES ('AP2601001', '0001', '2', 7.100000, 100.10, 50.05, 710.71, 355.36, 'DEMO', 0);
INSERT INTO ACRTC (TC001, TC002, TC003, TC004, TC005, TC009, TC011, TC012, TC013, TC014, TC023, COMPANY, FLAG)
VALUES ('AR61', 'AR2601001', DATE '2026-01-19', 'C001', 'USD', 7.000000, 30.30, 0.30, 212.10, 2.10, NULL, 'DEMO', 0);
INSERT INTO ACRTD (TD002, TD003, TD005, TD011, TD012, TD013, TD014, TD015, COMPANY, FLAG)
VALUES ('AR2601001', '0001', '2', 7.000000, 10.10, 0.10, 70.70, 0.70, 'DEMO', 0);
INSERT INTO ACRTD (TD002, TD003, TD005, TD011, TD012, TD013, TD014, TD015, COMPANY, FLAG)
VALUES ('AR2601001', '0002', '2', 7.000000, 20.20, 0.20, 141.40, 1.40, 'DEMO', 0);

-- Accounting voucher (ACTTA/ACTTB): header currency (ta025) and rate
-- (ta026), header amounts ta007/ta008 with their conversions ta020/ta021;
-- rows with rate tb014, amounts tb015/tb019 and conversions tb007/tb025.
CREATE TABLE ACTTA (
  TA001       CHAR(4) NOT NULL,
  TA002       VARCHAR(20) NOT NULL,
  TA003       DATE,
  TA004       VARCHAR(20),                -- cash or bank account of a receipt or payment
  TA007       NUMERIC(18,2),              -- first amount
  TA008       NUMERIC(18,2),              -- second amount
  TA020       NUMERIC(18,2),              -- ta007 converted
  TA021       NUMERIC(18,2),              -- ta008 converted
  TA025       VARCHAR(4),                 -- currency
  TA026       NUMERIC(18,6),              -- rate
  COMPANY     CHAR(10),
  CREATOR     CHAR(10),
  USR_GROUP   CHAR(10),
  CREATE_DATE TIMESTAMP,
  MODIFIER    CHAR(10),
  MODI_DATE   TIMESTAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_ACTTA PRIMARY KEY (TA002)
);
CREATE TABLE ACTTB (
  TB002       VARCHAR(20) NOT NULL,
  TB003       VARCHAR(4) NOT NULL,
  TB005       VARCHAR(20),                -- account
  TB007       NUMERIC(18,2),              -- tb015 converted
  TB014       NUMERIC(18,6),              -- rate
  TB015       NUMERIC(18,2),              -- first amount
  TB019       NUMERIC(18,2),              -- second amount
  TB025       NUMERIC(18,2),              -- tb019 converted
  TB026       CHAR(1),                    -- Y: amounts through the floating editor
  COMPANY     CHAR(10),
  CREATOR     CHAR(10),
  USR_GROUP   CHAR(10),
  CREATE_DATE TIMESTAMP,
  MODIFIER    CHAR(10),
  MODI_DATE   TIMESTAMP,
  FLAG        INTEGER,
  CONSTRAINT PK_ACTTB PRIMARY KEY (TB002, TB003)
);
INSERT INTO ACTTA (TA001, TA002, TA003, TA004, TA007, TA008, TA020, TA021, TA025, TA026, COMPANY, FLAG)
VALUES ('9201', 'AC2601001', DATE '2026-01-20', '1001', 100.00, 100.00, 710.00, 710.00, 'USD', 7.100000, 'DEMO', 0);
INSERT INTO ACTTB (TB002, TB003, TB005, TB007, TB014, TB015, TB019, TB025, TB026, COMPANY, FLAG)
VALUES ('AC2601001', '0001', '1122', 0, 7.100000, 0, 100.00, 710.00, 'N', 'DEMO', 0);
INSERT INTO ACTTA (TA001, TA002, TA003, TA004, TA007, TA008, TA020, TA021, TA025, TA026, COMPANY, FLAG)
VALUES ('9101', 'AC2601002', DATE '2026-01-21', NULL, 50.00, 50.00, 50.00, 50.00, 'RMB', 1.000000, 'DEMO', 0);
INSERT INTO ACTTB (TB002, TB003, TB005, TB007, TB014, TB015, TB019, TB025, TB026, COMPANY, FLAG)
VALUES ('AC2601002', '0001', '6602', 50.00, 1.000000, 50.00, 0, 0, 'N', 'DEMO', 0);
INSERT INTO ACTTB (TB002, TB003, TB005, TB007, TB014, TB015, TB019, TB025, TB026, COMPANY, FLAG)
VALUES ('AC2601002', '0002', '1001', 0, 1.000000, 0, 50.00, 50.00, 'N', 'DEMO', 0);

-- The dates of a payment condition for a bill date (yyyy-mm-dd texts):
-- receipt and cash dates counted from the bill date or the first of the
-- next month (na018 / na019), by days (kind 1) or by months to a day of
-- the month (kind 2, the day kept within the month); with a discount
-- (na012 = Y) its dates lie na014 and na014 + na015 days after the bill
-- date and the rebate is na016. An unknown condition raises.
INSERT INTO P_OBJECT (OBJ_NAME, DATA, FLAG) VALUES ('prc_get_pay_con_date',
'create procedure prc_get_pay_con_date (@obj_no varchar(20), @con_type varchar(1), @con_no varchar(10),
  @acr_date varchar(20), @PRE_REC_DATE varchar(10) output, @PRE_CASH_DATE varchar(10) output,
  @REB_REC_DATE varchar(10) output, @REB_CASH_DATE varchar(10) output, @REBATE numeric(9,4) output) as
declare @n int, @msg varchar(100), @bill datetime, @d datetime, @last datetime, @i int,
  @kind char(1), @days int, @months int, @day int, @from char(1),
  @disc char(1), @disc_days int, @disc_cash int, @rate numeric(9,4), @text varchar(10)
select @n = count(*) from cmsna where na001 = @con_type and na002 = @con_no
if @n = 0
begin
  set @msg = ''付款条件'' + @con_no + ''不存在!''
  raiserror(@msg, 16, 1)
end
set @bill = @acr_date
set @i = 1
while @i <= 2
begin
  if @i = 1
    select @kind = na004, @days = na005, @months = na006, @day = na007, @from = na018
    from cmsna where na001 = @con_type and na002 = @con_no
  else
    select @kind = na008, @days = na009, @months = na010, @day = na011, @from = na019
    from cmsna where na001 = @con_type and na002 = @con_no
  set @d = @bill
  if @from = ''2''
    set @d = dateadd(month, 1, dateadd(day, 1 - datepart(day, @bill), @bill))
  if @kind = ''2''
  begin
    set @d = dateadd(month, isnull(@months, 0), @d)
    if isnull(@day, 0) > 0
    begin
      set @last = dateadd(day, -1, dateadd(month, 1, dateadd(day, 1 - datepart(day, @d), @d)))
      if @day >= datepart(day, @last)
        set @d = @last
      else
        set @d = dateadd(day, @day - datepart(day, @d), @d)
    end
  end
  else
    set @d = dateadd(day, isnull(@days, 0), @d)
  set @text = cast(datepart(year, @d) as varchar(4)) + ''-'' + right(''0'' + cast(datepart(month, @d) as varchar(2)), 2)
    + ''-'' + right(''0'' + cast(datepart(day, @d) as varchar(2)), 2)
  if @i = 1
    set @PRE_REC_DATE = @text
  else
    set @PRE_CASH_DATE = @text
  set @i = @i + 1
end
select @disc = na012, @disc_days = na014, @disc_cash = na015, @rate = na016
from cmsna where na001 = @con_type and na002 = @con_no
if @disc = ''Y''
begin
  set @d = dateadd(day, isnull(@disc_days, 0), @bill)
  set @REB_REC_DATE = cast(datepart(year, @d) as varchar(4)) + ''-'' + right(''0'' + cast(datepart(month, @d) as varchar(2)), 2)
    + ''-'' + right(''0'' + cast(datepart(day, @d) as varchar(2)), 2)
  set @d = dateadd(day, isnull(@disc_cash, 0), @d)
  set @REB_CASH_DATE = cast(datepart(year, @d) as varchar(4)) + ''-'' + right(''0'' + cast(datepart(month, @d) as varchar(2)), 2)
    + ''-'' + right(''0'' + cast(datepart(day, @d) as varchar(2)), 2)
  set @REBATE = @rate
end
else
begin
  set @REB_REC_DATE = ''''
  set @REB_CASH_DATE = ''''
  set @REBATE = 0
end', '1');

-- Stock by size: one quantity column per size code of series A (Q44 stands
-- for a size the series lacks).
CREATE TABLE DEMO_SIZE_STOCK (
  ITEM_NO     VARCHAR(20) NOT NULL,
  SERIES_NO   VARCHAR(10),
  Q35         NUMERIC(18,2),
  Q36         NUMERIC(18,2),
  Q37         NUMERIC(18,2),
  Q38         NUMERIC(18,2),
  Q44         NUMERIC(18,2),
  CONSTRAINT PK_DEMO_SIZE_STOCK PRIMARY KEY (ITEM_NO)
);
INSERT INTO DEMO_SIZE_STOCK (ITEM_NO, SERIES_NO, Q35, Q36, Q37, Q38, Q44) VALUES ('X001', 'A', 5, 8, 12, 6, 0);

-- The number of copies a sales order prints (the print dialog's copies).
ALTER TABLE DEMO_ORDER_M ADD COPIES SMALLINT;
