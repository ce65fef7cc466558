declare @n varchar(20)
select @n = 'x'
if @n = 'x' print 'yes' else print 'no'
