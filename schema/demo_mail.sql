-- Demo data of the mail database: the two demo users take part in the mail,
-- and the administrator keeps a second archive for project mails.
-- Applied after mail.sql. File convention as in README.md.

INSERT INTO P_USERS (USER_NO, USER_NM, EMAIL_USER, SYS_ID) VALUES ('admin', '系统管理员', 'Y', 5);
INSERT INTO P_USERS (USER_NO, USER_NM, EMAIL_USER, SYS_ID) VALUES ('demo', '演示用户', 'Y', 5);

INSERT INTO USER_SET (USER_NO, DOC_NM, DOC_DIR, DOC_ORD) VALUES ('admin', '项目资料', 'email/project', 1);
