-- Mail database: the internal mail that other tools write and the client
-- receives (EMAIL, EMAIL_USERS, EMAIL_ATT), the users' further mail archives
-- (USER_SET), the mail users (P_USERS of the mail side) and the check for
-- waiting mail.
--
-- File convention as in README.md. The one PSQL body (CHK_HAS_NEW_EMAIL) is
-- enclosed in SET TERM lines.

CREATE TABLE EMAIL (
  EMAIL_ID    INTEGER NOT NULL,
  USER_NO     CHAR(10),                 -- sender
  EMAIL_TYPE  CHAR(1),
  USER_NM     CHAR(10),                 -- sender's name
  EMAIL_TITLE VARCHAR(4000),
  EMAIL_DATA  BLOB SUB_TYPE BINARY,     -- HTML body as delivered
  CREATE_DATE TIMESTAMP,
  HAS_ATT     CHAR(1),
  ENABLE      CHAR(1),                  -- "N" = withdrawn
  EMAIL_GRADE CHAR(1),
  CONSTRAINT PK_EMAIL PRIMARY KEY (EMAIL_ID)
);

CREATE TABLE EMAIL_USERS (
  REC_ID     INTEGER NOT NULL,
  USER_NO    CHAR(10),
  EMAIL_ID   INTEGER NOT NULL,
  USER_NM    CHAR(10),
  USER_TYPE  CHAR(1),                   -- "1" recipient, other values copy recipient
  EMAIL_TYPE CHAR(1),
  IS_READ    CHAR(1),
  IS_REC     CHAR(1),                   -- "Y" once the user has fetched the mail
  CONSTRAINT PK_EMAIL_USERS PRIMARY KEY (REC_ID)
);
CREATE INDEX IX_EMAIL_USERS_USER ON EMAIL_USERS (USER_NO, EMAIL_ID);

CREATE TABLE EMAIL_ATT (
  EMAIL_ID INTEGER NOT NULL,
  REC_ID   INTEGER NOT NULL,
  ATT_NM   VARCHAR(255),
  DATA     BLOB SUB_TYPE BINARY,
  DATA_EXT VARCHAR(20),
  ATT_TYPE CHAR(1),                     -- "1" a file, other values a picture inside the body
  CONSTRAINT PK_EMAIL_ATT PRIMARY KEY (EMAIL_ID, REC_ID)
);

CREATE TABLE USER_SET (
  USER_NO CHAR(10) NOT NULL,
  DOC_NM  VARCHAR(50) NOT NULL,
  DOC_DIR VARCHAR(255),                 -- below the program folder
  DOC_ORD INTEGER,
  CONSTRAINT PK_USER_SET PRIMARY KEY (USER_NO, DOC_NM)
);

CREATE TABLE P_USERS (
  USER_NO    CHAR(10) NOT NULL,
  USER_NM    CHAR(10),
  EMAIL_USER CHAR(1),                   -- "Y" = takes part in internal mail
  SYS_ID     INTEGER,
  CONSTRAINT PK_P_USERS PRIMARY KEY (USER_NO)
);

-- Mail numbers and recipient lines for the tools that write mails.
CREATE SEQUENCE G_EMAIL_ID;
CREATE SEQUENCE G_EMAIL_USERS_REC;

SET TERM ^ ;

-- RESULT = "Y" when a mail addressed to the user waits on the server (not yet
-- fetched, not withdrawn). RESULT_IN is the value the caller set before the
-- call; it is the answer when nothing waits.
CREATE PROCEDURE CHK_HAS_NEW_EMAIL (USER_NO CHAR(10), RESULT_IN CHAR(1) DEFAULT NULL)
RETURNS (RESULT CHAR(1))
AS
BEGIN
  RESULT = COALESCE(RESULT_IN, 'N');
  IF (EXISTS(SELECT 1 FROM EMAIL_USERS A INNER JOIN EMAIL B ON A.EMAIL_ID = B.EMAIL_ID
             WHERE A.USER_NO = :USER_NO
               AND COALESCE(A.IS_REC, '') <> 'Y'
               AND COALESCE(B.ENABLE, '') <> 'N')) THEN
    RESULT = 'Y';
END^

SET TERM ; ^
